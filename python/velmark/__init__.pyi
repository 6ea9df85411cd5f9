import enum
import os
from typing import Any, Literal, NamedTuple, Sequence, SupportsIndex, overload

import numpy as np
import numpy.typing as npt

_Path = str | bytes | os.PathLike[str] | os.PathLike[bytes]
# Anything with __index__ but a bool; a bool is refused at run time.
_Rate = SupportsIndex
# int, float or any numbers.Real but a bool.
_Real = float | SupportsIndex
# Arrays (or sequences) of integers or floats: not bool, complex, strings or objects;
# a masked array only without masked elements.
_Reals = npt.ArrayLike
_Integers = npt.ArrayLike

__version__: str

class ErrorCode(enum.IntEnum):
    NONE = 0
    CANNOT_OPEN = 1
    READ_ERROR = 2
    INVALID_TRACE = 3
    INVALID_ITEM = 4
    OUT_OF_MEMORY = 5
    CANNOT_WRITE = 6
    INVALID_ARGUMENT = 7

class Error(Exception):
    messages: list[str]
    code: ErrorCode | None
    def __init__(self, messages: list[str], code: int | None = ...) -> None: ...

class TraceError(Error): ...

class MappingError(Error):
    index: int | None
    indices: list[int] | None
    def __init__(
        self, messages: list[str], index: int | None = ..., indices: list[int] | None = ..., code: int | None = ...
    ) -> None: ...

class RewriteError(Error): ...
class SegmentsError(Error): ...
class RunError(Error): ...

class Segments(NamedTuple):
    starts: npt.NDArray[np.float64]
    lengths: npt.NDArray[np.float64]
    tokens: list[tuple[str, str]]
    lines: npt.NDArray[np.uint64]

class Trace:
    def __init__(self, path: _Path) -> None: ...
    @staticmethod
    def from_arrays(rtp_ts: _Integers, rcv_time: _Integers, play_time: _Reals) -> Trace: ...
    def __len__(self) -> int: ...
    @property
    def path(self) -> str | None: ...
    @property
    def wraps(self) -> int: ...
    @property
    def rtp_ts(self) -> npt.NDArray[np.int64]: ...
    @property
    def rcv_time(self) -> npt.NDArray[np.int32]: ...
    @property
    def play_time(self) -> npt.NDArray[np.float64]: ...
    def map_item(self, fs: _Rate, start: _Real, length: _Real) -> tuple[int, int]: ...
    @overload
    def map_items(
        self, fs: _Rate, starts: _Reals, lengths: _Reals, errors: Literal["raise"] = ...
    ) -> tuple[npt.NDArray[np.uint64], npt.NDArray[np.uint64]]: ...
    @overload
    def map_items(
        self, fs: _Rate, starts: _Reals, lengths: _Reals, errors: Literal["mask"]
    ) -> tuple[npt.NDArray[np.uint64], npt.NDArray[np.uint64], npt.NDArray[np.bool_]]: ...

def read_segments(path: _Path) -> Segments: ...
def rewrite(fs: _Rate, trace: Trace, undo_concat: _Path, out: _Path) -> None: ...
def summary(trace_path: _Path | Trace, fs: _Rate | None = ..., items: _Path | None = ...) -> dict[str, Any]: ...
def run(
    conditions: _Path,
    into: _Path = ...,
    jobs: int | None = ...,
    *,
    force: bool = ...,
    shard: tuple[int, int] | None = ...,
    limits: dict[str, float] | None = ...,
    fail_on: Sequence[str] = ...,
) -> dict[str, Any]: ...
