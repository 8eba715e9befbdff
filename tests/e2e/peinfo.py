"""Reads what a test needs from a built PE file: headers, imports and the
resources, with the dialog template decoded item by item."""
import struct


def resources(pe):
    """{(type, id, language): bytes} for every resource."""
    out = {}
    for kind in pe.DIRECTORY_ENTRY_RESOURCE.entries:
        for entry in kind.directory.entries:
            for lang in entry.directory.entries:
                data = lang.data.struct
                key = (kind.id if kind.name is None else str(kind.name),
                       entry.id if entry.name is None else str(entry.name), lang.id)
                out[key] = pe.get_data(data.OffsetToData, data.Size)
    return out


def _sz_or_ord(data, at):
    """A template field: 0 (none), 0xFFFF + ordinal, or a terminated UTF-16 string."""
    first = struct.unpack_from("<H", data, at)[0]
    if first == 0:
        return "", at + 2
    if first == 0xFFFF:
        return struct.unpack_from("<H", data, at + 2)[0], at + 4
    end = at
    while struct.unpack_from("<H", data, end)[0] != 0:
        end += 2
    return data[at:end].decode("utf-16-le"), end + 2


def dialog(data):
    """Decodes an extended dialog template into a header dict and a list of items."""
    ver, sig, help_id, ex_style, style, count, x, y, cx, cy = struct.unpack_from("<HHIIIHhhhh", data, 0)
    at = 26
    menu, at = _sz_or_ord(data, at)
    cls, at = _sz_or_ord(data, at)
    title, at = _sz_or_ord(data, at)
    point, weight, italic, charset = struct.unpack_from("<HHBB", data, at)
    face, at = _sz_or_ord(data, at + 6)
    header = dict(version=ver, signature=sig, help_id=help_id, ex_style=ex_style, style=style, count=count,
                  rect=(x, y, cx, cy), menu=menu, window_class=cls, title=title,
                  font=(point, weight, italic, charset, face))
    items = []
    for _ in range(count):
        at = (at + 3) & ~3
        help_id, ex_style, style, x, y, cx, cy, item_id = struct.unpack_from("<IIIhhhhi", data, at)
        at += 24
        cls, at = _sz_or_ord(data, at)
        title, at = _sz_or_ord(data, at)
        extra = struct.unpack_from("<H", data, at)[0]
        at += 2 + extra
        items.append(dict(help_id=help_id, ex_style=ex_style, style=style, rect=(x, y, cx, cy), id=item_id,
                          window_class=cls, title=title, extra=extra))
    return header, items, at
