#!/usr/bin/env python3
"""Checks that every code block of docs/DRIVING.md marked
<!-- from PATH --> is, line for line, a run of lines of PATH (from the top of
the tree), so that the recipes on the page are the code CI builds and runs.
Prints one line a block and "N passed, M failed"; exits 1 on any failure.
With --update, each quoted function is first taken again from its file
(from its first line to the closing brace at the start of a line)."""
import pathlib
import re
import sys

root = pathlib.Path(__file__).resolve().parent.parent
page = (root / "docs" / "DRIVING.md").read_text()
block_re = re.compile(r"(<!-- from (\S+) -->\n```c\n)(.*?)```", re.S)


def retake(match):
    source = (root / match.group(2)).read_text().splitlines()
    parts = []
    for part in re.split(r"\n\n(?=\S)", match.group(3).rstrip("\n")):
        first = part.splitlines()[0]
        start = source.index(first) if first in source else None
        if start is None:
            parts.append(part)
            continue
        end = next(i for i in range(start, len(source)) if source[i] == "}")
        parts.append("\n".join(source[start:end + 1]))
    return match.group(1) + "\n\n".join(parts) + "\n```"


if "--update" in sys.argv[1:]:
    page = block_re.sub(retake, page)
    (root / "docs" / "DRIVING.md").write_text(page)
blocks = [(m.group(2), m.group(3)) for m in block_re.finditer(page)]
passed = failed = 0
for path, code in blocks:
    source = (root / path).read_text().splitlines()
    # The page may quote several functions in one block, a blank line
    # between them: each stretch must be in the file as it is.
    ok = True
    for part in re.split(r"\n\n(?=\S)", code.rstrip("\n")):
        lines = part.splitlines()
        n = len(lines)
        if not any(source[i:i + n] == lines for i in range(len(source) - n + 1)):
            ok = False
            print(f"{path}: not in the file as the page quotes it:\n  {lines[0]}")
    passed += ok
    failed += not ok
if not blocks:
    failed += 1
    print("no quoted code found")
print(f"{passed} passed, {failed} failed")
sys.exit(1 if failed else 0)
