#!/usr/bin/env python3
"""Writes the Debian change log of the packages from the releases of the AppStream metadata,
so that the release notes have one source.

    debian_changelog.py METAINFO SOURCE_PACKAGE DEBIAN_REVISION MAINTAINER OUTPUT
"""
import datetime
import sys
import textwrap
import xml.etree.ElementTree as ElementTree

if len(sys.argv) != 6:
    sys.exit("usage: debian_changelog.py METAINFO SOURCE_PACKAGE DEBIAN_REVISION MAINTAINER OUTPUT")
metainfo, package, revision, maintainer, output = sys.argv[1:]

entries = []
for release in ElementTree.parse(metainfo).getroot().iter("release"):
    version = release.get("version")
    date = datetime.date.fromisoformat(release.get("date"))
    notes = []
    description = release.find("description")
    if description is not None:
        for element in description.iter():
            if element.tag in ("p", "li") and element.get("{http://www.w3.org/XML/1998/namespace}lang") is None:
                notes.append(" ".join("".join(element.itertext()).split()))
    if not notes:
        notes = ["New upstream release."]
    lines = [f"{package} ({version}-{revision}) unstable; urgency=medium", ""]
    for note in notes:
        lines += textwrap.wrap(note, width=76, initial_indent="  * ", subsequent_indent="    ")
    stamp = datetime.datetime(date.year, date.month, date.day, tzinfo=datetime.timezone.utc)
    lines += ["", f" -- {maintainer}  {stamp.strftime('%a, %d %b %Y %H:%M:%S +0000')}", ""]
    entries.append("\n".join(lines))

with open(output, "w", encoding="utf-8") as target:
    target.write("\n".join(entries))
