#!/usr/bin/env python3
"""Turns an X window dump (xwd, 24 or 32 bits per pixel, TrueColor) into a PNG, with the standard
library only: the desktop tests keep a picture of the window without an image toolkit."""
import struct
import sys
import zlib


def read_xwd(data: bytes):
    fields = struct.unpack(">25I", data[:100])
    header_size, version = fields[0], fields[1]
    if version != 7:
        raise ValueError(f"not an X11 window dump (version {version})")
    width, height, byte_order = fields[4], fields[5], fields[7]
    bits_per_pixel, bytes_per_line = fields[11], fields[12]
    masks = fields[14:17]
    ncolors = fields[19]
    if bits_per_pixel not in (24, 32):
        raise ValueError(f"{bits_per_pixel} bits per pixel is not supported")
    step = bits_per_pixel // 8
    start = header_size + ncolors * 12
    order = "little" if byte_order == 0 else "big"
    shifts = [(m & -m).bit_length() - 1 for m in masks]
    rows = []
    for y in range(height):
        line = data[start + y * bytes_per_line : start + y * bytes_per_line + width * step]
        out = bytearray(b"\x00")  # PNG filter type 0 for the row
        for x in range(0, width * step, step):
            p = int.from_bytes(line[x : x + step], order)
            out += bytes(((p & m) >> s) & 0xFF for m, s in zip(masks, shifts))
        rows.append(bytes(out))
    return width, height, b"".join(rows)


def png(width: int, height: int, raw: bytes) -> bytes:
    def chunk(kind: bytes, body: bytes) -> bytes:
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF)

    head = struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", head) + chunk(b"IDAT", zlib.compress(raw, 6)) + chunk(b"IEND", b"")


if __name__ == "__main__":
    if len(sys.argv) != 3:
        sys.exit("usage: xwd_to_png.py IN.xwd OUT.png")
    with open(sys.argv[1], "rb") as f:
        w, h, pixels = read_xwd(f.read())
    with open(sys.argv[2], "wb") as f:
        f.write(png(w, h, pixels))
