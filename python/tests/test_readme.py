"""The README's "Using the library" snippets, as they stand there, against an install
of this build: each must print the text shown after it."""

import os
import re
import shutil
import subprocess

import pytest

from conftest import BUILD, SOURCE


def _snippets():
    text = (SOURCE / "README.md").read_text()
    section = re.search(r"^## Using the library\n(.*?)(?=^## )", text, re.M | re.S).group(1)
    found = {}
    for part in re.split(r"^### ", section, flags=re.M)[1:]:
        title = part.splitlines()[0]
        blocks = re.findall(r"^```(\w+)\n(.*?)^```", part, re.M | re.S)
        code = [body for kind, body in blocks if kind != "text"]
        shown = [body for kind, body in blocks if kind == "text"]
        found[title] = (blocks[0][0], code[0], shown[0])
    return found


SNIPPETS = _snippets()


@pytest.fixture(scope="module")
def installed(tmp_path_factory):
    prefix = tmp_path_factory.mktemp("prefix")
    subprocess.run(["cmake", "--install", str(BUILD), "--prefix", str(prefix)], check=True, capture_output=True)
    return prefix


def test_the_section_has_the_three_snippets():
    assert list(SNIPPETS) == ["From Python", "From C", "From C++"]


@pytest.mark.parametrize("title", list(SNIPPETS))
def test_snippet_prints_what_the_readme_shows(tmp_path, installed, title):
    kind, code, shown = SNIPPETS[title]
    shutil.copytree(SOURCE / "examples", tmp_path / "examples")
    include, lib = installed / "include", installed / "lib"
    env = dict(os.environ)
    if kind == "python":
        (site,) = lib.glob("python3.*/dist-packages")
        env["PYTHONPATH"] = str(site)
        command = ["/usr/bin/python3", "-c", code]
    else:
        source = tmp_path / ("harness.c" if kind == "c" else "harness.cpp")
        source.write_text(code)
        compiler = ["cc", "-std=c99"] if kind == "c" else ["c++", "-std=c++20"]
        subprocess.run([*compiler, "-Wall", "-Wextra", "-Werror", str(source), f"-I{include}", f"-L{lib}",
                        "-lvelmark", f"-Wl,-rpath,{lib}", "-o", str(tmp_path / "harness")], check=True)
        command = [str(tmp_path / "harness")]
    done = subprocess.run(command, cwd=tmp_path, env=env, capture_output=True, text=True)
    assert (done.returncode, done.stderr) == (0, "")
    assert done.stdout == shown
