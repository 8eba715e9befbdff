"""The built Volleytapper.exe read as a file: headers, imports and every
resource, against the values the program is built to."""
import struct
import unittest

import pefile

import peinfo
from winedesk import DISABLED, EXE

JAPANESE = 0x0411
RT_ICON, RT_DIALOG, RT_GROUP_ICON, RT_VERSION = 3, 5, 14, 16
ALLOWED_DLLS = {"kernel32.dll", "user32.dll", "advapi32.dll", "winmm.dll", "shell32.dll", "ole32.dll", "msvcrt.dll"}

BUTTON, EDIT, STATIC = 0x80, 0x81, 0x82
UPDOWN = "msctls_updown32"
ITEMS = [  # class, id, text, rectangle, style, extended style
    (BUTTON, -1, "", (4, 0, 172, 36), 0x50000007, 0),
    (STATIC, -1, 2001, (8, 9, 20, 20), 0x50000003, 0),
    (STATIC, -1, "Volleytapper, Version 1.00", (30, 11, 96, 8), 0x50020080, 0),
    (STATIC, -1, None, (30, 21, 144, 8), 0x50020080, 0),  # the maker's line
    (BUTTON, -1, "連打設定", (4, 40, 128, 64), 0x50000007, 0),
    (STATIC, -1, "押してから離すまでの間隔(ms)", (8, 56, 88, 8), 0x50020000, 0),
    (EDIT, 3201, "", (96, 53, 32, 14), 0x50812080, 0x1000),
    (UPDOWN, 3301, "", (128, 53, 16, 14), 0x500001B6, 0),
    (STATIC, -1, "離してから押すまでの間隔(ms)", (8, 72, 88, 8), 0x50020000, 0),
    (EDIT, 3202, "", (96, 69, 32, 14), 0x50812080, 0x1000),
    (UPDOWN, 3302, "", (128, 69, 16, 14), 0x500001B6, 0),
    (STATIC, -1, "連打回数制限(0で無制限)", (8, 88, 88, 8), 0x50020000, 0),
    (EDIT, 3203, "", (96, 85, 32, 14), 0x50812080, 0x1000),
    (UPDOWN, 3303, "", (128, 85, 16, 14), 0x500001B6, 0),
    (BUTTON, 3401, "OK", (136, 44, 40, 39), 0x50030001, 0),
    (BUTTON, 3402, "Readme", (136, 87, 40, 16), 0x50030000, 0),
]
ICONS = [(64, 16936), (48, 9640), (32, 4264), (16, 1128)]


class BuiltExecutable(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.pe = pefile.PE(EXE)
        cls.resources = peinfo.resources(cls.pe)

    def test_is_a_reproducible_32_bit_gui_program(self):
        self.assertEqual(self.pe.FILE_HEADER.Machine, 0x14C)  # i386
        self.assertEqual(self.pe.OPTIONAL_HEADER.Magic, 0x10B)  # PE32
        self.assertEqual(self.pe.OPTIONAL_HEADER.Subsystem, 2)  # Windows GUI
        self.assertEqual(self.pe.FILE_HEADER.TimeDateStamp, 0)

    def test_imports_only_dlls_that_every_windows_has(self):
        dlls = {entry.dll.decode().lower() for entry in self.pe.DIRECTORY_ENTRY_IMPORT}
        self.assertLessEqual(dlls, ALLOWED_DLLS)
        names = {imp.name.decode() for entry in self.pe.DIRECTORY_ENTRY_IMPORT for imp in entry.imports}
        # Looked up at run time, so that the program starts on Windows 7.
        self.assertNotIn("SetProcessInformation", names)
        self.assertNotIn("InitCommonControlsEx", names)

    def test_holds_exactly_the_template_the_icon_and_the_version_record(self):
        expected = {(RT_ICON, n, JAPANESE) for n in (1, 2, 3, 4)}
        expected |= {(RT_DIALOG, 1001, JAPANESE), (RT_GROUP_ICON, 2001, JAPANESE), (RT_VERSION, 1, JAPANESE)}
        self.assertEqual(set(self.resources), expected)

    def test_dialog_template(self):
        data = self.resources[(RT_DIALOG, 1001, JAPANESE)]
        self.assertEqual(len(data), 964)
        header, items, end = peinfo.dialog(data)
        self.assertEqual(end, 964)
        self.assertEqual(header, dict(version=1, signature=0xFFFF, help_id=0, ex_style=0x00040000,
                                      style=0x80CA12C0, count=16, rect=(0, 0, 180, 108), menu="",
                                      window_class="", title=DISABLED,
                                      font=(9, 400, 0, 128, "MS UI Gothic")))
        for item, (cls, item_id, text, rect, style, ex_style) in zip(items, ITEMS):
            with self.subTest(id=item_id, text=text):
                self.assertEqual((item["window_class"], item["id"], item["rect"], item["style"], item["ex_style"]),
                                 (cls, item_id, rect, style, ex_style))
                self.assertEqual((item["help_id"], item["extra"]), (0, 0))
                if text is not None:
                    self.assertEqual(item["title"], text)
        self.assertIn("korvane", items[3]["title"])

    def test_icon_group_of_four_32_bit_images(self):
        group = self.resources[(RT_GROUP_ICON, 2001, JAPANESE)]
        self.assertEqual(struct.unpack_from("<HHH", group, 0), (0, 1, 4))
        for n, (size, length) in enumerate(ICONS):
            with self.subTest(size=size):
                width, height, colours, _, planes, bits, stored, icon_id = struct.unpack_from(
                    "<BBBBHHIH", group, 6 + 14 * n)
                self.assertEqual((width, height, colours, planes, bits, stored, icon_id),
                                 (size % 256, size % 256, 0, 1, 32, length, n + 1))
                image = self.resources[(RT_ICON, n + 1, JAPANESE)]
                self.assertEqual(len(image), length)
                header = struct.unpack_from("<IiiHHI", image, 0)
                self.assertEqual(header, (40, size, 2 * size, 1, 32, 0))
                # Not blank: some pixels are opaque and some transparent.
                alphas = image[40 + 3:40 + size * size * 4:4]
                self.assertTrue(any(a == 255 for a in alphas) and any(a == 0 for a in alphas))

    def test_version_record(self):
        self.assertEqual(len(self.pe.FileInfo[0]), 2)
        fixed = self.pe.VS_FIXEDFILEINFO[0]
        self.assertEqual((fixed.Signature, fixed.StrucVersion), (0xFEEF04BD, 0x00010000))
        self.assertEqual((fixed.FileVersionMS, fixed.FileVersionLS), (0x00010000, 0))
        self.assertEqual((fixed.ProductVersionMS, fixed.ProductVersionLS), (0x00010000, 0))
        self.assertEqual((fixed.FileFlagsMask, fixed.FileFlags, fixed.FileOS), (0x3F, 0, 0x00040004))
        self.assertEqual((fixed.FileType, fixed.FileSubtype, fixed.FileDateMS, fixed.FileDateLS), (1, 0, 0, 0))
        string_info = next(info for info in self.pe.FileInfo[0] if info.Key == b"StringFileInfo")
        self.assertEqual(len(string_info.StringTable), 1)
        table = string_info.StringTable[0]
        self.assertEqual(table.LangID, b"041104b0")
        entries = [(key.decode(), value.decode()) for key, value in table.entries.items()]
        self.assertEqual([key for key, _ in entries],
                         ["CompanyName", "FileDescription", "FileVersion", "InternalName", "LegalCopyright",
                          "OriginalFilename", "ProductName", "ProductVersion"])
        values = dict(entries)
        for key, value in (("CompanyName", "korvane"), ("FileVersion", "1.0.0.0"),
                           ("InternalName", "Volleytapper.exe"), ("OriginalFilename", "Volleytapper.exe"),
                           ("ProductName", "Volleytapper"), ("ProductVersion", "1.0.0.0")):
            self.assertEqual(values[key], value)
        var_info = next(info for info in self.pe.FileInfo[0] if info.Key == b"VarFileInfo")
        self.assertEqual(var_info.Var[0].entry, {b"Translation": "0x0411 0x04b0"})

    def test_small(self):
        with open(EXE, "rb") as f:
            self.assertLess(len(f.read()), 100 * 1024)


if __name__ == "__main__":
    unittest.main()
