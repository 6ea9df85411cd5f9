"""Paths as the file system has them: bytes that are not UTF-8, surrogate-escaped str,
os.PathLike of either; in every call that takes a path, in what comes back, and in
the messages of a failure."""

import os
import pathlib
import shutil

import pytest

import velmark
from conftest import EXAMPLE, SOURCE, run_tool


class BytesPath:
    """An os.PathLike that gives bytes, as some file-system wrappers do."""

    def __init__(self, path):
        self.path = path

    def __fspath__(self):
        return self.path


FORMS = {
    "bytes": lambda name: name,
    "str": os.fsdecode,
    "pathlib": lambda name: pathlib.Path(os.fsdecode(name)),
    "bytes_pathlike": BytesPath,
}


@pytest.fixture
def folder(tmp_path, monkeypatch):
    """A folder with files whose names are not UTF-8, as the current directory."""
    monkeypatch.chdir(tmp_path)
    shutil.copy(EXAMPLE, os.fsdecode(b"trace\xff.txt"))
    (tmp_path / os.fsdecode(b"items\xfe.txt")).write_bytes(b"a b c 0 e 16000 in\xff.raw out\xfe.raw\n")
    return tmp_path


@pytest.mark.parametrize("form", FORMS)
def test_every_call_takes_a_path_that_is_not_utf8(folder, form):
    as_given = FORMS[form]
    trace = velmark.Trace(as_given(b"trace\xff.txt"))
    assert trace.path == os.fsdecode(b"trace\xff.txt")
    assert os.fsencode(trace.path) == b"trace\xff.txt"
    assert repr(trace) == "<velmark.Trace 'trace\\udcff.txt', 600 frames>"
    velmark.rewrite(16000, trace, as_given(b"items\xfe.txt"), as_given(b"trim\xfd.txt"))
    status, _, err = run_tool("-file", 16000, EXAMPLE, folder / os.fsdecode(b"items\xfe.txt"), folder / "tool.txt")
    assert (status, err) == (0, b"")
    assert (folder / os.fsdecode(b"trim\xfd.txt")).read_bytes() == (folder / "tool.txt").read_bytes()
    segments = velmark.read_segments(as_given(b"items\xfe.txt"))
    assert segments.tokens == [(os.fsdecode(b"in\xff.raw"), os.fsdecode(b"out\xfe.raw"))]
    assert velmark.summary(as_given(b"trace\xff.txt"))["frames"] == 600
    assert velmark.summary(as_given(b"trace\xff.txt"), 16000, as_given(b"items\xfe.txt"))["frames"] == 600


# What each call raises for a missing file (the name below the folder `missing\xff`),
# and the message naming it.
MISSING = {
    "Trace": (b"", lambda p: velmark.Trace(p), velmark.TraceError, "Failed to parse jbmTraceFile: "),
    "rewrite": (b"", lambda p: velmark.rewrite(16000, velmark.Trace(EXAMPLE), p, "out.txt"), velmark.RewriteError,
                "Failed to read undo_concat input file:"),
    "rewrite_out": (b"/out.txt", lambda p: velmark.rewrite(16000, velmark.Trace(EXAMPLE), SOURCE / "examples" /
                                                           "undo_concat.txt", p),
                    velmark.RewriteError, "Failed to read undo_concat output file:"),
    "read_segments": (b"", lambda p: velmark.read_segments(p), velmark.SegmentsError,
                      "Failed to read undo_concat input file:"),
    "summary": (b"", lambda p: velmark.summary(p), velmark.Error, "Failed to parse jbmTraceFile: "),
}


@pytest.mark.parametrize("form", FORMS)
@pytest.mark.parametrize("call", MISSING)
def test_a_missing_file_not_utf8_raises_the_modules_error_naming_it(folder, form, call):
    below, do, kind, message = MISSING[call]
    with pytest.raises(kind) as raised:
        do(FORMS[form](b"missing\xff" + below))
    assert type(raised.value) is kind
    name = os.fsdecode(b"missing\xff" + below)
    assert all(isinstance(m, str) for m in raised.value.messages)
    assert message + name in raised.value.messages
    # The bytes velmark printed, back through os.fsencode.
    assert b"missing\xff" in os.fsencode(str(raised.value))


@pytest.mark.parametrize("bad, kind", [(5, TypeError), (None, TypeError), (["trace.txt"], TypeError),
                                       ("trace\0.txt", ValueError), (b"trace\0.txt", ValueError)])
def test_what_is_no_path_is_refused_before_anything_is_opened(folder, bad, kind):
    for call in (lambda: velmark.Trace(bad), lambda: velmark.read_segments(bad), lambda: velmark.summary(bad),
                 lambda: velmark.rewrite(16000, velmark.Trace(EXAMPLE), bad, "out.txt"),
                 lambda: velmark.rewrite(16000, velmark.Trace(EXAMPLE), EXAMPLE, bad)):
        with pytest.raises(kind):
            call()
    assert not (folder / "out.txt").exists()
