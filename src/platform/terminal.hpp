#pragma once
// Whether a person is watching.

#include <cstdio>

namespace velmark {

// True when the stream writes to a terminal (a console window on Windows).
bool isTerminal(std::FILE* stream);

}  // namespace velmark
