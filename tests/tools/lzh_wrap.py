#!/usr/bin/env python3
"""Wrap raw -lh5- coded data in a one-file level-0 LHA archive, so that an
independent LHA tool can test or extract it.

usage: lzh_wrap.py CODED ORIGINAL ARCHIVE.lzh
"""
import struct
import sys


def _table() -> list:
    table = []
    for n in range(256):
        crc = n
        for _ in range(8):
            crc = (crc >> 1) ^ 0xA001 if crc & 1 else crc >> 1
        table.append(crc)
    return table


_TABLE = _table()


def crc16(data: bytes) -> int:
    crc = 0
    for byte in data:
        crc = (crc >> 8) ^ _TABLE[(crc ^ byte) & 0xFF]
    return crc


def main() -> None:
    coded_path, original_path, archive_path = sys.argv[1:4]
    coded = open(coded_path, "rb").read()
    original = open(original_path, "rb").read()
    name = b"data.bin"
    body = (b"-lh5-" + struct.pack("<IIIBB", len(coded), len(original), 0x5A2C0000, 0x20, 0)
            + bytes([len(name)]) + name + struct.pack("<H", crc16(original)))
    header = bytes([len(body), sum(body) & 0xFF]) + body
    with open(archive_path, "wb") as out:
        out.write(header + coded + b"\0")


if __name__ == "__main__":
    main()
