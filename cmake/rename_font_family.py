"""Copies a font under another family name.

The icon font is embedded in the program, but the same font is often installed on the desktop
too (as WOFF2, which FreeType has to decompress on every start). Under a family name of its own
the embedded copy is the only match, so the window never reaches for the installed one.

Usage: rename_font_family.py SOURCE TARGET FAMILY
"""
import sys

from fontTools.ttLib import TTFont

source, target, family = sys.argv[1:4]
font = TTFont(source)
for record in font["name"].names:
    if record.nameID in (1, 4, 16):  # family, full name, typographic family
        record.string = family
    elif record.nameID == 6:  # PostScript name: no spaces
        record.string = family.replace(" ", "")
font.save(target)
