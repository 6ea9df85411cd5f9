#pragma once
// Working in another folder for a while, without moving the rest of the process.

#include <functional>
#include <string>

namespace velmark {

// Runs `work` with `folder` (UTF-8) as the working directory of the thread it runs on
// and of the threads it starts, so that relative paths are taken from there; every
// other thread of the process keeps its own (on Linux: `work` runs on a thread of its
// own with a working directory of its own; elsewhere the process's is changed for
// the while, one caller at a time, and put back). An exception of `work` comes out
// here. False, and `work` not run, when the folder cannot be entered.
bool runInFolder(const std::string& folder, const std::function<void()>& work);

}  // namespace velmark
