"""Map audio items through a JBM (jitter-buffer) trace, as the velmark tool does.

    >>> import velmark
    >>> trace = velmark.Trace("examples/trace.txt")
    >>> trace.map_item(16000, 64000, 64000)
    (65600, 64000)

Trace(path) reads and validates a trace, Trace.from_arrays builds one from the
frames' columns; its map_item and map_items give the numbers velmark and velmark
-file write; read_segments() reads an undo_concat file's items as velmark -file
does; rewrite() writes an undo_concat_trim file as velmark -file does; summary()
gives what velmark-report --json prints. Every failure raises a velmark.Error whose
`messages` are the lines velmark prints for it and whose `code` (a velmark.ErrorCode)
says what kind of failure it is. Paths are str, bytes or
os.PathLike, as the file system takes them, and come back as os.fsdecode gives them.
"""

import enum as _enum
import json as _json
from typing import NamedTuple as _NamedTuple

import numpy as _np

from . import _velmark

__all__ = ["Error", "ErrorCode", "TraceError", "MappingError", "RewriteError", "SegmentsError", "RunError", "Segments",
           "Trace", "read_segments", "rewrite", "summary", "run", "__version__"]

__version__ = _velmark.__version__

# The library's own codes, as the C interface's VELMARK_ERROR_... constants number them.
ErrorCode = _enum.IntEnum("ErrorCode", _velmark.error_codes, module=__name__)
ErrorCode.__doc__ = """The kind of a failure (velmark.Error.code): the library's codes, with the
numbers of the C interface's and named after their words ("cannot open": CANNOT_OPEN, 1)."""


class Error(Exception):
    """A failure of velmark: `messages` holds velmark's own lines for it, in order, and
    `code` its kind (a velmark.ErrorCode; None for an error made by hand without one)."""

    def __init__(self, messages, code=None):
        self.messages = list(messages)
        self.code = None if code is None else ErrorCode(code)
        super().__init__(self.messages)

    def __str__(self):
        return "\n".join(self.messages)

    # Rebuilt from its messages and then its fields, whatever the subclass adds: so
    # it crosses process boundaries (multiprocessing, concurrent.futures) whole.
    def __reduce__(self):
        return type(self), (self.messages,), self.__dict__


class TraceError(Error):
    """A trace that cannot be read or does not validate."""


class MappingError(Error):
    """Items that cannot be mapped. From map_items: `indices` lists every such item's
    position in the items given, in order, `messages[k]` being the message of item
    `indices[k]`, and `index` is the first of them. From map_item both are None."""

    # More failed items than this are counted in str(), not listed.
    _SHOWN = 20

    def __init__(self, messages, index=None, indices=None, code=None):
        super().__init__(messages, code)
        self.index = index
        self.indices = list(indices) if indices is not None else (None if index is None else [index])

    def __str__(self):
        if self.indices is None:
            return "\n".join(self.messages)
        lines = [f"item {i}: {m}" for i, m in zip(self.indices[:self._SHOWN], self.messages)]
        if len(self.indices) > self._SHOWN:
            lines.append(f"(and {len(self.indices) - self._SHOWN} more items that cannot be mapped)")
        return "\n".join(lines)


class RewriteError(Error):
    """An undo_concat file that cannot be rewritten."""


class SegmentsError(Error):
    """An undo_concat file that cannot be read."""


class RunError(Error):
    """A conditions file that cannot be run: its faults, each with its line (nothing
    was run), or an experiment folder that cannot be written."""


class Segments(_NamedTuple):
    """The items of an undo_concat file, as velmark -file reads them: each item
    line's start and length in samples (tokens 4 and 6, float64 arrays), the two
    tokens copied into its astrip line (7 and 8, as os.fsdecode gives them) and its
    line number (from 1, uint64)."""

    starts: _np.ndarray
    lengths: _np.ndarray
    tokens: list
    lines: _np.ndarray


Trace, rewrite = _velmark.Trace, _velmark.rewrite

# Shown where users meet them.
Trace.__module__ = rewrite.__module__ = __name__


def read_segments(path):
    """The items of the undo_concat file at `path`, as velmark -file reads them: up to
    its first line of fewer than eight tokens. Returns a velmark.Segments, whose
    starts and lengths go straight to Trace.map_items. Raises velmark.SegmentsError
    with velmark's message when the file cannot be read."""
    return Segments(*_velmark.read_segments(path))


def summary(trace_path, fs=None, items=None):
    """The summary that velmark-report --json prints for the trace file, as a dict.

    `trace_path` is the trace file's path, read once here, or a velmark.Trace, which
    is not read again (a Trace from arrays has no file, so "trace" is "" and the
    findings about a file's lines cannot arise). With `items` (an undo_concat file)
    and `fs` (its rate) each item is mapped too, as with --fs and --items. Integers
    come as int, measures as float, and null as None; names, tokens and messages as
    os.fsdecode gives them. Raises velmark.Error with velmark's messages on failure.
    """
    return _velmark.summary(trace_path, fs, items)


def run(conditions, into=".", jobs=None, *, force=False, shard=None, limits=None, fail_on=()):
    """Runs every condition of the conditions file as velmark-run does, and returns
    the experiment's summary (summary.json) as a dict.

    `into` is the experiment's folder, `jobs` the conditions run at a time (None: one
    per core), `force` redoes the conditions that are up to date, `shard` (k, n) runs
    the k-th of n parts and writes no page, `limits` ({"delay-p99-ms": 150, ...}) and
    `fail_on` (["trace-delay", ...]) are the check's. A condition that fails is in
    the summary with verdict "failed" and its messages; a conditions file with faults,
    or anything in `into` that velmark-run did not write where a result would go,
    raises velmark.RunError with every fault, and nothing is run. Ctrl-C stops the
    run as velmark-run stops, then raises KeyboardInterrupt. The conditions' paths are taken from
    the conditions file's folder, on threads of the run's own: the working directory
    of the interpreter and of its other threads stays as it is.
    """
    summary, messages, _ = _velmark.run_json(conditions, into, jobs, force, shard, dict(limits or {}), list(fail_on))
    if not summary:
        raise RunError(messages, code=ErrorCode.INVALID_ARGUMENT)
    return _json.loads(summary)
