/*
 * Turns Python arguments into C++ values and C++ failures back into Python exceptions, refusing
 * what numpy or the C API would convert silently. Array arguments pass through a chain: masked
 * elements are refused, then the dtype's kind and the dimensions are checked, and then the array
 * is cast to its element type. Failures of the library go the other way, their messages decoded as
 * file-system text and handed to an exception class looked up in the velmark package. The
 * functions call the Python API throughout, so a caller must hold the interpreter lock.
 */
#include "convert.hpp"

#include <limits>

namespace velmark::python {

namespace {

std::string typeName(py::handle value) { return shown(py::type::handle_of(value).attr("__name__")); }

// Python's bool is a subclass of int and numpy's bool_ is a separate type, so both tests are
// needed before a value is taken as a number.
bool isBool(py::handle value) {
  return PyBool_Check(value.ptr()) || py::isinstance(value, py::module_::import("numpy").attr("bool_"));
}

// The array under a masked array whose mask is empty; ValueError when an element is masked.
py::object unmasked(py::handle values, const char* name) {
  // numpy.asarray drops a mask and exposes the values beneath it, so this has to run first.
  const py::module_ ma = py::module_::import("numpy.ma");
  if (!ma.attr("isMaskedArray")(values).cast<bool>()) return py::reinterpret_borrow<py::object>(values);
  const py::object masked = py::module_::import("numpy").attr("flatnonzero")(ma.attr("getmaskarray")(values));
  if (py::len(masked) > 0) {
    throw py::value_error(std::string(name) + " has masked elements (the first at " +
                          shown(masked[py::int_(0)]) + "): fill or drop them first");
  }
  return ma.attr("getdata")(values);
}

// numpy.asarray of `values`, one-dimensional, its dtype's kind one of `kinds`.
// An empty one of floats passes for integers too: numpy.asarray([]) is float64.
py::array oneDimensional(py::handle values, const char* name, std::string_view kinds, const char* wanted) {
  const py::array array = py::module_::import("numpy").attr("asarray")(unmasked(values, name));
  const char kind = array.dtype().kind();
  // With kinds "iu", a float64 array of three elements is refused, while an empty list, also
  // float64, passes.
  if (kinds.find(kind) == std::string_view::npos && !(kind == 'f' && array.size() == 0)) {
    throw py::type_error(std::string(name) + " must hold " + wanted + ", not " + shown(array.dtype()));
  }
  if (array.ndim() != 1) throw py::value_error(std::string(name) + " must be one-dimensional");
  return array;
}

}  // namespace

std::string pathBytes(py::handle path, const char* name) {
  const py::module_ os = py::module_::import("os");
  py::object given;
  try {
    given = os.attr("fspath")(path);
  } catch (py::error_already_set& error) {
    if (!error.matches(PyExc_TypeError)) throw;
    throw py::type_error(std::string(name) + " must be str, bytes or os.PathLike, not " + typeName(path));
  }
  // Bytes are kept exactly as given; a str goes through os.fsencode, which restores undecodable
  // bytes from their surrogates.
  const py::bytes bytes = py::isinstance<py::bytes>(given) ? py::bytes(given) : py::bytes(os.attr("fsencode")(given));
  std::string text = bytes;
  if (text.find('\0') != std::string::npos) throw py::value_error(std::string(name) + ": embedded null byte");
  return text;
}

py::str fsText(std::string_view bytes) {
  PyObject* text = PyUnicode_DecodeFSDefaultAndSize(bytes.data(), static_cast<Py_ssize_t>(bytes.size()));
  if (!text) throw py::error_already_set();
  return py::reinterpret_steal<py::str>(text);
}

std::uint32_t rate(py::handle value, const char* name) {
  if (isBool(value) || !PyIndex_Check(value.ptr())) {
    throw py::type_error(std::string(name) + " must be an integer, not " + typeName(value));
  }
  const py::int_ number = py::reinterpret_steal<py::int_>(PyNumber_Index(value.ptr()));
  if (!number) throw py::error_already_set();
  int overflow = 0;
  // A number too large for long long sets `overflow` instead of raising, so 2**70 and 4294967296
  // both end in the ValueError below.
  const long long v = PyLong_AsLongLongAndOverflow(number.ptr(), &overflow);
  if (overflow != 0 || v < 0 || v > std::numeric_limits<std::uint32_t>::max()) {
    throw py::value_error(std::string(name) + " must be from 0 to 4294967295, not " + shown(number));
  }
  return static_cast<std::uint32_t>(v);
}

double real(py::handle value, const char* name) {
  if (isBool(value) || !py::isinstance(value, py::module_::import("numbers").attr("Real"))) {
    throw py::type_error(std::string(name) + " must be a real number, not " + typeName(value));
  }
  const double number = PyFloat_AsDouble(value.ptr());
  // -1.0 is a valid result as well as the error marker, so a pending Python error tells the two
  // apart.
  if (number == -1.0 && PyErr_Occurred()) throw py::error_already_set();
  return number;
}

Doubles realArray(py::handle values, const char* name) {
  return Doubles::ensure(oneDimensional(values, name, "iuf", "real numbers"));
}

template <typename T>
py::array_t<T, py::array::c_style | py::array::forcecast> integerArray(py::handle values, const char* name) {
  const py::array array = oneDimensional(values, name, "iu", "integers");
  // The extremes are compared as Python integers before the cast, because forcecast would wrap
  // silently. A uint64 array holding 2**63 is thus refused for int64. Empty arrays skip this, as
  // numpy's min and max raise on them.
  if (array.size() > 0) {
    for (const char* end : {"min", "max"}) {
      const py::int_ value(array.attr(end)());
      if (value < py::int_(std::numeric_limits<T>::min()) || value > py::int_(std::numeric_limits<T>::max())) {
        throw py::value_error(std::string(name) + " holds " + shown(value) +
                              ", beyond the range of " + shown(py::dtype::of<T>()));
      }
    }
  }
  return py::array_t<T, py::array::c_style | py::array::forcecast>::ensure(array);
}

// The template's body is in this source file, so each element type that other sources use must be
// instantiated here.
template py::array_t<std::int64_t, py::array::c_style | py::array::forcecast> integerArray(py::handle, const char*);
template py::array_t<std::int32_t, py::array::c_style | py::array::forcecast> integerArray(py::handle, const char*);

py::list messageLines(const std::vector<std::string>& messages) {
  py::list lines;
  for (const std::string& message : messages) {
    // At most one line end is removed: "a\n" gives "a", and an empty message gives an empty str.
    const bool ended = !message.empty() && message.back() == '\n';
    lines.append(fsText(std::string_view(message).substr(0, message.size() - (ended ? 1 : 0))));
  }
  return lines;
}

void raiseError(const char* kind, const velmark::Error& failure, const py::dict& fields) {
  const py::object type = py::module_::import("velmark").attr(kind);
  const py::object error =
      type(messageLines(failure.messages), **fields, py::arg("code") = static_cast<int>(failure.code));
  // error_already_set takes over the pending Python error, so the error must be set before the
  // throw.
  PyErr_SetObject(type.ptr(), error.ptr());
  throw py::error_already_set();
}

}  // namespace velmark::python
