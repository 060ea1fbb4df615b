# The native module's calls, for type checkers; graypak/__init__.py is the
# API built on them.
from typing import Dict, List, Optional, Tuple, Union

import numpy as np

_Buffer = Union[bytes, bytearray, memoryview, np.ndarray]

__version__: str
max_bytes: int
max_panels_file_bytes: int

class Settings:
    """luimake's settings for a conversion, checked: made by settings()."""

def settings(
    *,
    size: Optional[Tuple[int, int]] = None,
    fit: Optional[str] = None,
    gravity: Optional[str] = None,
    resize: Optional[str] = None,
    enlarge: bool = True,
    rotate: int = 0,
    background: Optional[str] = None,
    gray: Optional[str] = None,
    normalize: bool = False,
    gamma: Optional[float] = None,
    contrast: Optional[float] = None,
    brightness: Optional[float] = None,
    invert: bool = False,
    quantizer: Optional[str] = None,
    light: Optional[str] = None,
    method: Optional[str] = None,
    max_pixels: Optional[int] = None,
    panel: Optional[str] = None,
    user_panels: Optional[Tuple[str, bytes]] = None,
    levels: Optional[List[int]] = None,
) -> Settings: ...
def check_one_file(settings: Settings) -> None: ...
def make_file(data: _Buffer, settings: Settings, bands: bool = False) -> List[bytes]: ...
def make_pixels(pixels: np.ndarray, settings: Settings, orientation: int = 1, bands: bool = False) -> List[bytes]: ...
def decode(data: _Buffer, layout: str) -> np.ndarray: ...
def c_header(data: _Buffer, name: str, array: Optional[str] = None) -> str: ...
def choices() -> Dict[str, Tuple[str, ...]]: ...

_PanelRow = Tuple[
    str, Tuple[int, int], Tuple[int, int], int, str, Optional[Tuple[int, int, int, int]], Tuple[Tuple[str, str], ...], int
]

def panels(user_panels: Optional[Tuple[str, bytes]] = None) -> List[_PanelRow]: ...
def user_panels_path() -> str: ...
