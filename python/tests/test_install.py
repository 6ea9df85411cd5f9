"""`pip install --no-build-isolation .` from a fresh copy of the source tree into a
fresh virtual environment, as the README's "From Python" section says it, then the
README's snippet with that environment's python."""

import os
import re
import shutil
import subprocess

import pytest

from conftest import SOURCE
from test_readme import SNIPPETS, readme_section


@pytest.fixture(scope="module")
def installed(tmp_path_factory):
    """The README's shell commands for Python, run as they stand in a copy of the
    tree (no build trees) with a home of their own, from where the README's reader
    is then: the walk-through's folder. The copy and the environment's folder."""
    tmp = tmp_path_factory.mktemp("pip")
    tree, home = tmp / "tree", tmp / "home"
    shutil.copytree(SOURCE, tree, ignore=lambda folder, names: [
        n for n in names if n == ".git" or (folder == str(SOURCE) and n.startswith("build"))])
    home.mkdir()
    (tree / "walk").mkdir()
    commands = re.findall(r"^```sh\n(.*?)^```", readme_section("From Python"), re.M | re.S)
    assert commands, "the README says how to install the module"
    env = {k: v for k, v in os.environ.items() if k not in ("PYTHONPATH", "VIRTUAL_ENV")}
    env.update(HOME=str(home), CMAKE_BUILD_PARALLEL_LEVEL=os.environ.get("JOBS", "4"))
    for block in commands:
        done = subprocess.run(["bash", "-e", "-o", "pipefail", "-c", block], cwd=tree / "walk", env=env,
                              capture_output=True, text=True)
        assert done.returncode == 0, done.stdout[-3000:] + done.stderr[-3000:]
    (venv,) = set(re.findall(r"(~/[\w.-]+)/bin/pip", "".join(commands)))
    return tree, os.path.expanduser(venv.replace("~", str(home), 1)), env


def _run(python, code, cwd, env):
    return subprocess.run([f"{python}/bin/python", "-c", code], cwd=cwd, env=env, capture_output=True, text=True)


def test_the_readme_snippet_runs_in_the_environment(installed, tmp_path):
    tree, venv, env = installed
    _, code, shown = SNIPPETS["From Python"]
    shutil.copytree(SOURCE / "examples", tmp_path / "examples")
    done = _run(venv, code, tmp_path, env)
    assert (done.returncode, done.stderr) == (0, "")
    assert done.stdout == shown


def test_the_environment_holds_the_whole_module(installed, tmp_path):
    tree, venv, env = installed
    version = re.search(r"^project\(velmark VERSION (\S+)", (SOURCE / "CMakeLists.txt").read_text(), re.M).group(1)
    shown = subprocess.run([f"{venv}/bin/python", "-m", "pip", "show", "velmark"], env=env,
                           capture_output=True, text=True).stdout
    assert f"Version: {version}\n" in shown
    # Nothing of the build is needed once it is installed: not the tree, not a libvelmark.so.
    shutil.rmtree(tree)
    probe = ("import velmark, velmark._velmark as native, os, sys; "
             "print(native.__file__.startswith(sys.prefix), os.path.exists(os.path.join("
             "os.path.dirname(velmark.__file__), '__init__.pyi')), "
             "velmark.Trace(sys.argv[1] if len(sys.argv) > 1 else 'x').map_item(16000, 64000, 64000))")
    done = subprocess.run([f"{venv}/bin/python", "-c", probe, str(SOURCE / "examples" / "trace.txt")],
                          cwd=tmp_path, env=env, capture_output=True, text=True)
    assert (done.returncode, done.stderr, done.stdout) == (0, "", "True True (65600, 64000)\n")
    native = subprocess.run([f"{venv}/bin/python", "-c", "import velmark._velmark as n; print(n.__file__)"],
                            cwd=tmp_path, env=env, capture_output=True, text=True).stdout.strip()
    assert native.startswith(venv)
    assert "libvelmark" not in subprocess.run(["ldd", native], capture_output=True, text=True).stdout
    # pip knows every file it put there.
    subprocess.run([f"{venv}/bin/python", "-m", "pip", "uninstall", "-y", "-q", "velmark"], env=env, check=True)
    gone = _run(venv, "import velmark", tmp_path, env)
    assert gone.returncode != 0 and "No module named 'velmark'" in gone.stderr
