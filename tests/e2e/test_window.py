"""The control window of the real Volleytapper.exe under Wine, driven from the
keyboard as a user would, and what it leaves in the settings file."""
import os
import unittest

from winedesk import DISABLED, ENABLED, FIELDHOST, DesktopTest, ini_path, read_ini, settings_text, wait_for

IDC_TOGGLE = 3401
FIELDS = ("WaitDown", "WaitUp", "LimitCount")  # in the window's order, which is the tab order
TYPING_TABLE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "fields", "typing.txt")


def typing_rows():
    """(what, field, start, keys, shows, setting) of the table shared with the native test."""
    with open(TYPING_TABLE, encoding="utf-8") as f:
        lines = [line for line in f if line.strip() and not line.startswith("#")]
    return [tuple(cell.strip() for cell in line.split("|")) for line in lines]


def sections(lines):
    """{section: {key: value}} of the settings file's lines."""
    out, current = {}, None
    for line in lines:
        if line.startswith("["):
            current = out.setdefault(line.strip("[]"), {})
        elif "=" in line:
            key, value = line.split("=", 1)
            current[key] = value
    return out


class ControlWindow(DesktopTest):
    def test_first_start_shows_the_defaults_and_writes_a_new_file_at_close(self):
        exe, app = self.desk.open_app("first")
        self.assertEqual(app.fields(), [DISABLED, "10", "40", "0", "有効にする"])
        self.assertIsNone(read_ini(ini_path(exe)))  # nothing is written while the window is open
        self.assertEqual(app.close(), 0)
        self.assertEqual(read_ini(ini_path(exe)), settings_text(0, 10, 40, 0))

    def test_enabled_start_arms_at_open_and_close_records_the_armed_state(self):
        exe, app = self.desk.open_app("armed", ini="[Setting]\nEnabledStart=5\n")
        self.assertEqual(app.fields()[0::4], [ENABLED, "無効にする"])
        self.assertEqual(app.close(), 0)
        self.assertEqual(sections(read_ini(ini_path(exe)))["Setting"]["EnabledStart"], "1")

        app = self.desk.start_app(exe)
        app.wait_window()
        app.wait_title(ENABLED)
        for title, button in ((DISABLED, "有効にする"), (ENABLED, "無効にする"), (DISABLED, "有効にする")):
            self.desk.key(app.window, "Return")  # Enter in the first edit presses the default button
            self.assertEqual(app.fields()[0::4], [title, button])
        self.assertEqual(app.close(), 0)
        self.assertEqual(sections(read_ini(ini_path(exe)))["Setting"]["EnabledStart"], "0")

    def test_values_outside_the_ranges_or_no_numbers_are_shown_and_saved_within_them(self):
        cases = [  # the file's [Setting] lines; the fields then shown; what is saved
            ("WaitUp=0\nWaitDown=20000\nLimitCount=1000", ["9999", "1", "999"], ("0", "9999", "1", "999")),
            ("WaitDown=-5\nLimitCount=-1", ["0", "40", "0"], ("0", "0", "40", "0")),
            ("WaitUp=abc\nEnabledStart=yes", ["10", "1", "0"], ("0", "10", "1", "0")),
            ("WaitDown=\nWaitUp=\nEnabledStart=", ["10", "40", "0"], ("0", "10", "40", "0")),  # the defaults
        ]
        for n, (lines, shown, saved) in enumerate(cases):
            with self.subTest(file=lines):
                ini = f"[Other]\nWaitUp=25\nWaitDown=3\n[Setting]\n{lines}\n"
                exe, app = self.desk.open_app(f"ranges-{n}", ini=ini)
                self.assertEqual(app.fields(), [DISABLED, *shown, "有効にする"])
                self.assertEqual(app.close(), 0)
                written = sections(read_ini(ini_path(exe)))
                self.assertEqual(written["Setting"], dict(zip(("EnabledStart", "WaitDown", "WaitUp", "LimitCount"), saved)))
                self.assertEqual(written["Other"], {"WaitUp": "25", "WaitDown": "3"})  # other sections stay

    def test_set_up_takes_the_shown_number_when_the_edit_already_showed_it(self):
        # The host fills each edit with "0" before set-up: putting -5 or -1 into
        # such a field then changes no text, so no change is reported, and the
        # settings must still come out as the window shows them.
        self.assertEqual(self.desk.probe("-5", "0", "-1", tool=FIELDHOST), ["0 0", "1 1", "0 0"])

    def test_typed_keys_land_where_the_caret_was_and_the_setting_takes_the_number_shown(self):
        rows = typing_rows()
        self.assertTrue(rows)
        for n, (what, field, start, keys, shows, setting) in enumerate(rows):
            with self.subTest(what):
                self.desk.end_all()  # a row that failed leaves no instance to the next
                index = FIELDS.index(field)
                exe, app = self.desk.open_app(f"typing-{n}", ini=f"[Setting]\n{field}={start}\n")
                # The focus starts in the first field; Tab selects the whole text of the next.
                self.desk.key(app.window, *["Tab"] * index, *keys.split())
                self.assertEqual(app.fields()[1 + index], shows)
                self.assertEqual(app.close(), 0)
                self.assertEqual(sections(read_ini(ini_path(exe)))["Setting"][field], setting)

    def test_typed_numbers_take_effect_and_numbers_out_of_range_are_refused(self):
        exe, app = self.desk.open_app("typing")
        # The focus starts in the first field with its text selected.
        self.desk.type(app.window, "05")
        self.assertEqual(app.fields()[1], "5")
        self.desk.key(app.window, "Tab")
        self.desk.type(app.window, "0")  # WaitUp may not be 0: it is left alone while it may become a number
        self.assertEqual(app.fields()[2], "0")
        self.desk.key(app.window, "Tab")
        self.desk.type(app.window, "999")
        self.assertEqual(app.fields()[3], "999")
        self.desk.key(app.window, "End", "9")  # a fourth digit leaves the range
        self.assertEqual(app.fields()[3], "999")
        self.desk.key(app.window, "Up")  # no wrap-around at the top
        self.assertEqual(app.fields()[3], "999")
        self.desk.key(app.window, "shift+Tab")  # left, the field shows its setting again
        self.assertEqual(app.fields()[2], "40")
        self.desk.key(app.window, "Down")
        self.assertEqual(app.fields()[2], "39")
        self.assertEqual(app.close(), 0)
        self.assertEqual(read_ini(ini_path(exe)), settings_text(0, 5, 39, 999))

    def test_end_of_the_session_saves_what_the_window_holds(self):
        exe, app = self.desk.open_app("session", ini="[Setting]\nWaitUp=25\n")
        self.desk.type(app.window, "7")
        self.desk.key(app.window, "Tab", "Up")
        self.assertEqual(app.fields(), [DISABLED, "7", "26", "0", "有効にする"])
        # An end of the session that another program refused changes nothing.
        self.assertEqual(self.desk.probe("endsession"), [])
        self.assertEqual(app.fields(), [DISABLED, "7", "26", "0", "有効にする"])
        self.assertEqual(read_ini(ini_path(exe)), ["[Setting]", "WaitUp=25", ""])
        self.desk.end_session()
        self.assertEqual(app.wait_exit(), 0)
        self.assertEqual(sections(read_ini(ini_path(exe)))["Setting"],
                         {"WaitUp": "26", "EnabledStart": "0", "WaitDown": "7", "LimitCount": "0"})

    def test_readme_button_without_a_readme_names_the_missing_file_of_any_exe_name(self):
        # The last three characters of the exe's name give way to "ini" and
        # "txt", whatever they are.
        for exe_name, ini_name, readme_name in (("Volleytapper.exe", "Volleytapper.ini", "Volleytapper.txt"),
                                                ("RAPID.EXE", "RAPID.ini", "RAPID.txt"),
                                                ("rapidfire", "rapidfini", "rapidftxt"),
                                                ("tool.ex", "toolini", "tooltxt")):
            with self.subTest(exe=exe_name):
                self.desk.end_all()  # a row that failed leaves no instance to the next
                exe, app = self.desk.open_app("noreadme-" + exe_name, name=exe_name)
                folder = os.path.dirname(exe)
                self.desk.key(app.window, "Tab", "Tab", "Tab", "Tab", "Return")
                box = wait_for("the readme message", lambda: self.desk.find_window("^txtが見つかりません$"))
                expected = "Z:" + folder.replace("/", "\\") + "\\" + readme_name
                self.assertEqual(self.desk.probe("message", "txtが見つかりません"), [expected])
                # The box has no owner: the window still answers while it is open.
                app.click_control(IDC_TOGGLE)
                app.wait_title(ENABLED)
                self.desk.activate(box)
                self.desk.key(box, "Return")
                wait_for("the message to close", lambda: self.desk.find_window("^txtが見つかりません$") is None)
                self.assertEqual(app.close(), 0)
                self.assertEqual(sorted(os.listdir(folder)), sorted([exe_name, ini_name]))
                self.assertEqual(sections(read_ini(os.path.join(folder, ini_name)))["Setting"]["EnabledStart"], "1")

    def test_close_box_and_alt_f4_close_the_window_as_escape_does(self):
        for how in ("close box", "alt+F4"):
            with self.subTest(how=how):
                self.desk.end_all()
                exe, app = self.desk.open_app("close-" + how.replace(" ", "-"), ini="[Setting]\nEnabledStart=1\n")
                app.wait_title(ENABLED)
                self.desk.type(app.window, "7")
                if how == "close box":
                    self.assertEqual(self.desk.probe("close"), [])
                else:
                    self.desk.key(app.window, how)
                self.assertEqual(app.wait_exit(), 0)
                self.assertEqual(read_ini(ini_path(exe)), settings_text(1, 7, 40, 0))

    def test_pasted_text_that_is_no_number_is_refused_and_backspace_may_empty_the_field(self):
        exe, app = self.desk.open_app("pasting")
        # The edits take only digits from the keyboard, but anything from a
        # paste; each paste replaces the whole number, selected by tabbing in.
        for text, shown in (("abc", "10"), ("-5", "10"), (" 7 ", "10"), ("3 4", "10"), ("25", "25")):
            with self.subTest(pasted=text):
                self.assertEqual(self.desk.probe("copy", text), [])
                self.desk.key(app.window, "Tab", "shift+Tab", "ctrl+v")
                self.assertEqual(app.fields()[1], shown)
        # Backspace down to nothing leaves the field empty while the user
        # types, the setting at the last number shown.
        self.desk.key(app.window, "End", "BackSpace")
        self.assertEqual(app.fields()[1], "2")
        self.desk.key(app.window, "BackSpace")
        self.assertEqual(app.fields()[1], "")
        self.desk.type(app.window, "5")
        self.assertEqual(app.fields()[1], "5")
        self.desk.key(app.window, "Tab", "End", "BackSpace", "BackSpace")
        self.assertEqual(app.fields()[2], "")
        self.desk.type(app.window, "7")
        self.assertEqual(app.fields()[2], "7")
        self.assertEqual(app.close(), 0)
        self.assertEqual(read_ini(ini_path(exe)), settings_text(0, 5, 7, 0))

    def test_readme_button_opens_the_readme_beside_the_exe(self):
        exe, app = self.desk.open_app("readme", readme=True)
        self.assertTrue(os.path.exists(exe[:-3] + "txt"))
        self.desk.key(app.window, "Tab", "Tab", "Tab", "Tab", "Return")
        wait_for("a window showing the readme", lambda: self.desk.find_window("Volleytapper.*(Notepad|メモ帳)"))
        self.assertIsNone(self.desk.find_window("^txtが見つかりません$"))
        # The viewer covers the window; it has done its part.
        self.desk.run(["wine", "taskkill", "/F", "/IM", "notepad.exe"], check=False)
        wait_for("the viewer to close", lambda: self.desk.find_window("Notepad|メモ帳") is None)
        self.assertEqual(app.close(), 0)


if __name__ == "__main__":
    unittest.main()
