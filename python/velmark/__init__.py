"""Map audio items through a JBM (jitter-buffer) trace, as the velmark tool does.

    >>> import velmark
    >>> trace = velmark.Trace("examples/trace.txt")
    >>> trace.map_item(16000, 64000, 64000)
    (65600, 64000)

Trace(path) reads and validates a trace; its map_item and map_items give the numbers
velmark and velmark -file write; rewrite() writes an undo_concat_trim file as
velmark -file does; summary() gives what velmark-report --json prints. Every failure
raises a velmark.Error whose `messages` are the lines velmark prints for it.
"""

import json as _json

__all__ = ["Error", "TraceError", "MappingError", "RewriteError", "Trace", "rewrite", "summary"]


class Error(Exception):
    """A failure of velmark: `messages` holds velmark's own lines for it, in order."""

    def __init__(self, messages):
        self.messages = list(messages)
        super().__init__(*self.messages)

    def __str__(self):
        return "\n".join(self.messages)


class TraceError(Error):
    """A trace file that cannot be read or does not validate."""


class MappingError(Error):
    """An item that cannot be mapped; `index` is its position in the items given
    (None for map_item)."""

    def __init__(self, messages, index=None):
        super().__init__(messages)
        self.index = index

    def __str__(self):
        text = "\n".join(self.messages)
        return text if self.index is None else f"item {self.index}: {text}"


class RewriteError(Error):
    """An undo_concat file that cannot be rewritten."""


from ._velmark import Trace, rewrite  # noqa: E402  (the classes above come first)
from ._velmark import summary_json as _summary_json  # noqa: E402

# Shown where users meet them.
Trace.__module__ = rewrite.__module__ = __name__


def summary(trace_path, fs=None, items=None):
    """The summary that velmark-report --json prints for the trace file, as a dict.

    With `items` (an undo_concat file) and `fs` (its rate) each item is mapped too,
    as with --fs and --items. Raises velmark.Error with velmark's messages on failure.
    """
    return _json.loads(_summary_json(trace_path, fs, items))
