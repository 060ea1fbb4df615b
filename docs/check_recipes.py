#!/usr/bin/env python3
"""Checks that every code block of docs/DRIVING.md marked
<!-- from PATH --> is, line for line, a run of lines of PATH (from the top of
the tree), so that the recipes on the page are the code CI builds and runs.
Prints one line a block and "N passed, M failed"; exits 1 on any failure."""
import pathlib
import re
import sys

root = pathlib.Path(__file__).resolve().parent.parent
page = (root / "docs" / "DRIVING.md").read_text()
blocks = re.findall(r"<!-- from (\S+) -->\n```c\n(.*?)```", page, re.S)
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
