#pragma once
// What every binding of the module shares: Python values taken strictly into C++
// ones, paths in and out as the file system has them, and velmark's failures raised
// as the package's exceptions (velmark.Error and its kinds).

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <velmark/velmark.hpp>

#include <cstdint>
#include <string>
#include <string_view>
#include <typeinfo>
#include <vector>

namespace velmark::python {

namespace py = pybind11;

// A path as the file system takes it: str (surrogate-escaped, as os.fsencode makes
// it), bytes or os.PathLike, as its bytes. TypeError for anything else, ValueError
// for a path holding a NUL byte (which no file name can).
std::string pathBytes(py::handle path, const char* name);

// Bytes from the file system (a path, a message naming one) as os.fsdecode gives them.
py::str fsText(std::string_view bytes);

// A sampling rate: an int (or anything with __index__ but a bool) from 0 to
// 2^32 - 1. TypeError for other types, ValueError out of range.
std::uint32_t rate(py::handle value, const char* name);

// A real number: int, float or any numbers.Real but a bool. TypeError otherwise.
double real(py::handle value, const char* name);

using Doubles = py::array_t<double, py::array::c_style | py::array::forcecast>;

// A one-dimensional array of real numbers as float64: anything numpy.asarray takes
// whose dtype is integer or floating. TypeError for other dtypes (bool, complex,
// strings, objects, times), ValueError for a masked array with a masked element or
// another number of dimensions.
Doubles realArray(py::handle values, const char* name);

// The same for integers alone (no floats), each within T's range (ValueError).
template <typename T>
py::array_t<T, py::array::c_style | py::array::forcecast> integerArray(py::handle values, const char* name);

// Raises velmark.<kind>(lines, code=..., **fields) for a failure of the library:
// its messages, each with its line end, which the lines leave out, and its code.
[[noreturn]] void raiseError(const char* kind, const velmark::Error& failure, const py::dict& fields = py::dict());

// velmark's messages as a list of str, without their line ends.
py::list messageLines(const std::vector<std::string>& messages);

// The C++ object of a bound class, or ValueError when `self` was made without its
// __init__ (Class.__new__(Class)): pybind11 would otherwise hand out uninitialised memory.
template <typename T>
T& initialised(py::handle self) {
  const std::string name = py::str(py::type::handle_of<T>().attr("__qualname__"));
  if (!py::isinstance<T>(self)) throw py::type_error("expected a velmark." + name);
  auto* instance = reinterpret_cast<py::detail::instance*>(self.ptr());
  const py::detail::value_and_holder holder = instance->get_value_and_holder(py::detail::get_type_info(typeid(T)));
  if (!holder.holder_constructed()) {
    throw py::value_error("uninitialized velmark." + name + " object: make one with velmark." + name + "(...)");
  }
  return *holder.template value_ptr<T>();
}

// str(value), as UTF-8.
inline std::string shown(py::handle value) { return py::str(value); }

}  // namespace velmark::python
