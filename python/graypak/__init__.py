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
    ram = graypak.make("holiday.jpg", panel="waveshare-2.9-v2")  # a panel of panels()
    low = graypak.decode(ram, layout="plane-low")                # its RAM 0x24's rows

Every option is luimake's, by the same name, and None (or leaving it out)
takes luimake's default. The conversion runs without the GIL, so threads
convert side by side.
"""

from __future__ import annotations

import os
import sys
from typing import TYPE_CHECKING, Any, Dict, List, NamedTuple, Optional, Sequence, Tuple, Union

import numpy as np

from . import _graypak
from ._errors import Error, LuiError, PictureError

if TYPE_CHECKING:
    from PIL import Image

__all__ = [
    "Error",
    "LuiError",
    "Panel",
    "PictureError",
    "c_header",
    "choices",
    "decode",
    "make",
    "make_bands",
    "panels",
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
    picture's own when a .lui can hold it; or `panel`, a panel of the table
    (panels(): the built-in one, with the rows of the user's own
    ~/.config/graypak/panels.txt over it, as luimake reads it), which gives
    the file its controller RAM's size and turns the picture, laid out as
    the panel is seen, into the RAM's order, as luimake --panel does; `fit`,
    `gravity`, `resize`, `enlarge` (False: --no-enlarge), `rotate` (0, 90,
    180, 270); `background` ("white", "black", "gray", "#rrggbb" or
    (r, g, b)); `gray`, `normalize`, `gamma`, `contrast`, `brightness`,
    `invert`; `quantizer`, `light`, `method` (None: the smallest);
    `max_pixels`, the largest picture a file may declare; `levels`, the
    grays the panel's four states show, level 0 (the lightest) first, each
    darker than the one before (luimake --levels), which the quantizers aim
    at (by default a panel's own when the table has them, else 255, 170,
    85, 0).

    A panel larger than one .lui file holds (800x480, or a panel such as
    "waveshare-4.26") is stored as bands, several files: make() refuses it,
    and make_bands() makes them.

    Raises ValueError (or TypeError) for an option luimake would not take,
    before anything is read; PictureError for a picture that cannot be read
    or stored; OSError when the path cannot be read.
    """
    settings = _settings(
        size=size,
        fit=fit,
        gravity=gravity,
        resize=resize,
        enlarge=enlarge,
        rotate=rotate,
        background=background,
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
        levels=levels,
    )
    return _made(picture, settings, max_bytes, False)[0]


def make_bands(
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
) -> List[bytes]:
    """The .lui files of `picture` for a panel larger than one file holds,
    as luimake makes them: the whole picture laid out, toned and quantized
    at once (no seam), then cut into bands of the panel's full width, each a
    .lui file of its own, top first, each the rows after the one above (its
    header says how many). luimake writes them as NAME.0.lui, NAME.1.lui,
    ... beside a band table. A panel one file holds gives one file, make()'s.

    Takes make()'s picture and options, and raises as make() does.
    """
    settings = _settings(
        size=size,
        fit=fit,
        gravity=gravity,
        resize=resize,
        enlarge=enlarge,
        rotate=rotate,
        background=background,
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
        levels=levels,
    )
    return _made(picture, settings, max_bytes, True)


class Panel(NamedTuple):
    """A panel of the table: `ram_size`, the (width, height) of its
    controller's RAM and of the .lui file made for it; `seen_size`, how it is
    seen; `turn`, the degrees clockwise from the picture as seen to the RAM's
    order; its controller `family`; its four `grays`, lightest first, where
    measured; `writes`, each RAM write in the order the firmware sends them,
    as (command, layout): decode() the file in that layout for that write
    ("" when the data goes with no command of its own); `bands`, how many
    files it is stored in (more than 1: make_bands(); 0: none can hold it)."""

    name: str
    ram_size: Tuple[int, int]
    seen_size: Tuple[int, int]
    turn: int
    family: str
    grays: Optional[Tuple[int, int, int, int]]
    writes: Tuple[Tuple[str, str], ...]
    bands: int


def panels() -> Dict[str, Panel]:
    """The table of panels make(panel=...) takes, by name, in its order:
    the built-in one with the rows of the user's own table over it, as
    ``luimake --list-panels`` lists them. Raises ValueError for a user's
    table luimake would refuse, naming its line."""
    return {row[0]: Panel(*row) for row in _graypak.panels(_user_panels())}


def _settings(
    *,
    size: Union[Tuple[int, int], str, None],
    background: Union[str, Tuple[int, int, int], None],
    levels: Optional[Sequence[int]],
    panel: Optional[str],
    **options: Any,
) -> _graypak.Settings:
    return _graypak.settings(
        size=_size(size),
        background=_colour(background),
        levels=None if levels is None else list(levels),
        panel=panel,
        user_panels=None if panel is None else _user_panels(),
        **options,
    )


def _user_panels() -> Optional[Tuple[str, bytes]]:
    """The user's own table of panels as luimake finds it, its path and (at
    most one byte more than a table may hold of) its bytes; None when there
    is no such file."""
    path = _graypak.user_panels_path()
    if not path:
        return None
    try:
        with open(path, "rb") as f:
            return path, f.read(_graypak.max_panels_file_bytes + 1)
    except FileNotFoundError:
        return None


def _made(picture: Picture, settings: _graypak.Settings, max_bytes: Optional[int], bands: bool) -> List[bytes]:
    if not bands:
        _graypak.check_one_file(settings)  # before a path is read
    if isinstance(picture, (str, os.PathLike)):
        path = os.fsdecode(picture)
        data = _read(path, _graypak.max_bytes if max_bytes is None else max_bytes)
        try:
            return _graypak.make_file(data, settings, bands)
        except PictureError as e:
            raise PictureError(e.reason, path) from None
    if isinstance(picture, (bytes, bytearray, memoryview)):
        return _graypak.make_file(picture, settings, bands)
    if isinstance(picture, np.ndarray):
        return _graypak.make_pixels(_pixels(picture), settings, 1, bands)
    pil = sys.modules.get("PIL.Image")
    if pil is not None and isinstance(picture, pil.Image):
        pixels, orientation = _pil_pixels(picture)
        return _graypak.make_pixels(pixels, settings, orientation, bands)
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


def preview(data: LuiBytes, levels: Optional[Sequence[int]] = None) -> "Image.Image":
    """The picture of a .lui file as an 8-bit gray PIL image, level 0 to 3
    as 255, 170, 85, 0 (the pixels of luiview's preview), or as the four
    grays `levels` gives, as the panel shows them (luiview --levels). Raises
    LuiError for a malformed file, ValueError for levels that are not four
    grays falling from level 0 to level 3."""
    from PIL import Image

    if levels is None:
        return Image.fromarray(decode(data, "grays"), "L")
    grays = [int(g) for g in levels]
    if len(grays) != 4 or not all(0 <= g <= 255 for g in grays):
        raise ValueError("levels must be four grays from 0 to 255, (G0, G1, G2, G3): "
                         "what the panel shows for levels 0 to 3")
    if not grays[0] > grays[1] > grays[2] > grays[3]:
        raise ValueError("levels must fall from level 0 to level 3, each gray darker than "
                         "the one before")
    shown = np.array(grays, np.uint8)
    return Image.fromarray(shown[decode(data, "levels")], "L")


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
