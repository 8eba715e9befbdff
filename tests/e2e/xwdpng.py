"""Converts an X window dump (xwd, 24/32-bit TrueColor) to PNG, so that a
screenshot needs nothing beyond xwd and Python."""
import struct
import zlib


def xwd_to_png(xwd):
    fields = struct.unpack_from(">25I", xwd, 0)
    header_size, _, _, depth, width, height = fields[0], fields[1], fields[2], fields[3], fields[4], fields[5]
    byte_order, bits_per_pixel, bytes_per_line = fields[7], fields[11], fields[12]
    red_mask, green_mask, blue_mask = fields[14], fields[15], fields[16]
    ncolors = fields[19]
    if bits_per_pixel != 32 or depth not in (24, 32):
        raise ValueError(f"unsupported xwd: depth {depth}, {bits_per_pixel} bits per pixel")
    data = xwd[header_size + 12 * ncolors:]
    order = "<" if byte_order == 0 else ">"

    def shift(mask):
        return (mask & -mask).bit_length() - 1

    rs, gs, bs = shift(red_mask), shift(green_mask), shift(blue_mask)
    raw = bytearray()
    for y in range(height):
        raw.append(0)
        row = struct.unpack_from(f"{order}{width}I", data, y * bytes_per_line)
        for p in row:
            raw += bytes(((p & red_mask) >> rs, (p & green_mask) >> gs, (p & blue_mask) >> bs))

    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))

    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(bytes(raw), 9)) + chunk(b"IEND", b""))
