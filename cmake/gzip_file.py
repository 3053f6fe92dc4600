#!/usr/bin/env python3
"""Compresses one file the way Debian wants documentation: the best compression, no name and
no time stamp in the header, so that the same input always gives the same bytes.

    gzip_file.py INPUT OUTPUT
"""
import gzip
import sys

if len(sys.argv) != 3:
    sys.exit("usage: gzip_file.py INPUT OUTPUT")
with open(sys.argv[1], "rb") as source:
    data = source.read()
with open(sys.argv[2], "wb") as target:
    with gzip.GzipFile(filename="", mode="wb", compresslevel=9, fileobj=target, mtime=0) as packed:
        packed.write(data)
