"""make(panel=...) and make_bands() against luimake --panel: a panel of the
table, one of the user's own table over the built-in one, a panel larger
than a file holds as luimake's bands, and what is refused in luimake's
words; panels() against luimake --list-panels."""

from __future__ import annotations

import re
from pathlib import Path

import graypak
import numpy as np
import pytest
from conftest import luimake, luimake_bands, luimake_error, options, run


@pytest.fixture(scope="module")
def photo(sample, saved) -> Path:
    return saved(sample, "photo.png")


@pytest.mark.parametrize(
    "asked",
    [
        {"panel": "waveshare-4.26"},
        {"panel": "waveshare-4.26", "fit": "cover", "gravity": "bottom", "quantizer": "floyd"},
        {"size": (800, 480), "method": "rle", "quantizer": "ordered8"},
    ],
    ids=lambda a: "-".join(map(str, a.values())),
)
def test_a_big_panel_is_luimakes_bands(photo: Path, sample, asked) -> None:
    want = luimake_bands(photo, *options(**asked))
    assert len(want) == 2  # 800x480: two bands of 240 rows
    assert graypak.make_bands(photo, **asked) == want
    # The same pixels in memory, laid out by the same core.
    assert graypak.make_bands(np.asarray(sample), **asked) == want


def test_make_bands_of_a_panel_one_file_holds_is_makes_file(photo: Path) -> None:
    assert graypak.make_bands(photo, panel="waveshare-2.9-v2") == [graypak.make(photo, panel="waveshare-2.9-v2")]


@pytest.mark.parametrize("panel", ["waveshare-2.9", "Waveshare-4.2", "hat"])
def test_an_unknown_panel_is_refused_with_the_closest_names(photo: Path, panel: str) -> None:
    said = luimake_error(photo, "--panel", panel)
    with pytest.raises(ValueError) as raised:
        graypak.make(photo, panel=panel)
    ours = str(raised.value).replace("(graypak.panels() lists them all)", "(luimake --list-panels shows them all)")
    assert ours == said and "the closest are " in said


def test_a_panel_with_a_size_is_refused_as_luimake_refuses_it(photo: Path) -> None:
    said = luimake_error(photo, "--panel", "waveshare-4.2", "--size", "400x300")
    with pytest.raises(ValueError) as raised:
        graypak.make(photo, panel="waveshare-4.2", size=(400, 300))
    assert str(raised.value) == said.replace("--", "")


@pytest.fixture
def user_table(tmp_path: Path, monkeypatch: pytest.MonkeyPatch) -> Path:
    """The user's own table, where luimake and the package both look for it."""
    monkeypatch.setenv("XDG_CONFIG_HOME", str(tmp_path))
    (tmp_path / "graypak").mkdir()
    return tmp_path / "graypak" / "panels.txt"


def test_a_users_panels_are_taken_over_the_built_in_ones(photo: Path, user_table: Path) -> None:
    user_table.write_text(
        "# a panel of the user's own, and a built-in one replaced by name\n"
        "desk-epd 120x200 90 uc8151 - 0x10 plane-high-inverted, 0x13 plane-low-inverted\n"
        "waveshare-4.2 300x400 270 uc8151 250,170,90,20 0x10 plane-high, 0x13 plane-low\n"
    )
    for name in ("desk-epd", "waveshare-4.2"):
        made = graypak.make(photo, panel=name, fit="cover")
        assert made == luimake(photo, "--panel", name, "--fit", "cover"), name
    table = graypak.panels()
    assert table["desk-epd"] == graypak.Panel(
        "desk-epd", (120, 200), (200, 120), 90, "uc8151", None,
        (("0x10", "plane-high-inverted"), ("0x13", "plane-low-inverted")), 1,
    )
    assert table["waveshare-4.2"].grays == (250, 170, 90, 20)
    assert list(table).index("waveshare-4.2") < list(table).index("desk-epd")


@pytest.mark.parametrize(
    "text",
    [
        "desk-epd 120x200 45 uc8151 - plane-high\n",
        "desk-epd 120x200 0 uc8151 - plane-high\ndesk-epd 120x200 0 uc8151 - plane-low\n",
        "odd 3x3 0 uc8151 - packed\n",
        "#" * (1 << 20) + "\n",
    ],
    ids=["bad-turn", "twice", "unstorable", "too-large"],
)
def test_a_users_table_is_refused_as_luimake_refuses_it(photo: Path, user_table: Path, text: str) -> None:
    user_table.write_text(text)
    panel = text.split()[0] if text[0] != "#" else "waveshare-4.2"
    said = luimake_error(photo, "--panel", panel)
    with pytest.raises(ValueError) as raised:
        graypak.make(photo, panel=panel)
    assert str(raised.value) == said


HEAD = re.compile(r"(\S+): RAM (\d+)x(\d+), seen (\d+)x(\d+) \(turn (\d+)\), (\w+), grays (?:not measured|([\d,]+))")


def test_panels_are_luimakes_list(user_table: Path) -> None:
    listed = run("luimake", "--list-panels").stdout.decode()
    table = graypak.panels()
    blocks = re.split(r"\n(?=\S)", listed.strip())
    assert list(table) == [block.split(":")[0] for block in blocks]
    for block in blocks:
        head, *lines = block.split("\n")
        name, rw, rh, sw, sh, turn, family, grays = HEAD.fullmatch(head).groups()
        p = table[name]
        assert (p.ram_size, p.seen_size, p.turn, p.family) == ((int(rw), int(rh)), (int(sw), int(sh)), int(turn), family)
        assert p.grays == (tuple(map(int, grays.split(","))) if grays else None)
        stored = re.fullmatch(r"    \(stored as (\d+) bands\)", lines[0])
        assert p.bands == (int(stored.group(1)) if stored else 1)
        writes = [line.split() for line in lines if not line.startswith("    (")]
        assert [("" if command == "data" else command, layout) for command, layout, _ in writes] == list(p.writes)
