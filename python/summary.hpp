#pragma once
// velmark.summary's dict, made from the library's struct by the same walk of its
// fields as velmark-report --json's document: the same keys, order and values.

#include <pybind11/pybind11.h>

#include <velmark/velmark.hpp>

namespace velmark::python {

// The summary as a dict: integers as int, measures as float, and None where the
// document has null (a figure that is not finite, a finding without a line or item).
// Names, tokens and messages come back as os.fsdecode gives them.
pybind11::dict summaryDict(const velmark::ReportSummary& summary);

}  // namespace velmark::python
