// The Python module's native part, velmark._velmark, over the C++ interface. The
// exception classes live in velmark/__init__.py; failures are raised as those, with
// velmark's messages. The interpreter lock is let go while traces are read, items
// mapped, files rewritten and summaries made: only C++ runs then, and messages go to
// C++ lists.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <velmark/velmark.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace py = pybind11;

namespace {

struct Trace {
  velmark::TraceData data;
};

// velmark's messages as lines, without their line ends.
py::list asLines(const std::vector<std::string>& messages) {
  py::list lines;
  for (const std::string& message : messages) {
    const bool ended = !message.empty() && message.back() == '\n';
    lines.append(py::str(message.data(), message.size() - (ended ? 1 : 0)));
  }
  return lines;
}

// Raises velmark.<kind>(lines, *more).
template <typename... More>
[[noreturn]] void raise(const char* kind, const std::vector<std::string>& messages, More&&... more) {
  const py::object type = py::module_::import("velmark").attr(kind);
  const py::object error = type(asLines(messages), std::forward<More>(more)...);
  PyErr_SetObject(type.ptr(), error.ptr());
  throw py::error_already_set();
}

// A path as os.fspath gives it (str or bytes), as the bytes velmark opens.
std::string pathText(const py::object& path) {
  return py::module_::import("os").attr("fspath")(path).cast<std::string>();
}

// A read-only array over `values`, which `owner` keeps alive.
template <typename T>
py::array_t<T> readOnlyArray(std::span<const T> values, const py::object& owner) {
  py::array_t<T> array(static_cast<py::ssize_t>(values.size()), values.data(), owner);
  array.attr("setflags")(py::arg("write") = false);
  return array;
}

using Doubles = py::array_t<double, py::array::c_style | py::array::forcecast>;

py::object mapItems(const Trace& trace, std::uint32_t Fs, const Doubles& starts, const Doubles& lengths,
                    const std::string& errors) {
  if (errors != "raise" && errors != "mask") throw py::value_error("errors must be 'raise' or 'mask'");
  if (starts.ndim() != 1 || lengths.ndim() != 1 || starts.shape(0) != lengths.shape(0)) {
    throw py::value_error("starts and lengths must be one-dimensional and of one length");
  }
  const std::size_t count = static_cast<std::size_t>(starts.shape(0));
  py::array_t<std::uint64_t> startsOut(static_cast<py::ssize_t>(count));
  py::array_t<std::uint64_t> nsOut(static_cast<py::ssize_t>(count));
  py::array_t<bool> mapped(static_cast<py::ssize_t>(count));
  std::uint64_t* const startsData = startsOut.mutable_data();
  std::uint64_t* const nsData = nsOut.mutable_data();
  bool* const mappedData = mapped.mutable_data();
  std::vector<std::string> messages;
  std::optional<std::size_t> firstFailed;
  {
    py::gil_scoped_release unlocked;
    std::vector<std::optional<velmark::MappedItem>> results(count);
    velmark::mapItems(trace.data, Fs, {starts.data(), count}, {lengths.data(), count}, results,
                      velmark::collectMessages(messages));
    for (std::size_t k = 0; k < count; ++k) {
      mappedData[k] = results[k].has_value();
      startsData[k] = mappedData[k] ? results[k]->start : 0;
      nsData[k] = mappedData[k] ? results[k]->n : 0;
      if (!mappedData[k] && !firstFailed) firstFailed = k;
    }
  }
  if (errors == "mask") return py::make_tuple(startsOut, nsOut, mapped);
  // Each unmapped item has one message, in item order: the first is the first item's.
  if (firstFailed) raise("MappingError", {messages.empty() ? std::string() : messages.front()}, *firstFailed);
  return py::make_tuple(startsOut, nsOut);
}

}  // namespace

PYBIND11_MODULE(_velmark, m) {
  m.doc() = "The native part of velmark; use the velmark package.";

  py::class_<Trace>(m, "Trace", R"(A JBM trace file, read and validated as velmark reads it.

Trace(path) raises velmark.TraceError, whose messages are the lines velmark prints
for the failure. The frames' fields are read-only numpy arrays: rtp_ts (int64, ms,
unwrapped past 32-bit wrap-arounds, -1 without a timestamp), rcv_time (int32, ms)
and play_time (float64, ms), laid out once on first use and then shared by every
access without a copy; len(trace) is the number of frames. Threads may share a trace.)")
      .def(py::init([](const py::object& path) {
             const std::string text = pathText(path);
             std::vector<std::string> messages;
             std::optional<velmark::TraceData> data;
             {
               py::gil_scoped_release unlocked;
               data = velmark::readTraceFile(text, velmark::collectMessages(messages));
             }
             if (!data) raise("TraceError", messages);
             return Trace{std::move(*data)};
           }),
           py::arg("path"), "Reads and validates the trace file at `path` (str, bytes or os.PathLike).")
      .def("__len__", [](const Trace& trace) { return trace.data.size(); }, "The number of frames.")
      .def("__repr__",
           [](const Trace& trace) {
             return "<velmark.Trace " + py::repr(py::str(trace.data.path())).cast<std::string>() + ", " +
                    std::to_string(trace.data.size()) + " frames>";
           })
      .def_property_readonly("path", [](const Trace& trace) { return trace.data.path(); },
                             "The path the trace was read from.")
      .def_property_readonly("wraps", [](const Trace& trace) { return trace.data.wraps(); },
                             "How many 32-bit wrap-arounds of the RTP timestamp were unwrapped.")
      .def_property_readonly("rtp_ts",
                             [](const py::object& self) {
                               return readOnlyArray(self.cast<const Trace&>().data.rtpTs(), self);
                             },
                             "Each frame's RTP timestamp in ms (int64, read-only), unwrapped; -1: none.")
      .def_property_readonly("rcv_time",
                             [](const py::object& self) {
                               return readOnlyArray(self.cast<const Trace&>().data.rcvTime(), self);
                             },
                             "Each frame's receive time in ms (int32, read-only); negative: not known.")
      .def_property_readonly("play_time",
                             [](const py::object& self) {
                               return readOnlyArray(self.cast<const Trace&>().data.playTime(), self);
                             },
                             "Each frame's play-out time in ms (float64, read-only).")
      .def(
          "map_item",
          [](const Trace& trace, std::uint32_t Fs, double start, double length) {
            std::vector<std::string> messages;
            std::optional<velmark::MappedItem> item;
            {
              py::gil_scoped_release unlocked;
              item = velmark::mapItem(trace.data, Fs, start, length, velmark::collectMessages(messages));
            }
            if (!item) raise("MappingError", messages, py::none());
            return py::make_tuple(item->start, item->n);
          },
          py::arg("fs"), py::arg("start"), py::arg("length"),
          R"(Maps the item at sample `start`, `length` samples long at rate `fs`.

Returns (start, n) in samples: what velmark prints for it. Raises
velmark.MappingError when it cannot be mapped.)")
      .def("map_items", &mapItems, py::arg("fs"), py::arg("starts"), py::arg("lengths"), py::arg("errors") = "raise",
           R"(Maps many items (arrays of starts and lengths in samples) in one walk.

Returns two uint64 arrays (starts, ns): for each item what velmark -file writes for
it. With errors="raise" an item that cannot be mapped raises velmark.MappingError
naming the first such item (its index and message); with errors="mask" the result
is (starts, ns, mapped), `mapped` a boolean array, and unmapped items hold 0, 0.)");

  m.def(
      "rewrite",
      [](std::uint32_t Fs, const Trace& trace, const py::object& undoConcat, const py::object& out) {
        const std::string input = pathText(undoConcat);
        const std::string output = pathText(out);
        std::vector<std::string> messages;
        bool rewritten = false;
        {
          py::gil_scoped_release unlocked;
          rewritten = velmark::rewriteSegmentsFile(trace.data, Fs, input, output, velmark::collectMessages(messages));
        }
        if (!rewritten) raise("RewriteError", messages);
      },
      py::arg("fs"), py::arg("trace"), py::arg("undo_concat"), py::arg("out"),
      "Writes the astrip lines of the undo_concat file into `out`, as velmark -file does.");

  m.def(
      "summary_json",
      [](const py::object& tracePath, std::optional<std::uint32_t> Fs, const std::optional<py::object>& items) {
        const std::string trace = pathText(tracePath);
        std::optional<std::string> itemsPath;
        if (items && !items->is_none()) itemsPath = pathText(*items);
        if (itemsPath && (!Fs || *Fs == 0)) throw py::value_error("items need fs, a rate above 0");
        std::vector<std::string> messages;
        std::optional<std::string> json;
        {
          py::gil_scoped_release unlocked;
          json = velmark::reportSummaryFile(trace, Fs.value_or(0), itemsPath, velmark::collectMessages(messages));
        }
        if (!json) raise("Error", messages);
        return *json;
      },
      py::arg("trace_path"), py::arg("fs") = py::none(), py::arg("items") = py::none(),
      "The JSON document that velmark-report --json prints.");
}
