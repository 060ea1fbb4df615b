"""graypak: pictures for four-gray displays, from Python.

make() turns a picture into a .lui file exactly as luimake does: a picture
file (a path, or the file's bytes) goes through luimake's own decoders,
resampler and core, byte for byte; a PIL image or a numpy array goes through
the same layout, resampler and make_lui. decode() hands a .lui file back as
levels, grays or the rows a display driver takes, through the project's
decoder, luidec; preview() and c_header() are what luiview writes.

    import graypak
    lui = graypak.make("holiday.jpg", size=(320, 240), fit="cover")
    planes = graypak.decode(lui, layout="planes")

Every option is luimake's, by the same name, and None (or leaving it out)
takes luimake's default. The conversion runs without the GIL, so threads
convert side by side.
"""

from __future__ import annotations

import os
import sys
from typing import TYPE_CHECKING, Dict, Optional, Sequence, Tuple, Union

import numpy as np

from . import _graypak
from ._errors import Error, LuiError, PictureError

if TYPE_CHECKING:
    from PIL import Image

__all__ = [
    "Error",
    "LuiError",
    "PictureError",
    "c_header",
    "choices",
    "decode",
    "make",
    "preview",
]
__version__: str = _graypak.__version__

#: A picture file (its path or its bytes), a PIL image or a numpy array.
Picture = Union[str, "os.PathLike[str]", bytes, bytearray, memoryview, "Image.Image", np.ndarray]
#: A .lui file's bytes.
LuiBytes = Union[bytes, bytearray, memoryview]

# decode()'s own names for the level plane and the grays, beside luidec's.
_PLANES = {"levels": "level8", "grays": "gray8"}


def choices() -> Dict[str, Tuple[str, ...]]:
    """The names each named option takes, luimake's default first: fit,
    gravity, resize, gray, quantizer, light, method (stored by the smallest
    when not given) and decode()'s layout. Read from the core's tables."""
    named = dict(_graypak.choices())
    named["layout"] = tuple(_PLANES) + tuple(named["layout"])
    return named


def make(
    picture: Picture,
    *,
    size: Union[Tuple[int, int], str, None] = None,
    fit: Optional[str] = None,
    gravity: Optional[str] = None,
    resize: Optional[str] = None,
    enlarge: bool = True,
    rotate: int = 0,
    background: Union[str, Tuple[int, int, int], None] = None,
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
    max_bytes: Optional[int] = None,
    levels: Optional[Sequence[int]] = None,
    panel: Optional[str] = None,
) -> bytes:
    """The .lui file of `picture`, as luimake makes it with the same options.

    `picture` is a path (read up to `max_bytes`, luimake's 256 MiB unless
    given), the bytes of a picture file (PNG, JPEG, GIF, BMP, PNM, WebP,
    TIFF), a PIL image (modes L, RGB and RGBA as they are, any other through
    ``convert("RGBA")``; its EXIF orientation turns it upright, as luimake
    turns a file), or a C-contiguous uint8 numpy array of height x width
    (gray), x 3 (RGB) or x 4 (RGBA, straight alpha).

    The options, named as luimake's (``luimake --help``; choices() lists the
    names): `size` the panel, (width, height) or "WxH", by default the
    picture's own when a .lui can hold it; `fit`, `gravity`, `resize`,
    `enlarge` (False: --no-enlarge), `rotate` (0, 90, 180, 270);
    `background` ("white", "black", "gray", "#rrggbb" or (r, g, b));
    `gray`, `normalize`, `gamma`, `contrast`, `brightness`, `invert`;
    `quantizer`, `light`, `method` (None: the smallest); `max_pixels`, the
    largest picture a file may declare. `panel` and `levels` are taken for
    the panel table and a panel's own grays, which this version refuses.

    Raises ValueError (or TypeError) for an option luimake would not take,
    before anything is read; PictureError for a picture that cannot be read
    or stored; OSError when the path cannot be read.
    """
    settings = _graypak.settings(
        size=_size(size),
        fit=fit,
        gravity=gravity,
        resize=resize,
        enlarge=enlarge,
        rotate=rotate,
        background=_colour(background),
        gray=gray,
        normalize=normalize,
        gamma=gamma,
        contrast=contrast,
        brightness=brightness,
        invert=invert,
        quantizer=quantizer,
        light=light,
        method=method,
        max_pixels=max_pixels,
        panel=panel,
        levels=None if levels is None else list(levels),
    )
    if isinstance(picture, (str, os.PathLike)):
        path = os.fsdecode(picture)
        data = _read(path, _graypak.max_bytes if max_bytes is None else max_bytes)
        try:
            return _graypak.make_file(data, settings)
        except PictureError as e:
            raise PictureError(e.reason, path) from None
    if isinstance(picture, (bytes, bytearray, memoryview)):
        return _graypak.make_file(picture, settings)
    if isinstance(picture, np.ndarray):
        return _graypak.make_pixels(_pixels(picture), settings, 1)
    pil = sys.modules.get("PIL.Image")
    if pil is not None and isinstance(picture, pil.Image):
        pixels, orientation = _pil_pixels(picture)
        return _graypak.make_pixels(pixels, settings, orientation)
    raise TypeError(
        "a picture is a path, a picture file's bytes, a PIL image or a numpy array, "
        f"not {type(picture).__name__}"
    )


def decode(data: LuiBytes, layout: str = "levels") -> np.ndarray:
    """The picture of a .lui file, checked by luidec, as a uint8 array of one
    row per pixel row.

    `layout` "levels" gives height x width levels 0 (lightest) to 3;
    "grays" height x width grays 255, 170, 85, 0; any of luidec's sixteen
    layouts (choices()["layout"]: "packed", "planes", "plane-low-inverted",
    "nibble-low-first", "word16-be", "rgb565-be", ...) the bytes luidec hands
    a display driver for each row, height x row bytes (device/README.md
    draws each). Raises LuiError for a malformed file.
    """
    name = _PLANES.get(layout, layout)
    if layout not in choices()["layout"]:
        raise ValueError(f"layout must be {_listed(choices()['layout'])}, not {layout!r}")
    return _graypak.decode(data, name)


def preview(data: LuiBytes) -> "Image.Image":
    """The picture of a .lui file as an 8-bit gray PIL image, level 0 to 3
    as 255, 170, 85, 0: the pixels of luiview's preview. Raises LuiError for
    a malformed file."""
    from PIL import Image

    return Image.fromarray(decode(data, "grays"), "L")


def c_header(data: LuiBytes, name: str = "picture.lui", array: Optional[str] = None) -> str:
    """The C header of a .lui file, the text ``luiview --c NAME`` writes:
    the bytes as an array named after the file's name (its last part;
    "photo.lui" gives photo_lui), or `array` (luiview's --name), with its
    width, height, method and length as macros. Raises LuiError for a
    malformed file."""
    return _graypak.c_header(data, os.path.basename(os.fsdecode(name)), array)


def _listed(names: Sequence[str]) -> str:
    return ", ".join(names[:-1]) + " or " + names[-1]


def _size(size: Union[Tuple[int, int], str, None]) -> Optional[Tuple[int, int]]:
    if size is None or not isinstance(size, str):
        return size
    width, x, height = size.partition("x")
    if not (x and width.isdecimal() and height.isdecimal()):
        raise ValueError(f"size must be (width, height) or 'WxH', not {size!r}")
    return int(width), int(height)


def _colour(colour: Union[str, Tuple[int, int, int], None]) -> Optional[str]:
    if colour is None or isinstance(colour, str):
        return colour
    rgb = tuple(colour)
    if len(rgb) != 3 or not all(isinstance(c, int) and 0 <= c <= 255 for c in rgb):
        raise ValueError(f"background must be (r, g, b), each 0 to 255, not {colour!r}")
    return "#%02x%02x%02x" % rgb


def _read(path: str, max_bytes: int) -> bytes:
    if max_bytes < 1:
        raise ValueError(f"max_bytes must be at least 1, not {max_bytes}")
    with open(path, "rb") as f:
        data = f.read(max_bytes + 1)
    if len(data) > max_bytes:
        raise PictureError(f"more than {max_bytes} bytes (raise it with max_bytes=)", path)
    return data


def _pixels(a: np.ndarray) -> np.ndarray:
    if a.dtype != np.uint8:
        raise TypeError(f"a picture array must be uint8, not {a.dtype}")
    if not (a.ndim == 2 or (a.ndim == 3 and a.shape[2] in (1, 3, 4))):
        raise ValueError(
            "a picture array must be height x width (gray), x 3 (RGB) or x 4 (RGBA), "
            f"not of shape {a.shape}"
        )
    if not a.flags.c_contiguous:
        raise ValueError(
            "a picture array must be C-contiguous, not a view with gaps or another order "
            "(numpy.ascontiguousarray makes one)"
        )
    return a


# EXIF's tag of the orientation, 1 (upright) to 8.
_ORIENTATION = 0x0112


def _pil_pixels(image: "Image.Image") -> Tuple[np.ndarray, int]:
    orientation = image.getexif().get(_ORIENTATION, 1)
    if not (isinstance(orientation, int) and 1 <= orientation <= 8):
        orientation = 1
    if image.mode not in ("L", "RGB", "RGBA"):
        image = image.convert("RGBA")
    return np.asarray(image), orientation
