// velmark.run: an experiment's conditions run as velmark-run runs them.

#include "run.hpp"

#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "convert.hpp"
#include "platform/signals.hpp"
#include "run/experiment.hpp"

namespace velmark::python {
namespace {

// The run on a thread of its own while this one, the caller's, watches for the
// interpreter's Ctrl-C: Python's handler only marks it, and only the main thread can
// see the mark (PyErr_CheckSignals). Seen, the run is stopped as velmark-run stops
// on SIGINT (the conditions being written are removed, no page is written), and
// KeyboardInterrupt is raised once it has.
run::RunResult runWatched(const run::RunOptions& options) {
  setInterruptRequested(false);
  run::RunResult result;
  std::exception_ptr failure;
  std::mutex mutex;
  std::condition_variable ended;
  bool finished = false;
  bool stopped = false;
  std::thread worker;
  {
    py::gil_scoped_release unlocked;
    worker = std::thread([&] {
      try {
        result = run::runExperiment(options);
      } catch (...) {
        failure = std::current_exception();
      }
      const std::lock_guard<std::mutex> lock(mutex);
      finished = true;
      ended.notify_one();
    });
  }
  for (;;) {
    {
      py::gil_scoped_release unlocked;
      std::unique_lock<std::mutex> lock(mutex);
      // Woken at the run's end; between, a look at the interpreter's signals.
      if (ended.wait_for(lock, std::chrono::milliseconds(10), [&] { return finished; })) break;
    }
    if (!stopped && PyErr_CheckSignals() != 0) {
      stopped = true;  // the KeyboardInterrupt stays set, raised below
      setInterruptRequested(true);
    }
  }
  {
    py::gil_scoped_release unlocked;
    worker.join();
  }
  if (stopped) {
    setInterruptRequested(false);
    throw py::error_already_set();
  }
  if (failure) std::rethrow_exception(failure);
  return result;
}

}  // namespace

void bindRun(py::module_& m) {
  m.def(
      "run_json",
      [](py::handle conditions, py::handle into, py::handle jobs, bool force, py::handle shard, py::dict limits,
         py::list failOn) {
        run::RunOptions options;
        options.conditions = pathBytes(conditions, "conditions");
        options.into = pathBytes(into, "into");
        if (!jobs.is_none()) {
          const std::uint32_t count = rate(jobs, "jobs");
          if (count < 1 || count > 4096) throw py::value_error("jobs must be from 1 to 4096");
          options.jobs = count;
        }
        if (!shard.is_none()) {
          const py::tuple part = py::tuple(py::reinterpret_borrow<py::object>(shard));
          if (part.size() != 2) throw py::value_error("shard must be (k, n)");
          options.shard = rate(part[0], "shard");
          options.shards = rate(part[1], "shard");
          if (options.shard < 1 || options.shard > options.shards) throw py::value_error("shard must be (k, n), 1 <= k <= n");
        }
        options.force = force;
        for (const auto& [name, value] : limits) {
          const std::string text = shown(name) + "=" + shown(py::repr(py::float_(real(value, "limits"))));
          if (const auto problem = summary::setLimit(text, options.steps.rules.limits)) throw py::value_error(*problem);
          options.steps.limitTexts.push_back(text);
        }
        for (const py::handle name : failOn) {
          if (const auto problem = summary::addFailOn(shown(name), options.steps.rules)) throw py::value_error(*problem);
        }
        run::RunResult result = runWatched(options);
        py::list messages;
        for (std::size_t from = 0; from < result.messages.size();) {
          std::size_t end = result.messages.find('\n', from);
          if (end == std::string::npos) end = result.messages.size();
          messages.append(fsText(std::string_view(result.messages).substr(from, end - from)));
          from = end + 1;
        }
        return py::make_tuple(py::str(result.summary), messages, result.status);
      },
      py::arg("conditions"), py::arg("into"), py::arg("jobs"), py::arg("force"), py::arg("shard"), py::arg("limits"),
      py::arg("fail_on"), "velmark-run's summary.json, its messages and its exit status.");
}

}  // namespace velmark::python
