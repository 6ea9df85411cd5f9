// The Python module's native part, velmark._velmark, over the C++ interface. The
// exception classes live in velmark/__init__.py; failures are raised as those, with
// velmark's messages. The interpreter lock is let go while traces are read, items
// mapped, files read or rewritten and summaries made: only C++ runs then, and
// messages go to C++ lists. Arguments are taken strictly (convert.hpp): a bool is
// no number, a complex or string array no real array.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <velmark/velmark.hpp>

#include <cctype>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "convert.hpp"
#include "run.hpp"
#include "summary.hpp"

namespace py = pybind11;
using namespace velmark::python;

namespace {

// The Python object holds this by value. The column arrays point into `data`, so it must not be
// changed or moved once the object has been handed out.
struct Trace {
  velmark::TraceData data;
};

// The bindings take `self` as a plain handle and come through here, so an object made without
// __init__ raises ValueError before its memory is read. The reference is valid as long as the
// Python object lives.
const velmark::TraceData& traceData(py::handle self) { return initialised<Trace>(self).data; }

// A read-only array over `values`, which `owner` keeps alive.
template <typename T>
py::array_t<T> readOnlyArray(std::span<const T> values, const py::object& owner) {
  // Passing `owner` as the base makes numpy view the memory instead of copying it, and gives the
  // array a reference to the owner. An array therefore stays valid after the caller drops the
  // trace.
  py::array_t<T> array(static_cast<py::ssize_t>(values.size()), values.data(), owner);
  // pybind11 marks such a view writable although the span is const; without this, Python code
  // could alter a validated trace that other threads share.
  array.attr("setflags")(py::arg("write") = false);
  return array;
}

// Checks and converts the arguments, and allocates the outputs, with the interpreter lock held;
// maps without it; then builds the result or the exception with the lock held again. The value of
// `errors` is checked before the arrays are converted, so a misspelt mode fails early.
py::object mapItems(py::handle self, py::handle fs, py::handle startsGiven, py::handle lengthsGiven,
                    const std::string& errors) {
  const velmark::TraceData& trace = traceData(self);
  const std::uint32_t Fs = rate(fs, "fs");
  if (errors != "raise" && errors != "mask") throw py::value_error("errors must be 'raise' or 'mask'");
  // These locals own or share the numpy buffers that the spans below point into, so they must
  // outlive the unlocked block.
  const Doubles starts = realArray(startsGiven, "starts");
  const Doubles lengths = realArray(lengthsGiven, "lengths");
  // Both spans are built with the one `count`, so a shorter `lengths` would be read past its end.
  if (starts.shape(0) != lengths.shape(0)) throw py::value_error("starts and lengths must be of one length");
  const std::size_t count = static_cast<std::size_t>(starts.shape(0));
  py::array_t<std::uint64_t> startsOut(static_cast<py::ssize_t>(count));
  py::array_t<std::uint64_t> nsOut(static_cast<py::ssize_t>(count));
  py::array_t<bool> mapped(static_cast<py::ssize_t>(count));
  // Plain pointers are taken here so that the unlocked loop writes to memory without touching a
  // Python object.
  std::uint64_t* const startsData = startsOut.mutable_data();
  std::uint64_t* const nsData = nsOut.mutable_data();
  bool* const mappedData = mapped.mutable_data();
  // Declared outside the unlocked block because the exceptions are raised from them once the lock
  // is held again.
  velmark::Error failure;
  std::vector<std::size_t> failed;
  {
    py::gil_scoped_release unlocked;
    std::vector<std::optional<velmark::MappedItem>> results(count);
    velmark::mapItems(trace, Fs, {starts.data(), count}, {lengths.data(), count}, results,
                      velmark::collectError(failure));
    // Flattens the optionals into three columns, with zeros for an unmapped item. If the second of
    // three items fails, `mapped` is true, false, true, the second start and n are 0, and `failed`
    // holds 1. Indices are appended in ascending order, which makes failed.front() the first
    // failing item.
    for (std::size_t k = 0; k < count; ++k) {
      mappedData[k] = results[k].has_value();
      startsData[k] = mappedData[k] ? results[k]->start : 0;
      nsData[k] = mappedData[k] ? results[k]->n : 0;
      if (!mappedData[k]) failed.push_back(k);
    }
  }
  // Out of memory fails the call whatever the mode: no item's result can be trusted.
  if (failure.code == velmark::ErrorCode::outOfMemory) raiseError("Error", failure);
  // In mask mode the collected messages are dropped; `mapped` alone tells an unmapped item from
  // one whose values are really 0.
  if (errors == "mask") return py::make_tuple(startsOut, nsOut, mapped);
  if (!failed.empty()) {
    // Each unmapped item has exactly one message, in item order.
    py::dict fields;
    // `index` is the first failing item and `indices` lists them all, both counted from 0; they
    // reach the exception as keyword arguments.
    fields["index"] = failed.front();
    py::list indices;
    for (const std::size_t k : failed) indices.append(k);
    fields["indices"] = indices;
    raiseError("MappingError", failure, fields);
  }
  return py::make_tuple(startsOut, nsOut);
}

// Unlike a file's text, the columns arrive as numpy arrays, so type, range, length and NaN are
// checked here before traceFromColumns sees them.
Trace fromArrays(py::handle rtpTsGiven, py::handle rcvTimeGiven, py::handle playTimeGiven) {
  const auto rtpTs = integerArray<std::int64_t>(rtpTsGiven, "rtp_ts");
  const auto rcvTime = integerArray<std::int32_t>(rcvTimeGiven, "rcv_time");
  const Doubles playTime = realArray(playTimeGiven, "play_time");
  // The three spans below take their size from rtp_ts, so unequal lengths must be refused before
  // any element is read.
  if (rtpTs.shape(0) != rcvTime.shape(0) || rtpTs.shape(0) != playTime.shape(0)) {
    throw py::value_error("rtp_ts, rcv_time and play_time must be of one length");
  }
  const std::size_t count = static_cast<std::size_t>(rtpTs.shape(0));
  for (std::size_t k = 0; k < count; ++k) {
    // NaN alone is refused here; an infinite play time is passed on to traceFromColumns.
    if (std::isnan(playTime.data()[k])) {
      throw py::value_error("play_time[" + std::to_string(k) + "] is NaN, which no trace file can hold");
    }
  }
  velmark::Error failure;
  std::optional<velmark::TraceData> data;
  {
    py::gil_scoped_release unlocked;
    // The spans refer to the buffers of the three local arrays, which stay alive until the
    // function returns.
    data = velmark::traceFromColumns({rtpTs.data(), count}, {rcvTime.data(), count}, {playTime.data(), count},
                                     velmark::collectError(failure));
  }
  if (!data) raiseError("TraceError", failure);
  // The data is moved, so the columns are not copied into the Python object.
  return Trace{std::move(*data)};
}

// The parts of velmark.Segments: line numbers, starts, lengths and the token pairs.
py::tuple readSegments(py::handle path) {
  const std::string name = pathBytes(path, "path");
  velmark::Error failure;
  std::optional<std::vector<velmark::SegmentLine>> items;
  {
    py::gil_scoped_release unlocked;
    items = velmark::readSegmentsFile(name, velmark::collectError(failure));
  }
  // An empty optional means failure; a file that yields no items but succeeds gives arrays of
  // length 0.
  if (!items) raiseError("SegmentsError", failure);
  const auto count = static_cast<py::ssize_t>(items->size());
  py::array_t<std::uint64_t> lines(count);
  Doubles starts(count);
  Doubles lengths(count);
  // The list is created at full length with unset slots, so the loop must fill every one before
  // the list reaches Python code.
  py::list tokens(count);
  // Runs with the lock held, since each step makes Python strings and a tuple.
  for (py::ssize_t k = 0; k < count; ++k) {
    const velmark::SegmentLine& item = (*items)[static_cast<std::size_t>(k)];
    lines.mutable_data()[k] = item.line;
    starts.mutable_data()[k] = item.start;
    lengths.mutable_data()[k] = item.length;
    tokens[static_cast<std::size_t>(k)] = py::make_tuple(fsText(item.first), fsText(item.second));
  }
  // The caller unpacks by position: starts, lengths, token pairs, then line numbers.
  return py::make_tuple(starts, lengths, tokens, lines);
}

}  // namespace

PYBIND11_MODULE(_velmark, m) {
  m.doc() = "The native part of velmark; use the velmark package.";
  m.attr("__version__") = std::string(velmark::version());
  // The library's failure codes by name ("cannot open": CANNOT_OPEN), for velmark.ErrorCode.
  py::dict codes;
  // Codes are probed from 0 upwards until the library answers "unknown". They must therefore be
  // contiguous: a gap in the numbering would end the loop and leave the later codes out.
  for (int value = 0;; ++value) {
    std::string name = velmark::errorCodeName(static_cast<velmark::ErrorCode>(value));
    if (name == "unknown") break;
    // The cast to unsigned char is needed because toupper is undefined for negative values, which
    // a plain char can hold.
    for (char& c : name) c = c == ' ' ? '_' : static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    codes[py::str(name)] = value;
  }
  m.attr("error_codes") = codes;

  py::class_<Trace>(m, "Trace", R"(A JBM trace, read and validated as velmark reads it.

Trace(path) reads a trace file (path: str, bytes or os.PathLike) and raises
velmark.TraceError, whose messages are the lines velmark prints for the failure;
Trace.from_arrays builds one from its columns. The frames' fields are read-only
numpy arrays: rtp_ts (int64, ms, unwrapped past 32-bit wrap-arounds, -1 without a
timestamp), rcv_time (int32, ms) and play_time (float64, ms), laid out once on first
use and then shared by every access without a copy; len(trace) is the number of
frames. Threads may share a trace.)")
      .def(py::init([](py::handle path) {
             // The path is turned into bytes before the lock is released, because that step may
             // call the object's own __fspath__.
             const std::string name = pathBytes(path, "path");
             velmark::Error failure;
             std::optional<velmark::TraceData> data;
             {
               py::gil_scoped_release unlocked;
               data = velmark::readTraceFile(name, velmark::collectError(failure));
             }
             // Raised after the inner block has ended, so the lock is held again. The throw leaves
             // the object without a constructed Trace, and `initialised` would refuse it.
             if (!data) raiseError("TraceError", failure);
             return Trace{std::move(*data)};
           }),
           py::arg("path"), "Reads and validates the trace file at `path` (str, bytes or os.PathLike).")
      .def_static("from_arrays", &fromArrays, py::arg("rtp_ts"), py::arg("rcv_time"), py::arg("play_time"),
                  R"(A trace of the frames given as three arrays of one length, validated as a file.

rtp_ts holds raw timestamps (integers, ms; -1 for none; unwrapped as a file's are),
rcv_time integers in ms (negative: not known) and play_time real numbers in ms.
Raises velmark.TraceError with the messages velmark gives a file of these frames,
each frame's number (from 1) where a file's message has its line number, and no
line naming a file. Its path is None.)")
      .def("__len__", [](py::handle self) { return traceData(self).size(); }, "The number of frames.")
      .def("__repr__",
           [](py::handle self) {
             const velmark::TraceData& data = traceData(self);
             // An empty path marks a trace built from arrays. Otherwise Python's repr quotes the
             // path and escapes surrogates, so the text stays printable even for a name that is
             // not valid UTF-8.
             const std::string from = data.path().empty() ? std::string("from arrays")
                                                          : py::repr(fsText(data.path())).cast<std::string>();
             return "<velmark.Trace " + from + ", " + std::to_string(data.size()) + " frames>";
           })
      .def_property_readonly(
          "path",
          [](py::handle self) -> py::object {
            const std::string& path = traceData(self).path();
            if (path.empty()) return py::none();
            return fsText(path);
          },
          "The path the trace was read from, as os.fsdecode gives it; None for a trace from arrays.")
      .def_property_readonly("wraps", [](py::handle self) { return traceData(self).wraps(); },
                             "How many 32-bit wrap-arounds of the RTP timestamp were unwrapped.")
      .def_property_readonly(
          "rtp_ts", [](const py::object& self) { return readOnlyArray(traceData(self).rtpTs(), self); },
          "Each frame's RTP timestamp in ms (int64, read-only), unwrapped; -1: none.")
      .def_property_readonly(
          "rcv_time", [](const py::object& self) { return readOnlyArray(traceData(self).rcvTime(), self); },
          "Each frame's receive time in ms (int32, read-only); negative: not known.")
      .def_property_readonly(
          "play_time", [](const py::object& self) { return readOnlyArray(traceData(self).playTime(), self); },
          "Each frame's play-out time in ms (float64, read-only).")
      .def(
          "map_item",
          [](py::handle self, py::handle fs, py::handle start, py::handle length) {
            // Arguments are checked in order, so a bad `fs` is reported before a bad `start` or
            // `length`.
            const velmark::TraceData& trace = traceData(self);
            const std::uint32_t Fs = rate(fs, "fs");
            const double startSamples = real(start, "start");
            const double lengthSamples = real(length, "length");
            velmark::Error failure;
            std::optional<velmark::MappedItem> item;
            {
              py::gil_scoped_release unlocked;
              item = velmark::mapItem(trace, Fs, startSamples, lengthSamples, velmark::collectError(failure));
            }
            // With a single item there is no position to report, so the exception gets no `index`
            // or `indices` fields, unlike the one from map_items.
            if (!item) raiseError("MappingError", failure);
            return py::make_tuple(item->start, item->n);
          },
          py::arg("fs"), py::arg("start"), py::arg("length"),
          R"(Maps the item at sample `start`, `length` samples long at rate `fs`.

Returns (start, n) in samples: what velmark prints for it. Raises
velmark.MappingError when it cannot be mapped.)")
      .def("map_items", &mapItems, py::arg("fs"), py::arg("starts"), py::arg("lengths"), py::arg("errors") = "raise",
           R"(Maps many items (arrays of starts and lengths in samples) in one walk.

Returns two uint64 arrays (starts, ns): for each item what velmark -file writes for
it. With errors="raise" items that cannot be mapped raise velmark.MappingError
naming every such item (its indices, and one message each); with errors="mask" the
result is (starts, ns, mapped), `mapped` a boolean array, and unmapped items hold 0, 0.)");

  m.def(
      "rewrite",
      [](py::handle fs, py::handle self, py::handle undoConcat, py::handle out) {
        // The parameter is a plain handle, so the type check happens here: anything but a
        // velmark.Trace raises TypeError before either path is looked at.
        const velmark::TraceData& trace = traceData(self);
        const std::uint32_t Fs = rate(fs, "fs");
        const std::string input = pathBytes(undoConcat, "undo_concat");
        const std::string output = pathBytes(out, "out");
        velmark::Error failure;
        bool rewritten = false;
        {
          py::gil_scoped_release unlocked;
          // Both paths are already C++ strings by now, so reading and writing need nothing from
          // Python.
          rewritten = velmark::rewriteSegmentsFile(trace, Fs, input, output, velmark::collectError(failure));
        }
        if (!rewritten) raiseError("RewriteError", failure);
      },
      py::arg("fs"), py::arg("trace"), py::arg("undo_concat"), py::arg("out"),
      "Writes the astrip lines of the undo_concat file into `out`, as velmark -file does.");

  m.def("read_segments", &readSegments, py::arg("path"),
        "The items of an undo_concat file as velmark -file reads them; see velmark.read_segments.");

  m.def(
      "summary",
      [](py::handle traceGiven, py::handle fs, py::handle items) {
        // The first argument may be a velmark.Trace or a path; whatever is not a Trace goes to
        // pathBytes, which raises TypeError if it is no path either.
        const bool stored = py::isinstance<Trace>(traceGiven);
        const std::string path = stored ? std::string() : pathBytes(traceGiven, "trace_path");
        // None becomes 0, meaning no rate, so an explicit fs=0 is treated the same. Either is
        // accepted without items; with items both raise the ValueError below.
        const std::uint32_t Fs = fs.is_none() ? 0 : rate(fs, "fs");
        std::optional<std::string> itemsPath;
        if (!items.is_none()) itemsPath = pathBytes(items, "items");
        if (itemsPath && Fs == 0) throw py::value_error("items need fs, a rate above 0");
        // Points into the caller's Trace object, which the call's arguments keep alive while the
        // lock is released.
        const velmark::TraceData* trace = stored ? &traceData(traceGiven) : nullptr;
        velmark::Error failure;
        std::optional<velmark::ReportSummary> summary;
        {
          py::gil_scoped_release unlocked;
          // A stored trace is summarised from memory, while a path goes to the overload that takes
          // the file's name.
          summary = trace != nullptr ? velmark::reportSummary(*trace, Fs, itemsPath, velmark::collectError(failure))
                                     : velmark::reportSummary(path, Fs, itemsPath, velmark::collectError(failure));
        }
        if (!summary) raiseError("Error", failure);
        return summaryDict(*summary);
      },
      py::arg("trace_path"), py::arg("fs") = py::none(), py::arg("items") = py::none(),
      "The summary that velmark-report --json prints, as a dict; see velmark.summary.");
  bindRun(m);
}
