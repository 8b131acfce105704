#!/usr/bin/env python3
"""Blowfish in 8-bit cipher feedback, composed from the Blowfish block
cipher of the `cryptography` package (ECB, one block per byte), as an
independent check of the feedback cipher.

Usage: bf_cfb8.py encrypt|decrypt KEYTEXT IN OUT
The vector is the key text's first 8 bytes, zero-filled.
"""
import sys
import warnings

warnings.filterwarnings("ignore")
try:
    from cryptography.hazmat.decrepit.ciphers.algorithms import Blowfish
except ImportError:  # older releases
    from cryptography.hazmat.primitives.ciphers.algorithms import Blowfish
from cryptography.hazmat.primitives.ciphers import Cipher, modes


def cfb8(key, data, encrypt):
    # cryptography refuses keys under 4 bytes; a key used cyclically is the
    # same key repeated, so repeat short keys up to the 56-byte limit.
    schedule_key = key
    if len(key) < 4:
        schedule_key = (key * 56)[:56 - 56 % len(key)]
    block = Cipher(Blowfish(schedule_key), modes.ECB()).encryptor()
    register = bytearray((key[:8] + b"\0" * 8)[:8])
    out = bytearray()
    for byte in data:
        e = block.update(bytes(register))
        result = byte ^ e[0]
        out.append(result)
        register = register[1:] + bytes([result if encrypt else byte])
    return bytes(out)


def main():
    mode, key, src, dst = sys.argv[1:5]
    with open(src, "rb") as f:
        data = f.read()
    with open(dst, "wb") as f:
        f.write(cfb8(key.encode(), data, mode == "encrypt"))


if __name__ == "__main__":
    main()
