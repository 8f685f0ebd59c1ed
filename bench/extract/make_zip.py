#!/usr/bin/python3
"""Writes the benchmark package: FILES entries, TOTAL_MIB in all, deflated.

usage: make_zip.py ARCHIVE FILES TOTAL_MIB
Each entry is half random bytes and half repeated text, as compiled programs and reports
mix data that compresses with data that does not. Entries spread over 20 folders.
"""
import os
import sys
import zipfile


def main():
    archive, files, total = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]) * 1048576
    size = total // files
    text = (b"OrvantaERP relatorio linha de dados 0123456789 " * (size // 48 + 1))[: size - size // 2]
    with zipfile.ZipFile(archive, "w", zipfile.ZIP_DEFLATED, compresslevel=6) as z:
        for i in range(files):
            z.writestr("pasta%02d/arquivo%05d.dll" % (i % 20, i), os.urandom(size // 2) + text)


if __name__ == "__main__":
    main()
