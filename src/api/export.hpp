#pragma once
// Which declarations the shared library exports: only those marked VELMARK_API, the
// rest of it stays hidden. The Windows build has the static library alone.

#if defined(_WIN32)
#define VELMARK_API
#else
#define VELMARK_API __attribute__((visibility("default")))
#endif
