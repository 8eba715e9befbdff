"""The control window of the real Volleytapper.exe under Wine, driven from the
keyboard as a user would, and what it leaves in the settings file."""
import os
import unittest

from winedesk import DISABLED, ENABLED, DesktopTest, ini_path, read_ini, settings_text, wait_for

IDC_TOGGLE = 3401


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

    def test_values_outside_the_ranges_are_shown_and_saved_within_them(self):
        ini = "[Other]\nWaitUp=25\nWaitDown=3\n[Setting]\nWaitUp=0\nWaitDown=20000\nLimitCount=1000\n"
        exe, app = self.desk.open_app("ranges", ini=ini)
        self.assertEqual(app.fields()[1:4], ["9999", "1", "999"])
        self.assertEqual(app.close(), 0)
        saved = sections(read_ini(ini_path(exe)))
        self.assertEqual(saved["Setting"], {"EnabledStart": "0", "WaitDown": "9999", "WaitUp": "1", "LimitCount": "999"})
        self.assertEqual(saved["Other"], {"WaitUp": "25", "WaitDown": "3"})  # other sections stay as they were

    def test_typed_numbers_take_effect_and_numbers_out_of_range_are_refused(self):
        exe, app = self.desk.open_app("typing")
        # The focus starts in the first field with its text selected.
        self.desk.type(app.window, "05")
        self.assertEqual(app.fields()[1], "5")
        self.desk.key(app.window, "Tab")
        self.desk.type(app.window, "0")  # WaitUp may not be 0
        self.assertEqual(app.fields()[2], "40")
        self.desk.key(app.window, "Tab")
        self.desk.type(app.window, "999")
        self.assertEqual(app.fields()[3], "999")
        self.desk.key(app.window, "End", "9")  # a fourth digit leaves the range
        self.assertEqual(app.fields()[3], "999")
        self.desk.key(app.window, "Up")  # no wrap-around at the top
        self.assertEqual(app.fields()[3], "999")
        self.desk.key(app.window, "shift+Tab", "Down")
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

    def test_readme_button_without_a_readme_names_the_missing_file(self):
        exe, app = self.desk.open_app("noreadme")
        self.desk.key(app.window, "Tab", "Tab", "Tab", "Tab", "Return")
        box = wait_for("the readme message", lambda: self.desk.find_window("^txtが見つかりません$"))
        expected = "Z:" + exe[:-3].replace("/", "\\") + "txt"
        self.assertEqual(self.desk.probe("message", "txtが見つかりません"), [expected])
        # The box has no owner: the window still answers while it is open.
        app.click_control(IDC_TOGGLE)
        app.wait_title(ENABLED)
        self.desk.activate(box)
        self.desk.key(box, "Return")
        wait_for("the message to close", lambda: self.desk.find_window("^txtが見つかりません$") is None)
        self.assertEqual(app.close(), 0)
        self.assertEqual(sections(read_ini(ini_path(exe)))["Setting"]["EnabledStart"], "1")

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
