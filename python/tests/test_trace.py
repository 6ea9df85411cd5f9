"""Trace: loading, its messages on failure, its arrays, threads and memory."""

import gc
import os
import pydoc
import threading

import numpy as np
import pytest

import velmark
from conftest import EXAMPLE, generate_trace, run_tool


def test_the_example_maps_as_velmark_prints_it():
    trace = velmark.Trace(str(EXAMPLE))
    assert trace.map_item(16000, 64000, 64000) == (65600, 64000)
    status, out, err = run_tool(16000, 64000, 64000, EXAMPLE)
    assert (status, out, err) == (0, b"-start 65600 -n 64000\n", b"")
    assert velmark.Trace(EXAMPLE).path == str(EXAMPLE)  # os.PathLike too
    assert repr(trace) == f"<velmark.Trace {str(EXAMPLE)!r}, 600 frames>"


BAD_TRACES = {
    "too_few": "# two\n0;0;0;10;0\n1;20;0;30;0\n",
    "play_back": "0;0;0;10;0\n1;20;0;30;0\n2;40;0;20;0\n",
    "received_late": "0;0;0;10;0\n1;20;0;30;0\n2;40;41;40;0\n",
    "ts_back": "0;1000;0;10;0\n1;2000;0;30;0\n2;1500;0;40;0\n",
    "duplicate": "0;500;0;10;0\n1;500;0;30;0\n2;600;0;40;0\n",
    "negative_ts": "0;0;0;10;0\n1;-2;0;30;0\n2;60;0;40;0\n",
    "negative_play": "0;0;0;-0.5;0\n1;20;0;30;0\n2;40;0;40;0\n",
}


@pytest.mark.parametrize("name", [*BAD_TRACES, "missing"])
def test_trace_error_carries_what_velmark_writes(tmp_path, name):
    path = tmp_path / f"{name}.txt"
    if name != "missing":
        path.write_text(BAD_TRACES[name])
    with pytest.raises(velmark.TraceError) as raised:
        velmark.Trace(str(path))
    status, out, err = run_tool(16000, 0, 100, path)
    assert status == 255 and out == b""
    assert "".join(line + "\n" for line in raised.value.messages).encode() == err
    assert str(raised.value) == err.decode().rstrip("\n")


def test_arrays_are_read_only_views_of_the_frames(tmp_path, rng):
    text, _ = generate_trace(rng, 3000, first_ts=2**32 - 30000)
    path = tmp_path / "t.txt"
    path.write_text(text)
    trace = velmark.Trace(path)
    rows = [line.split(";") for line in text.splitlines()[1:]]
    assert len(trace) == len(rows) == 3000
    assert trace.wraps == 1
    for name, dtype in (("rtp_ts", np.int64), ("rcv_time", np.int32), ("play_time", np.float64)):
        array = getattr(trace, name)
        assert array.dtype == dtype and array.shape == (3000,)
        assert not array.flags.writeable
        with pytest.raises(ValueError):
            array[0] = 1
        with pytest.raises(ValueError):
            array.setflags(write=True)
        # No copy: every access is a view of the same memory.
        assert getattr(trace, name).ctypes.data == array.ctypes.data
    np.testing.assert_array_equal(trace.rcv_time, [int(r[2]) for r in rows])
    np.testing.assert_array_equal(trace.play_time, [float(r[3]) for r in rows])
    raw = np.array([int(r[1]) for r in rows], dtype=np.int64)
    timestamped = raw != -1
    np.testing.assert_array_equal(trace.rtp_ts[~timestamped], -1)
    assert np.all(np.diff(trace.rtp_ts[timestamped]) > 0)
    np.testing.assert_array_equal(trace.rtp_ts[timestamped] % 2**32, raw[timestamped])
    # The arrays keep the trace alive.
    times = trace.play_time
    del trace
    gc.collect()
    assert times[-1] == float(rows[-1][3])


def test_other_threads_run_while_a_trace_loads(tmp_path, rng):
    # The load reads a FIFO that this thread writes: were the lock held while it
    # loads, this thread could not go on writing (and the test would hang there).
    text, _ = generate_trace(rng, 20000)
    fifo = tmp_path / "trace.fifo"
    os.mkfifo(fifo)
    loaded = []
    loader = threading.Thread(target=lambda: loaded.append(len(velmark.Trace(fifo))))
    loader.start()
    half = len(text) // 2
    with open(fifo, "w") as out:  # open returns once the loader has opened the FIFO
        out.write(text[:half])
        out.flush()
        # Half the trace written, the load waits for the rest: it is under way.
        assert loader.is_alive()
        out.write(text[half:])
    loader.join()
    assert loaded == [20000]


def _resident_kib():
    with open("/proc/self/statm") as statm:
        return int(statm.read().split()[1]) * os.sysconf("SC_PAGE_SIZE") // 1024


def test_memory_does_not_grow_over_ten_thousand_loads(tmp_path):
    bad = tmp_path / "bad.txt"
    bad.write_text(BAD_TRACES["play_back"])
    for _ in range(500):
        velmark.Trace(EXAMPLE).rtp_ts
    gc.collect()
    before = _resident_kib()
    for k in range(10000):
        if k % 10 == 0:
            with pytest.raises(velmark.TraceError):
                velmark.Trace(bad)
        else:
            trace = velmark.Trace(EXAMPLE)
            assert trace.play_time[0] == 80.0
    gc.collect()
    assert _resident_kib() - before < 4096


def test_help_tells_how_to_use_it():
    text = pydoc.render_doc(velmark)
    for words in ("map_items", "TraceError", "velmark -file", "read-only"):
        assert words in text


def _columns(text):
    """The raw columns of a trace file's data lines (as the reader takes them)."""
    rows = [line.split(";") for line in text.splitlines() if not line.startswith("#")]
    return ([int(r[1]) for r in rows], [int(r[2]) for r in rows], [float(r[3]) for r in rows])


@pytest.mark.parametrize("first_ts", [0, 2**32 - 30000])
def test_a_trace_from_arrays_is_the_files_trace(tmp_path, rng, first_ts):
    text, _ = generate_trace(rng, 3000, first_ts=first_ts)
    path = tmp_path / "t.txt"
    path.write_text(text)
    from_file = velmark.Trace(path)
    rtp_ts, rcv_time, play_time = _columns(text)
    # Lists; arrays of other integer types; views with strides.
    for given in ((rtp_ts, rcv_time, play_time),
                  (np.array(rtp_ts, dtype=np.int64), np.array(rcv_time, dtype=np.int64), np.array(play_time)),
                  tuple(np.repeat(np.array(c), 2)[::2] for c in (rtp_ts, rcv_time, play_time))):
        trace = velmark.Trace.from_arrays(*given)
        assert len(trace) == len(from_file) and trace.wraps == from_file.wraps
        for name in ("rtp_ts", "rcv_time", "play_time"):
            np.testing.assert_array_equal(getattr(trace, name), getattr(from_file, name))
            assert getattr(trace, name).dtype == getattr(from_file, name).dtype
    trace = velmark.Trace.from_arrays(rtp_ts, rcv_time, play_time)
    assert trace.path is None and repr(trace) == "<velmark.Trace from arrays, 3000 frames>"
    starts = np.linspace(0, rtp_ts[-1] % 2**32 * 16 + first_ts % 2**32 * 16, 50)
    assert [a.tolist() for a in trace.map_items(16000, starts, np.full(50, 8000.0), errors="mask")] == \
        [a.tolist() for a in from_file.map_items(16000, starts, np.full(50, 8000.0), errors="mask")]


@pytest.mark.parametrize("name", [*BAD_TRACES, "empty", "infinite_play"])
def test_bad_arrays_give_the_files_messages_with_entry_numbers(tmp_path, name):
    text = {"empty": "", "infinite_play": "0;0;0;10;0\n1;20;0;1e999;0\n2;40;0;30;0\n", **BAD_TRACES}[name]
    # Without comment lines entry k is line k, so the file's messages are the arrays'.
    text = "".join(line + "\n" for line in text.splitlines() if not line.startswith("#"))
    path = tmp_path / "t.txt"
    path.write_text(text)
    with pytest.raises(velmark.TraceError) as from_file:
        velmark.Trace(path)
    with pytest.raises(velmark.TraceError) as from_arrays:
        velmark.Trace.from_arrays(*_columns(text))
    # The file's messages but the last, which names the file.
    assert from_file.value.messages[-1].endswith(f"jbmTraceFile: {path}")
    assert from_arrays.value.messages == from_file.value.messages[:-1]


def test_arrays_that_no_file_could_hold_are_refused():
    for rtp_ts, rcv_time, play_time, words in (
            ([0, 20, 40], [0, 0], [10.0, 30.0, 50.0], "of one length"),
            ([0, 20, 40], [0, 0, 0], [10.0, float("nan"), 50.0], r"play_time\[1\] is NaN"),
            (np.array([0, 20, 2**63], dtype=np.uint64), [0, 0, 0], [10.0, 30.0, 50.0],
             "rtp_ts holds 9223372036854775808"),
            ([0, 20, 40], [0, 2**31, 0], [10.0, 30.0, 50.0], "rcv_time holds 2147483648"),
            ([0, 20, 40], [0, -2**31 - 1, 0], [10.0, 30.0, 50.0], "rcv_time holds -2147483649")):
        with pytest.raises(ValueError, match=words):
            velmark.Trace.from_arrays(rtp_ts, rcv_time, play_time)
    # The limits themselves are values a file can hold.
    assert len(velmark.Trace.from_arrays([-1, -1, 2**62], [-2**31, -1, 2**31 - 1], [0.0, 1.0, 2.0**31])) == 3
