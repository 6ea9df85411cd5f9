// velmark.run: an experiment's conditions run as velmark-run runs them.

#include "run.hpp"

#include <string>
#include <vector>

#include "convert.hpp"
#include "run/experiment.hpp"

namespace velmark::python {

// Registers run_json, which copies its Python arguments into a RunOptions, runs the experiment
// without the GIL and turns the result back into Python objects. An argument that fails a check
// here raises before anything has run.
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
          // Converts as Python's tuple() does, so a list [1, 3] is taken as well as (1, 3).
          const py::tuple part = py::tuple(py::reinterpret_borrow<py::object>(shard));
          if (part.size() != 2) throw py::value_error("shard must be (k, n)");
          options.shard = rate(part[0], "shard");
          options.shards = rate(part[1], "shard");
          // k counts from 1: (1, 3) to (3, 3) pass, (0, 3) and (4, 3) raise, and so does n = 0,
          // since no k fits it.
          if (options.shard < 1 || options.shard > options.shards) throw py::value_error("shard must be (k, n), 1 <= k <= n");
        }
        options.force = force;
        for (const auto& [name, value] : limits) {
          // repr gives the shortest text that reads back as the same double, so a limit of 5 goes
          // on as name=5.0 and no digits are lost.
          const std::string text = shown(name) + "=" + shown(py::repr(py::float_(real(value, "limits"))));
          if (const auto problem = summary::setLimit(text, options.steps.rules.limits)) throw py::value_error(*problem);
          options.steps.limitTexts.push_back(text);
        }
        for (const py::handle name : failOn) {
          if (const auto problem = summary::addFailOn(shown(name), options.steps.rules)) throw py::value_error(*problem);
        }
        run::RunResult result;
        {
          // No Python object may be touched from here to the closing brace. The GIL is held again
          // before the list below is built, and also when the run throws.
          py::gil_scoped_release unlocked;
          result = run::runExperiment(options);
        }
        py::list messages;
        // The text "a\nb\n" gives two messages, "a" and "b": the newline at the end starts no
        // third one, while an empty line in the middle is kept as "".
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
