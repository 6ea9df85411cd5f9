"""The C interface through ctypes, as MATLAB, Julia and others call it."""

import ctypes
import threading

import pytest

from conftest import BUILD, EXAMPLE


@pytest.fixture(scope="module")
def lib():
    lib = ctypes.CDLL(str(BUILD / "libvelmark.so.1"))
    lib.velmark_trace_open.restype = ctypes.c_void_p
    lib.velmark_trace_open.argtypes = [ctypes.c_char_p]
    lib.velmark_trace_close.argtypes = [ctypes.c_void_p]
    lib.velmark_last_error.restype = ctypes.c_char_p
    u64p = ctypes.POINTER(ctypes.c_uint64)
    dp = ctypes.POINTER(ctypes.c_double)
    lib.velmark_map_item.argtypes = [ctypes.c_void_p, ctypes.c_uint32, ctypes.c_double, ctypes.c_double, u64p, u64p]
    lib.velmark_map_items.argtypes = [ctypes.c_void_p, ctypes.c_uint32, ctypes.c_size_t, dp, dp, u64p, u64p,
                                      ctypes.POINTER(ctypes.c_int)]
    return lib


def test_maps_the_example(lib):
    trace = lib.velmark_trace_open(str(EXAMPLE).encode())
    assert trace
    start, n = ctypes.c_uint64(), ctypes.c_uint64()
    assert lib.velmark_map_item(trace, 16000, 64000.0, 64000.0, ctypes.byref(start), ctypes.byref(n)) == 0
    assert (start.value, n.value) == (65600, 64000)
    assert lib.velmark_map_item(trace, 16000, 1e9, 1.0, ctypes.byref(start), ctypes.byref(n)) == -1
    assert lib.velmark_last_error() == b"Invalid item start position specified: 62500\n"
    assert (start.value, n.value) == (65600, 64000)  # left alone

    starts = (ctypes.c_double * 3)(0.0, 1e9, 64000.0)
    lengths = (ctypes.c_double * 3)(100.0, 1.0, 64000.0)
    starts_out, ns_out = (ctypes.c_uint64 * 3)(), (ctypes.c_uint64 * 3)()
    assert lib.velmark_map_items(trace, 16000, 3, starts, lengths, starts_out, ns_out, None) == -1
    assert lib.velmark_last_error() == b"item 1: Invalid item start position specified: 62500\n"
    assert list(starts_out)[1:] == [0, 65600] and list(ns_out)[1:] == [0, 64000]
    # Item 2 alone: every item mapped.
    tail = ctypes.cast(ctypes.byref(starts, 16), ctypes.POINTER(ctypes.c_double))
    tail_lengths = ctypes.cast(ctypes.byref(lengths, 16), ctypes.POINTER(ctypes.c_double))
    assert lib.velmark_map_items(trace, 16000, 1, tail, tail_lengths, starts_out, ns_out, None) == 0
    assert (starts_out[0], ns_out[0]) == (65600, 64000)
    lib.velmark_trace_close(trace)
    lib.velmark_trace_close(None)


def test_a_trace_that_fails_leaves_its_messages(lib, tmp_path):
    missing = str(tmp_path / "missing.txt")
    assert not lib.velmark_trace_open(missing.encode())
    assert lib.velmark_last_error() == (f"Failed to open jbmTraceFile: {missing}\n"
                                        f"Failed to parse jbmTraceFile: {missing}\n").encode()
    assert not lib.velmark_trace_open(None)


def test_each_thread_keeps_its_own_last_error(lib, tmp_path):
    trace = lib.velmark_trace_open(str(EXAMPLE).encode())
    start, n = ctypes.c_uint64(), ctypes.c_uint64()
    assert lib.velmark_map_item(trace, 16000, 1e9, 1.0, ctypes.byref(start), ctypes.byref(n)) == -1
    seen = []

    def other():
        seen.append(lib.velmark_last_error())
        lib.velmark_trace_open(str(tmp_path / "none").encode())
        seen.append(lib.velmark_last_error())

    worker = threading.Thread(target=other)
    worker.start()
    worker.join()
    assert seen[0] == b""
    assert seen[1].startswith(b"Failed to open jbmTraceFile: ")
    assert lib.velmark_last_error() == b"Invalid item start position specified: 62500\n"
    lib.velmark_trace_close(trace)
