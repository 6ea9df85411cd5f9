"""map_items against velmark -file, map_item, rewrite and summary."""

import json

import numpy as np
import pytest

import velmark
from conftest import EXAMPLE, generate_trace, run_tool


def _items_file(path, starts, lengths):
    path.write_text("".join(f"a b c {s!r} e {m!r} in.raw item{k}.raw\n" for k, (s, m) in enumerate(zip(starts, lengths))))


def _tool_lines(path):
    return [tuple(int(v) for v in line.split()[3:6:2]) for line in path.read_text().splitlines()]


SHAPES = {
    "steady": dict(frames=3000, concealed=0.0),
    "jittered": dict(frames=4000, concealed=0.08),
    "wrapping": dict(frames=4000, first_ts=2**32 - 40000),
    "short": dict(frames=3),
}


@pytest.mark.parametrize("shape", SHAPES)
@pytest.mark.parametrize("fs", [8000, 16000, 48000])
def test_map_items_gives_what_velmark_file_writes(tmp_path, rng, shape, fs):
    text, _ = generate_trace(rng, **SHAPES[shape])
    trace_path = tmp_path / "trace.txt"
    trace_path.write_text(text)
    trace = velmark.Trace(trace_path)
    first_ts = int(trace.rtp_ts[trace.rtp_ts != -1][0])
    span = int(trace.rtp_ts.max()) / 1000 * fs
    count = 400
    # Starts from the first frame up to the last, whole and fractional, unordered, some
    # repeated; lengths from 0.1 s (shorter ones may end before they start where the
    # play-out speeds up, which velmark refuses) past the trace's end.
    low = int(first_ts / 1000 * fs)
    starts = [float(rng.randrange(low, int(span))) if k % 3 else rng.randrange(low * 2, int(span) * 2) / 2
              for k in range(count)]
    starts[5] = starts[6] = first_ts / 1000 * fs
    shortest = fs // 10
    lengths = [float(rng.randrange(shortest, max(int(span) // 4, shortest + 1))) for _ in range(count)]
    lengths[7] = span * 3
    items = tmp_path / "items.txt"
    _items_file(items, starts, lengths)
    out = tmp_path / "trim.txt"
    status, _, err = run_tool("-file", fs, trace_path, items, out)
    assert (status, err) == (0, b"")
    mapped_starts, ns = trace.map_items(fs, np.array(starts), np.array(lengths))
    assert mapped_starts.dtype == np.uint64 and ns.dtype == np.uint64
    assert list(zip(mapped_starts.tolist(), ns.tolist())) == _tool_lines(out)
    assert [trace.map_item(fs, s, m) for s, m in zip(starts[:20], lengths[:20])] == _tool_lines(out)[:20]
    # rewrite() writes the same file.
    again = tmp_path / "again.txt"
    velmark.rewrite(fs, trace, items, again)
    assert again.read_bytes() == out.read_bytes()


def test_an_item_that_cannot_be_mapped(tmp_path):
    trace = velmark.Trace(EXAMPLE)
    starts = np.array([0.0, 1e9, 16000.0, 2e9])
    lengths = np.array([100.0, 1.0, 100.0, 1.0])
    with pytest.raises(velmark.MappingError) as raised:
        trace.map_items(16000, starts, lengths)
    assert (raised.value.index, raised.value.indices) == (1, [1, 3])
    assert raised.value.messages == ["Invalid item start position specified: 62500",
                                     "Invalid item start position specified: 125000"]
    assert str(raised.value) == ("item 1: Invalid item start position specified: 62500\n"
                                 "item 3: Invalid item start position specified: 125000")
    mapped_starts, ns, mapped = trace.map_items(16000, starts, lengths, errors="mask")
    assert mapped.tolist() == [True, False, True, False]
    assert mapped_starts[1] == ns[1] == 0
    assert (int(mapped_starts[2]), int(ns[2])) == trace.map_item(16000, 16000, 100)
    with pytest.raises(velmark.MappingError) as single:
        trace.map_item(16000, 1e9, 1)
    assert single.value.index is None and single.value.indices is None
    assert single.value.messages == raised.value.messages[:1]
    # Lists, integer arrays and empty inputs are taken; mismatched ones are not.
    assert [a.tolist() for a in trace.map_items(16000, [64000], np.array([64000], dtype=np.int32))] == [[65600], [64000]]
    assert [a.size for a in trace.map_items(16000, [], [])] == [0, 0]
    for bad in (dict(starts=[1.0, 2.0], lengths=[1.0]), dict(starts=[[1.0]], lengths=[[1.0]])):
        with pytest.raises(ValueError):
            trace.map_items(16000, **bad)
    with pytest.raises(ValueError):
        trace.map_items(16000, [1.0], [1.0], errors="ignore")


def test_rewrite_fails_with_velmark_files_messages(tmp_path):
    trace = velmark.Trace(EXAMPLE)
    items = tmp_path / "items.txt"
    items.write_text("a b c 0 e 16000 x y\na b c 1e9 e 1 x y\n")
    with pytest.raises(velmark.RewriteError) as raised:
        velmark.rewrite(16000, trace, items, tmp_path / "out.txt")
    status, _, err = run_tool("-file", 16000, EXAMPLE, items, tmp_path / "tool.txt")
    assert status == 255
    assert "".join(m + "\n" for m in raised.value.messages).encode() == err
    assert (tmp_path / "out.txt").read_bytes() == (tmp_path / "tool.txt").read_bytes()


def test_summary_is_what_velmark_report_prints(tmp_path):
    items = SOURCE_ITEMS = EXAMPLE.parent / "undo_concat.txt"
    for args, kwargs in (([EXAMPLE], {}), (["--fs", 16000, "--items", SOURCE_ITEMS, EXAMPLE], dict(fs=16000, items=items))):
        status, out, _ = run_tool("--json", *args, program="velmark-report")
        assert status == 0
        assert velmark.summary(EXAMPLE, **kwargs) == json.loads(out)
    with pytest.raises(ValueError):
        velmark.summary(EXAMPLE, items=items)
    with pytest.raises(velmark.Error) as raised:
        velmark.summary(tmp_path / "none.txt")
    assert raised.value.messages[-1] == f"Failed to parse jbmTraceFile: {tmp_path / 'none.txt'}"


@pytest.mark.parametrize("text", ["", "root:x:0:0:root:/root:/bin/bash\n"], ids=["empty", "not a segmentation file"])
def test_summary_warns_of_a_segmentation_file_without_items(tmp_path, text):
    """velmark maps nothing from such a file and succeeds: the summary says so."""
    items = tmp_path / "items.txt"
    items.write_text(text)
    summary = velmark.summary(EXAMPLE, fs=16000, items=items)
    assert summary["verdict"] == "warnings"
    assert summary["items"] == []
    assert [(f["id"], f["severity"], f["line"], f["item"]) for f in summary["findings"]] == [
        ("segmentation-no-items", "warning", None, None)]
    _, out, _ = run_tool("--json", "--fs", 16000, "--items", items, EXAMPLE, program="velmark-report")
    assert summary == json.loads(out)
    healthy = velmark.summary(EXAMPLE, fs=16000, items=EXAMPLE.parent / "undo_concat.txt")
    assert healthy["verdict"] == "ok" and healthy["findings"] == []


@pytest.mark.parametrize("tail", ["", "\n7;9000;9050;9100;0\n", "9999;1"], ids=["whole", "data after the end", "cut short"])
def test_summary_of_a_trace_read_once_is_that_of_its_file(tmp_path, rng, tail):
    """A velmark.Trace is summarized without a second read, findings about its
    file's lines included, with the values and types of each field alike."""
    path = tmp_path / "trace.txt"
    path.write_text(generate_trace(rng, 4000, concealed=0.03)[0] + tail)
    items = tmp_path / "items.txt"
    _items_file(items, [0.0, 16000.0, 1e9], [16000.0, 8000.0, 100.0])
    for args, kwargs in (([path], {}), (["--fs", 16000, "--items", items, path], dict(fs=16000, items=items))):
        _, out, _ = run_tool("--json", *args, program="velmark-report")
        document = json.loads(out)
        from_file = velmark.summary(path, **kwargs)
        from_trace = velmark.summary(velmark.Trace(path), **kwargs)
        assert from_file == document
        assert from_trace == document
        assert [type(v) for v in from_trace.values()] == [type(v) for v in from_file.values()]
        assert list(from_trace) == list(document)
    # The generated receive times follow play-out, which runs slower than the timestamps:
    # a drift of the clocks, as the note says.
    assert [f["id"] for f in document["findings"] if f["item"] is None] == {
        "": [], "\n7;9000;9050;9100;0\n": ["trace-data-after-end"], "9999;1": ["trace-last-line-cut"]}[tail] + [
        "trace-clock-drift"]
    arrays = velmark.Trace.from_arrays([0, 20, 40, 60], [10, 30, 50, 70], [60.0, 80.0, 100.0, 120.0])
    assert velmark.summary(arrays)["trace"] == "" and velmark.summary(arrays)["delay_ms"]["p50"] == 50.0
