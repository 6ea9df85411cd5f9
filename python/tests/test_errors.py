"""The module's exceptions: what they carry, and that they cross process boundaries
(pickle, as multiprocessing and concurrent.futures send them) whole."""

import concurrent.futures
import multiprocessing
import os
import pickle

import numpy as np
import pytest

import velmark
from conftest import EXAMPLE


def _raised(call):
    try:
        call()
    except velmark.Error as error:
        return error
    raise AssertionError("nothing was raised")


# Each exception as the module raises it, from one message to many.
RAISED = {
    "trace_missing": lambda tmp: velmark.Trace(tmp / "missing.txt"),
    "trace_invalid": lambda tmp: velmark.Trace(EXAMPLE.parent / "undo_concat.txt"),
    "trace_arrays": lambda tmp: velmark.Trace.from_arrays([0, 20, 10], [0, 0, 0], [10.0, 30.0, 50.0]),
    "map_item": lambda tmp: velmark.Trace(EXAMPLE).map_item(16000, 1e9, 1),
    "map_items": lambda tmp: velmark.Trace(EXAMPLE).map_items(16000, [0, 1e9, 5, 2e9], [1, 1, 1, 1]),
    "rewrite": lambda tmp: velmark.rewrite(16000, velmark.Trace(EXAMPLE), tmp / "missing.txt", tmp / "out.txt"),
    "read_segments": lambda tmp: velmark.read_segments(tmp / "missing.txt"),
    "summary": lambda tmp: velmark.summary(tmp / "missing.txt"),
    "made_by_hand": lambda tmp: (_ for _ in ()).throw(velmark.MappingError(["a", "b"], 3, [3, 7])),
}

FIELDS = ("messages", "code", "index", "indices")

# The kind of each failure above.
CODES = {
    "trace_missing": velmark.ErrorCode.CANNOT_OPEN,
    "trace_invalid": velmark.ErrorCode.INVALID_TRACE,
    "trace_arrays": velmark.ErrorCode.INVALID_TRACE,
    "map_item": velmark.ErrorCode.INVALID_ITEM,
    "map_items": velmark.ErrorCode.INVALID_ITEM,
    "rewrite": velmark.ErrorCode.CANNOT_OPEN,
    "read_segments": velmark.ErrorCode.CANNOT_OPEN,
    "summary": velmark.ErrorCode.CANNOT_OPEN,
    "made_by_hand": None,
}


def _fields(error):
    return type(error), str(error), {name: getattr(error, name) for name in FIELDS if hasattr(error, name)}


@pytest.mark.parametrize("case", RAISED)
def test_every_exception_round_trips_through_pickle(tmp_path, case):
    error = _raised(lambda: RAISED[case](tmp_path))
    for protocol in range(pickle.HIGHEST_PROTOCOL + 1):
        again = pickle.loads(pickle.dumps(error, protocol))
        assert _fields(again) == _fields(error)
    assert error.code == CODES[case] and type(error.code) is type(CODES[case])
    if case == "map_items":
        assert (error.index, error.indices) == (1, [1, 3])
        assert len(error.messages) == 2


def _file(tmp, name, text):
    (tmp / name).write_text(text)
    return tmp / name


def _rewrite(tmp, undo_concat, out=None):
    return velmark.rewrite(16000, velmark.Trace(EXAMPLE), undo_concat, tmp / "out.txt" if out is None else out)


# Opens, but its first read fails (EIO: the start of the process's memory is not mapped).
UNREADABLE = "/proc/self/mem"
_ITEMS = EXAMPLE.parent / "undo_concat.txt"
Code = velmark.ErrorCode


def _case(name, call, code, reads=False):
    marks = [pytest.mark.skipif(not os.path.exists(UNREADABLE), reason="no file that opens and cannot be read")]
    return pytest.param(call, code, id=name, marks=marks if reads else [])


def _trace(tmp, text):
    return velmark.Trace(_file(tmp, "t.txt", text))


# Each failure that the programs meet, through the call that meets it, and its code.
FAILURES = [
    _case("trace_missing", lambda tmp: velmark.Trace(tmp / "missing.txt"), Code.CANNOT_OPEN),
    _case("trace_folder", lambda tmp: velmark.Trace(tmp), Code.CANNOT_OPEN),
    _case("trace_unreadable", lambda tmp: velmark.Trace(UNREADABLE), Code.READ_ERROR, reads=True),
    _case("trace_few", lambda tmp: _trace(tmp, "0;0;0;10;0\n1;20;0;30;0\n"), Code.INVALID_TRACE),
    _case("trace_back", lambda tmp: _trace(tmp, "0;0;0;10;0\n1;20;0;30;0\n2;40;0;20;0\n"), Code.INVALID_TRACE),
    _case("item_past_the_trace", lambda tmp: velmark.Trace(EXAMPLE).map_item(16000, 1e9, 1), Code.INVALID_ITEM),
    _case("item_out_of_range", lambda tmp: velmark.Trace(EXAMPLE).map_item(16000, 48000, -1e6), Code.INVALID_ITEM),
    _case("segments_missing", lambda tmp: _rewrite(tmp, tmp / "missing.txt"), Code.CANNOT_OPEN),
    _case("segments_folder", lambda tmp: _rewrite(tmp, tmp), Code.CANNOT_OPEN),
    _case("segments_unreadable", lambda tmp: _rewrite(tmp, UNREADABLE), Code.READ_ERROR, reads=True),
    _case("segments_bad_item", lambda tmp: _rewrite(tmp, _file(tmp, "bad.txt", "a b c 1e9 e 1 x y\n")),
          Code.INVALID_ITEM),
    _case("output_in_a_missing_folder", lambda tmp: _rewrite(tmp, _ITEMS, tmp / "missing" / "out.txt"),
          Code.CANNOT_WRITE),
    _case("output_named_as_a_folder", lambda tmp: _rewrite(tmp, _ITEMS, f"{tmp}/out.txt/"), Code.CANNOT_WRITE),
    _case("output_that_takes_nothing", lambda tmp: _rewrite(tmp, _ITEMS, "/dev/full"), Code.CANNOT_WRITE),
    _case("output_is_the_input", lambda tmp: _rewrite(tmp, _ITEMS, _ITEMS), Code.INVALID_ARGUMENT),
    _case("read_segments_missing", lambda tmp: velmark.read_segments(tmp / "missing.txt"), Code.CANNOT_OPEN),
    _case("read_segments_folder", lambda tmp: velmark.read_segments(tmp), Code.CANNOT_OPEN),
    _case("read_segments_unreadable", lambda tmp: velmark.read_segments(UNREADABLE), Code.READ_ERROR, reads=True),
    _case("summary_trace_missing", lambda tmp: velmark.summary(tmp / "missing.txt"), Code.CANNOT_OPEN),
    _case("summary_trace_unreadable", lambda tmp: velmark.summary(UNREADABLE), Code.READ_ERROR, reads=True),
    _case("summary_items_missing", lambda tmp: velmark.summary(EXAMPLE, 16000, tmp / "missing.txt"),
          Code.CANNOT_OPEN),
    _case("summary_items_folder", lambda tmp: velmark.summary(EXAMPLE, 16000, tmp), Code.CANNOT_OPEN),
    _case("summary_items_unreadable", lambda tmp: velmark.summary(EXAMPLE, 16000, UNREADABLE), Code.READ_ERROR,
          reads=True),
    _case("summary_stored_items_unreadable",
          lambda tmp: velmark.summary(velmark.Trace(EXAMPLE), 16000, UNREADABLE), Code.READ_ERROR, reads=True),
]


@pytest.mark.parametrize("call, code", FAILURES)
def test_each_failure_has_the_code_of_its_kind(tmp_path, call, code):
    error = _raised(lambda: call(tmp_path))
    assert error.code == code, error.messages
    assert error.messages


def test_mapping_error_lists_every_failed_item():
    trace = velmark.Trace(EXAMPLE)
    starts = np.zeros(100)
    failing = [3, 10, 11, 50, *range(70, 100)]
    starts[failing] = 1e9 + np.arange(len(failing))
    with pytest.raises(velmark.MappingError) as raised:
        trace.map_items(16000, starts, np.ones(100))
    error = raised.value
    assert error.indices == failing and error.index == 3
    _, _, mapped = trace.map_items(16000, starts, np.ones(100), errors="mask")
    assert np.flatnonzero(~mapped).tolist() == failing
    # One message each, the item's own: what map_item says of it.
    for k, message in zip(error.indices, error.messages, strict=True):
        assert [message] == _raised(lambda: trace.map_item(16000, starts[k], 1)).messages
    # str() names the first twenty and counts the rest.
    lines = str(error).splitlines()
    assert lines[:2] == [f"item 3: {error.messages[0]}", f"item 10: {error.messages[1]}"]
    assert len(lines) == 21 and lines[-1] == "(and 14 more items that cannot be mapped)"


def _load(path):
    return len(velmark.Trace(path))


def _map(starts):
    return velmark.Trace(EXAMPLE).map_items(16000, starts, [1] * len(starts))[0].tolist()


@pytest.mark.parametrize("method", ["fork", "spawn"])
def test_failures_in_a_process_pool_come_back_whole_and_leave_the_pool_working(tmp_path, method):
    missing = tmp_path / "missing.txt"
    context = multiprocessing.get_context(method)
    with concurrent.futures.ProcessPoolExecutor(2, mp_context=context) as pool:
        failed = [pool.submit(_load, missing), pool.submit(_map, [0, 1e9, 2e9])]
        fine = [pool.submit(_load, EXAMPLE), pool.submit(_map, [0])]
        local = [_raised(lambda: _load(missing)), _raised(lambda: _map([0, 1e9, 2e9]))]
        for future, expected in zip(failed, local):
            assert _fields(future.exception()) == _fields(expected)
        assert [future.result() for future in fine] == [600, [1280]]
        assert pool.submit(_load, EXAMPLE).result() == 600
