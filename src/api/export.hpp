#pragma once
// Which C++ declarations the shared library may export: only those marked VELMARK_API;
// the rest of it is compiled hidden, and its version script (velmark.map) names what
// libvelmark.so.1 exports of them. On Windows the C++ interface is in the static
// library alone: velmark.dll exports the C interface (VELMARK_C_API in velmark.h)
// and nothing else.

#if defined(_WIN32)
#define VELMARK_API
#else
#define VELMARK_API __attribute__((visibility("default")))
#endif
