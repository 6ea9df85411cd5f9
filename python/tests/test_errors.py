"""The module's exceptions: what they carry, and that they cross process boundaries
(pickle, as multiprocessing and concurrent.futures send them) whole."""

import concurrent.futures
import multiprocessing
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


def test_an_output_that_cannot_be_written_has_its_own_code(tmp_path):
    error = _raised(lambda: velmark.rewrite(16000, velmark.Trace(EXAMPLE), EXAMPLE.parent / "undo_concat.txt",
                                            tmp_path / "missing" / "out.txt"))
    assert error.code == velmark.ErrorCode.CANNOT_WRITE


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
