"""What the module refuses: an uninitialised Trace, bools for numbers, arrays that
are not of real numbers, masked arrays with masked elements."""

import fractions

import numpy as np
import pytest

import velmark
from conftest import EXAMPLE

# Every use of a trace, as a call on the object.
USES = {
    "len": len,
    "repr": repr,
    "path": lambda t: t.path,
    "wraps": lambda t: t.wraps,
    "rtp_ts": lambda t: t.rtp_ts,
    "rcv_time": lambda t: t.rcv_time,
    "play_time": lambda t: t.play_time,
    "map_item": lambda t: t.map_item(16000, 0, 100),
    "map_items": lambda t: t.map_items(16000, [0.0], [100.0]),
    "rewrite": lambda t: velmark.rewrite(16000, t, EXAMPLE.parent / "undo_concat.txt", "out.txt"),
}


@pytest.mark.parametrize("use", USES)
def test_an_uninitialised_trace_raises_on_every_use(tmp_path, monkeypatch, use):
    monkeypatch.chdir(tmp_path)
    trace = velmark.Trace.__new__(velmark.Trace)
    with pytest.raises(ValueError, match="uninitialized velmark.Trace"):
        USES[use](trace)
    assert not (tmp_path / "out.txt").exists()


@pytest.mark.parametrize("use", USES)
def test_what_is_no_trace_is_refused(use):
    if use in ("len", "repr"):
        call = getattr(velmark.Trace, f"__{use}__")
    elif use == "map_item":
        call = lambda t: velmark.Trace.map_item(t, 16000, 0, 100)  # noqa: E731
    elif use == "map_items":
        call = lambda t: velmark.Trace.map_items(t, 16000, [0.0], [100.0])  # noqa: E731
    elif use == "rewrite":
        call = USES[use]
    else:
        call = getattr(velmark.Trace, use).fget
    with pytest.raises(TypeError):
        call(object())


@pytest.fixture(scope="module")
def trace():
    return velmark.Trace(EXAMPLE)


NOT_RATES = [True, False, np.True_, 16000.0, np.float64(16000), "16000", b"16000", None, 16000j, [16000]]


@pytest.mark.parametrize("fs", NOT_RATES, ids=repr)
def test_a_rate_is_an_integer_not_a_bool(trace, tmp_path, fs):
    calls = [lambda: trace.map_item(fs, 0, 100), lambda: trace.map_items(fs, [0], [100]),
             lambda: velmark.rewrite(fs, trace, EXAMPLE.parent / "undo_concat.txt", tmp_path / "out.txt")]
    if fs is not None:  # None is summary's "no rate"
        calls.append(lambda: velmark.summary(EXAMPLE, fs, EXAMPLE.parent / "undo_concat.txt"))
    for call in calls:
        with pytest.raises(TypeError, match="fs must be an integer"):
            call()
    assert not (tmp_path / "out.txt").exists()


@pytest.mark.parametrize("fs", [-1, 2**32, 2**70, np.int64(-5)], ids=repr)
def test_a_rate_beyond_32_bits_is_refused(trace, fs):
    with pytest.raises(ValueError, match="fs must be from 0 to 4294967295"):
        trace.map_item(fs, 0, 100)


def test_integers_of_any_kind_are_rates(trace):
    expected = trace.map_item(16000, 64000, 64000)
    for fs in (np.int64(16000), np.uint32(16000), np.int16(16000)):
        assert trace.map_item(fs, 64000, 64000) == expected


NOT_REALS = [True, np.bool_(False), "64000", b"1", 1j, np.complex128(64000), None, [64000], object()]


@pytest.mark.parametrize("value", NOT_REALS, ids=repr)
def test_a_position_is_a_real_number_not_a_bool(trace, value):
    for call in (lambda: trace.map_item(16000, value, 64000), lambda: trace.map_item(16000, 64000, value)):
        with pytest.raises(TypeError, match="must be a real number"):
            call()


def test_real_numbers_of_any_kind_are_positions(trace):
    expected = trace.map_item(16000, 64000.5, 64000)
    for start in (np.float32(64000.5), fractions.Fraction(128001, 2), np.longdouble(64000.5)):
        assert trace.map_item(16000, start, np.int32(64000)) == expected


# Arrays whose elements are no real numbers, and the TypeError's words for the dtype.
NOT_REAL_ARRAYS = {
    "bool": np.array([True, False]),
    "bool_list": [True, False],
    "str": np.array(["0", "64000"]),
    "str_list": ["0", "64000"],
    "bytes": np.array([b"0", b"1"]),
    "complex": np.array([0, 64000 + 1j]),
    "complex_real_valued": np.array([0, 64000], dtype=complex),
    "object": np.array([0, None], dtype=object),
    "mixed_list": [0, "1"],
    "datetime": np.array(["2026-12-25", "2026-12-26"], dtype="datetime64[D]"),
    "timedelta": np.array([0, 1], dtype="timedelta64[s]"),
}


@pytest.mark.parametrize("name", NOT_REAL_ARRAYS)
def test_an_array_not_of_real_numbers_is_refused(trace, name):
    values = NOT_REAL_ARRAYS[name]
    reals = np.zeros(len(values)) + 100
    calls = [lambda: trace.map_items(16000, values, reals), lambda: trace.map_items(16000, reals, values),
             lambda: velmark.Trace.from_arrays([0, 20], [0, 0], values)]
    for call in calls:
        with pytest.raises(TypeError, match="must hold real numbers"):
            call()


@pytest.mark.parametrize("name", [*NOT_REAL_ARRAYS, "float", "float_list"])
def test_a_timestamp_or_receive_time_is_an_integer(name):
    values = NOT_REAL_ARRAYS.get(name, np.array([0.0, 20.0, 40.0]) if name == "float" else [0, 20.5, 40])
    n = len(values)
    for call in (lambda: velmark.Trace.from_arrays(values, [0] * n, [10.0 * k for k in range(n)]),
                 lambda: velmark.Trace.from_arrays(range(n), values, [10.0 * k for k in range(n)])):
        with pytest.raises(TypeError, match="must hold integers"):
            call()


def test_a_masked_array_is_taken_only_without_masked_elements(trace):
    starts, lengths = [0.0, 64000.0, 128000.0], [64000.0] * 3
    expected = [a.tolist() for a in trace.map_items(16000, starts, lengths)]
    for unmasked in (np.ma.array(starts), np.ma.array(starts, mask=[False] * 3), np.ma.masked_invalid(starts)):
        assert [a.tolist() for a in trace.map_items(16000, unmasked, lengths)] == expected
        assert [a.tolist() for a in trace.map_items(16000, starts, np.ma.array(lengths))] == expected
    for masked in (np.ma.array(starts, mask=[False, True, False]), np.ma.masked_invalid([0.0, np.nan, 1.0])):
        with pytest.raises(ValueError, match="starts has masked elements .the first at 1."):
            trace.map_items(16000, masked, lengths)
        with pytest.raises(ValueError, match="lengths has masked elements"):
            trace.map_items(16000, lengths, masked)
        with pytest.raises(ValueError, match="rtp_ts has masked elements"):
            velmark.Trace.from_arrays(np.ma.array([0, 20, 40], mask=masked.mask), [0] * 3, [10.0, 30.0, 50.0])


def test_arrays_of_other_shapes_are_refused(trace):
    for starts, lengths in (([[0.0]], [[1.0]]), (5.0, 1.0), ([1.0, 2.0], [1.0])):
        with pytest.raises(ValueError):
            trace.map_items(16000, starts, lengths)
