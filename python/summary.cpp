/*
 * Turns a report summary into a Python dict by handing walkSummary a visitor, DictFields, whose
 * methods each store one value under the name they are given. For a nested object or a list
 * element the visitor makes a fresh dict and runs the given walk on a second visitor bound to it.
 * The order of the keys is thus the order of the walk's calls.
 */
#include "summary.hpp"

#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "api/summary_document.hpp"
#include "convert.hpp"

namespace velmark::python {
namespace {

// The summary's fields as they come (walkSummary), each into a dict: None for the
// document's null.
class DictFields {
 public:
  explicit DictFields(py::dict& out) : out_(out) {}

  void text(std::string_view name, const std::string& value) { out_[key(name)] = fsText(value); }
  template <typename Integer>
  void count(std::string_view name, Integer value) {
    out_[key(name)] = py::int_(value);
  }
  // Zero means no value here: 0 gives None and 3 gives 3, whereas count keeps a 0 as 0.
  void countOrNone(std::string_view name, std::uint64_t value) {
    out_[key(name)] = value == 0 ? py::object(py::none()) : py::object(py::int_(value));
  }
  void measure(std::string_view name, double value) {
    out_[key(name)] = std::isfinite(value) ? py::object(py::float_(value)) : py::object(py::none());
  }
  void flag(std::string_view name, bool value) { out_[key(name)] = py::bool_(value); }
  template <typename Walk>
  void object(std::string_view name, const Walk& walk) {
    out_[key(name)] = dictOf(walk);
  }
  template <typename Element, typename Walk>
  void list(std::string_view name, const std::vector<Element>& elements, const Walk& walk) {
    py::list list;
    for (const Element& element : elements) list.append(dictOf([&](DictFields& inner) { walk(inner, element); }));
    out_[key(name)] = list;
  }

 private:
  static py::str key(std::string_view name) { return py::str(name.data(), name.size()); }
  template <typename Walk>
  static py::dict dictOf(const Walk& walk) {
    py::dict dict;
    DictFields inner(dict);
    walk(inner);
    return dict;
  }

  // Borrowed, so the dict must outlive its visitor.
  py::dict& out_;
};

}  // namespace

py::dict summaryDict(const velmark::ReportSummary& s) {
  py::dict out;
  DictFields fields(out);
  walkSummary(s, true, fields);  // a trace that velmark refuses raises instead
  return out;
}

}  // namespace velmark::python
