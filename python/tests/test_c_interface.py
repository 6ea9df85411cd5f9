"""The C interface through ctypes, as MATLAB, Julia and others call it."""

import ctypes
import threading

import pytest

from conftest import BUILD, EXAMPLE, generate_trace, run_tool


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
    lib.velmark_map_items.argtypes = [ctypes.c_void_p, ctypes.c_uint32, ctypes.c_size_t, dp, dp, u64p, u64p]
    lib.velmark_map_items_status.argtypes = [ctypes.c_void_p, ctypes.c_uint32, ctypes.c_size_t, dp, dp, u64p, u64p,
                                             ctypes.POINTER(ctypes.c_int)]
    lib.velmark_trace_size.restype = ctypes.c_size_t
    lib.velmark_trace_size.argtypes = [ctypes.c_void_p]
    lib.velmark_trace_frames.argtypes = [ctypes.c_void_p, ctypes.c_size_t, ctypes.c_size_t,
                                         ctypes.POINTER(ctypes.c_int64), ctypes.POINTER(ctypes.c_int32), dp]
    lib.velmark_rewrite_segments.argtypes = [ctypes.c_void_p, ctypes.c_uint32, ctypes.c_char_p, ctypes.c_char_p]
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
    assert lib.velmark_map_items(trace, 16000, 3, starts, lengths, starts_out, ns_out) == -1
    assert lib.velmark_last_error() == b"item 1: Invalid item start position specified: 62500\n"
    assert list(starts_out)[1:] == [0, 65600] and list(ns_out)[1:] == [0, 64000]
    status = (ctypes.c_int * 3)(-1, -1, -1)
    assert lib.velmark_map_items_status(trace, 16000, 3, starts, lengths, starts_out, ns_out, status) == -1
    assert list(status) == [0, 4, 0]  # VELMARK_OK, VELMARK_ERROR_INVALID_ITEM
    # Item 2 alone: every item mapped.
    tail = ctypes.cast(ctypes.byref(starts, 16), ctypes.POINTER(ctypes.c_double))
    tail_lengths = ctypes.cast(ctypes.byref(lengths, 16), ctypes.POINTER(ctypes.c_double))
    assert lib.velmark_map_items(trace, 16000, 1, tail, tail_lengths, starts_out, ns_out) == 0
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


@pytest.mark.parametrize("unmappable", [False, True])
def test_frames_and_rewrite(lib, tmp_path, rng, unmappable):
    # Past a 32-bit wrap, with frames concealed and receive times unknown.
    text, _ = generate_trace(rng, 300, first_ts=2**32 - 3000, concealed=0.1)
    trace_path = tmp_path / "trace.txt"
    trace_path.write_text(text)
    trace = lib.velmark_trace_open(str(trace_path).encode())
    assert trace
    rows = [line.split(";") for line in text.splitlines()[1:]]
    size = lib.velmark_trace_size(trace)
    assert size == len(rows) == 300
    rtp_ts, rcv_time, play_time = (ctypes.c_int64 * size)(), (ctypes.c_int32 * size)(), (ctypes.c_double * size)()
    assert lib.velmark_trace_frames(trace, 0, size, rtp_ts, rcv_time, play_time) == 0
    unwrapped, offset, last = [], 0, None
    for raw in (int(r[1]) for r in rows):
        if raw != -1:
            if last is not None and raw + offset < last:
                offset += 2**32
            last = raw + offset
        unwrapped.append(-1 if raw == -1 else raw + offset)
    assert offset == 2**32
    assert list(rtp_ts) == unwrapped
    assert list(rcv_time) == [int(r[2]) for r in rows]
    assert list(play_time) == [float(r[3]) for r in rows]
    # A window from the middle, one column wanted.
    part = (ctypes.c_double * 5)()
    assert lib.velmark_trace_frames(trace, size - 5, 5, None, None, part) == 0
    assert list(part) == list(play_time)[-5:]

    fs = 16000
    first = next(t for t in unwrapped if t != -1) / 1000 * fs
    starts = [first + k * 0.5 * fs for k in range(8)]
    lengths = [0.4 * fs] * 8
    if unmappable:
        starts[5] = 1e12
    items = tmp_path / "items.txt"
    items.write_text("".join(f"a b c {s!r} e {m!r} in.raw item{k}.raw\n" for k, (s, m) in enumerate(zip(starts, lengths))))
    status, _, err = run_tool("-file", fs, trace_path, items, tmp_path / "tool.txt")
    assert status == (255 if unmappable else 0)
    ours = tmp_path / "ours.txt"
    assert lib.velmark_rewrite_segments(trace, fs, str(items).encode(), str(ours).encode()) == (-1 if unmappable else 0)
    assert ours.read_bytes() == (tmp_path / "tool.txt").read_bytes()
    assert ours.read_bytes().count(b"\n") == (5 if unmappable else 8)
    if unmappable:
        assert lib.velmark_last_error() == err
    lib.velmark_trace_close(trace)
