#pragma once
// The binding of velmark.run.

#include <pybind11/pybind11.h>

namespace velmark::python {

void bindRun(pybind11::module_& m);

}  // namespace velmark::python
