"""read_segments: an undo_concat file's items as velmark -file reads them."""

import os

import numpy as np
import pytest

import velmark
from conftest import EXAMPLE, run_tool

SEPARATORS = [" ", "\t", "  ", " \t ", "\t\t"]
NUMBERS = ["0", "16000", "48000.5", "1e3", "  7", "12abc", "x", "-0", "+320", "3.5e2", "0016000", ".5"]


def _segment_file(rng, count, *, line_end="\n", short_at=None):
    """Item lines with separators of every kind, numbers as text of every form, extra
    tokens and odd bytes in the copied ones; a short line at `short_at` ends the items."""
    lines, expected = [], []
    for k in range(count):
        if k == short_at:
            lines += [b"a b c 1 e 2 only.raw", b"after the short line: a b c 0 e 1 not read"]
            break
        start = rng.choice(NUMBERS) if k % 4 == 0 else str(rng.randrange(0, 100000) / rng.choice([1, 2, 4]))
        length = rng.choice(NUMBERS) if k % 5 == 0 else str(rng.randrange(1600, 64000))
        first = rng.choice([b"in.raw", b"dir/in\xff.raw", b"\"q\"", b"a\rb"])
        second = b"item%d.raw" % k + rng.choice([b"", b"\xfe", b"#"])
        tokens = [b"a", b"b", b"c", start.strip().encode(), b"e", length.strip().encode(), first, second]
        tokens += [b"extra"] * rng.randrange(0, 3)
        gap = lambda: rng.choice(SEPARATORS).encode()  # noqa: E731
        lines.append(gap() * rng.randrange(0, 2) + gap().join(tokens) + gap() * rng.randrange(0, 2))
        expected.append((k + 1, os.fsdecode(first), os.fsdecode(second)))
    return line_end.encode().join(lines) + line_end.encode(), expected


@pytest.mark.parametrize("line_end", ["\n", "\r\n"])
@pytest.mark.parametrize("count, short_at", [(300, None), (50, 20), (1, 0)])
def test_read_segments_reads_what_velmark_file_reads(tmp_path, rng, line_end, count, short_at):
    text, expected = _segment_file(rng, count, line_end=line_end, short_at=short_at)
    items = tmp_path / "items.txt"
    items.write_bytes(text)
    out = tmp_path / "trim.txt"
    status, _, err = run_tool("-file", 16000, EXAMPLE, items, out)
    assert (status, err) == (0, b"")
    written = [line.split(b" ") for line in out.read_bytes().split(b"\n")[:-1]]

    segments = velmark.read_segments(items)
    assert segments.starts.dtype == segments.lengths.dtype == np.float64
    assert segments.lines.tolist() == [line for line, _, _ in expected]
    assert segments.tokens == [(first, second) for _, first, second in expected]
    # What velmark -file wrote for them: the same tokens, and the same numbers mapped.
    assert len(written) == len(segments.starts)
    assert [(os.fsdecode(w[6]), os.fsdecode(w[7])) for w in written] == segments.tokens
    starts, ns = velmark.Trace(EXAMPLE).map_items(16000, segments.starts, segments.lengths)
    assert [(int(w[3]), int(w[5])) for w in written] == list(zip(starts.tolist(), ns.tolist()))


def test_the_numbers_read_as_velmark_reads_them(tmp_path):
    items = tmp_path / "items.txt"
    items.write_text("".join(f"a b c {number} e {number} x y\n" for number in NUMBERS))
    segments = velmark.read_segments(items)
    read = [0.0, 16000.0, 48000.5, 1000.0, 7.0, 12.0, 0.0, -0.0, 320.0, 350.0, 16000.0, 0.5]
    assert segments.starts.tolist() == segments.lengths.tolist() == read
    assert velmark.read_segments(tmp_path / "items.txt")._fields == ("starts", "lengths", "tokens", "lines")


def test_an_empty_file_has_no_items_and_a_folder_cannot_be_read(tmp_path):
    (tmp_path / "empty.txt").write_bytes(b"")
    segments = velmark.read_segments(tmp_path / "empty.txt")
    assert (segments.starts.size, segments.lengths.size, segments.tokens, segments.lines.size) == (0, 0, [], 0)
    with pytest.raises(velmark.SegmentsError) as raised:
        velmark.read_segments(tmp_path)
    assert raised.value.messages == [f"Failed to read undo_concat input file:{tmp_path}"]
