"""The README's "Using the library" snippets and the library page's Python and C snippets,
as they stand there, against an install of this build (Python: Debian's
/usr/bin/python3): each must print the text shown after it."""

import os
import re
import shutil
import subprocess

import pytest

from conftest import BUILD, SOURCE


def _section(page, heading):
    text = (SOURCE / page).read_text()
    return re.search(rf"^{heading}\n(.*?)(?=^{heading[:heading.index(' ')]} |\Z)", text, re.M | re.S).group(1)


def readme_section(title):
    """The text of the README's "Using the library" subsection `title`."""
    section = _section("README.md", "## Using the library")
    return re.search(rf"^### {re.escape(title)}\n(.*?)(?=^### |\Z)", section, re.M | re.S).group(1)


def _snippet(part):
    """A section's snippet: its first python, c or cpp block and the text block shown."""
    blocks = re.findall(r"^```(\w+)\n(.*?)^```", part, re.M | re.S)
    (kind, code), *_ = [(kind, body) for kind, body in blocks if kind in ("python", "c", "cpp")]
    shown = [body for kind, body in blocks if kind == "text"]
    return kind, code, shown[0]


def _snippets():
    section = _section("README.md", "## Using the library")
    titles = re.findall(r"^### (.*)$", section, re.M)
    return {title: _snippet(readme_section(title)) for title in titles}


SNIPPETS = _snippets()
# The snippets of the pages, by page and title: the README's and the library page's Python and C.
PAGES = {**{("README.md", title): snippet for title, snippet in SNIPPETS.items()},
         ("doc/library.md", "From Python"): _snippet(_section("doc/library.md", "## From Python")),
         ("doc/library.md", "From C"): _snippet(_section("doc/library.md", "## From C"))}


@pytest.fixture(scope="module")
def installed(tmp_path_factory):
    prefix = tmp_path_factory.mktemp("prefix")
    subprocess.run(["cmake", "--install", str(BUILD), "--prefix", str(prefix)], check=True, capture_output=True)
    return prefix


def test_the_section_has_the_three_snippets():
    assert list(SNIPPETS) == ["From Python", "From C", "From C++"]


@pytest.mark.parametrize("page", PAGES, ids="/".join)
def test_snippet_prints_what_the_page_shows(tmp_path, installed, page):
    kind, code, shown = PAGES[page]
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
