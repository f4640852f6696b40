"""Turns the font's WOFF subsets into TrueType files that the program embeds, and writes the
code-point ranges each file covers, so the atlas asks every file only for what it holds and the
program knows which characters it can draw. A `ranges:NAME=FONT` item writes the ranges of a
font that is embedded as it is.

usage: convert_fonts.py OUT_DIR RANGES_HEADER NAME=WOFF... [ranges:NAME=FONT...]
"""
import sys
from pathlib import Path

from fontTools.ttLib import TTFont


def ranges_of(codepoints):
    """Sorted, merged [first, last] pairs of the code points that 16-bit ImWchar can hold."""
    points = sorted(c for c in codepoints if 0x20 <= c <= 0xFFFF)
    out = []
    for c in points:
        if out and c == out[-1][1] + 1:
            out[-1][1] = c
        else:
            out.append([c, c])
    return out


def main():
    out_dir = Path(sys.argv[1])
    header = Path(sys.argv[2])
    out_dir.mkdir(parents=True, exist_ok=True)
    lines = ["// Made at build time from the font files; do not edit.", "#pragma once", ""]
    for item in sys.argv[3:]:
        name, path = item.split("=", 1)
        font = TTFont(path)
        if name.startswith("ranges:"):
            name = name[len("ranges:"):]
        else:
            font.flavor = None
            font.save(out_dir / f"{name}.ttf")
        pairs = ranges_of(font.getBestCmap().keys())
        values = ", ".join(f"0x{a:04X}, 0x{b:04X}" for a, b in pairs)
        lines.append(f"inline constexpr ImWchar {name.replace('-', '_')}_ranges[] = {{{values}, 0}};")
    header.write_text("\n".join(lines) + "\n", encoding="utf-8")


main()
