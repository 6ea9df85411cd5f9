#pragma once
// velmark's C++ interface (C++20): read a JBM trace, map items through it, rewrite
// segmentation files and summarize the trace, each message sent to a sink of yours.
// Every operation gives its result as a value that tests false on failure, after
// sending velmark's own messages for it to the sink (standard error by default),
// each with the ErrorCode of its failure; none throws for a failure, memory running
// out included.
//
// One header per concept, each included here: trace_data.hpp (a trace read and
// validated), item_mapping.hpp (items mapped through it), segments.hpp (segmentation
// files read and rewritten), report_summary.hpp (velmark-report's summary: a struct
// from a stored trace or a file, or its JSON document), messages.hpp and error_code.hpp
// (sinks and the kinds of failure), version.hpp. velmark.h is the C interface over
// the same calls (c_api.cpp); the Python module (python/) binds them too.

#include "error_code.hpp"
#include "item_mapping.hpp"
#include "messages.hpp"
#include "report_summary.hpp"
#include "segments.hpp"
#include "trace_data.hpp"
#include "version.hpp"
