"""The exceptions graypak raises of its own; the native module raises them too.

Each pickles with all its fields, so that one raised on a Dask worker (or in
any other process) reaches the caller whole.
"""

from __future__ import annotations

from typing import Any, Optional, Tuple


class Error(Exception):
    """What graypak refuses of a picture or a .lui file (options it does not
    take are plain ValueError and TypeError)."""


class PictureError(Error, ValueError):
    """A picture that cannot be converted: not a kind graypak reads, damaged,
    cut short or too large, or its .lui cannot be stored as asked.

    `reason` is luimake's, as it prints it after the picture's name; `path`
    is the file's, when the picture was given as one, and then starts the
    message as it starts luimake's line.
    """

    def __init__(self, reason: str, path: Optional[str] = None) -> None:
        super().__init__(f"{path}: {reason}" if path is not None else reason)
        self.reason = reason
        self.path = path

    def __reduce__(self) -> Tuple[Any, ...]:
        return (type(self), (self.reason, self.path))


class LuiError(Error, ValueError):
    """A malformed .lui file, refused by the project's decoder (luidec).

    `fault` says what is wrong and `offset` is the byte where it lies; the
    message is both, as luiview says it: "RLE count is not 1 to 126 at byte
    20". `code` is luidec's number for the fault (luidec.h).
    """

    def __init__(self, message: str, fault: str, offset: int, code: int) -> None:
        super().__init__(message)
        self.fault = fault
        self.offset = offset
        self.code = code

    def __reduce__(self) -> Tuple[Any, ...]:
        return (type(self), (str(self), self.fault, self.offset, self.code))
