"""Rapid fire end to end: the real Volleytapper.exe under Wine, physical mouse
input through X, and the clicks as another program's window (the click
recorder) receives them.

Counts and orders are exact; intervals, taken from the messages' own times
(whole milliseconds), have lower bounds a millisecond under the setting and
generous upper bounds, for a loaded machine.
"""
import os
import time
import unittest

from winedesk import (DISABLED, ENABLED, TITLE_PATTERN, RecorderTest, buttons, ini_path, kinds, read_ini, read_log,
                      settings_text, wait_for)


class RapidFire(RecorderTest):
    def test_held_run_alternates_at_the_intervals_and_hides_the_right_button(self):
        self.start()
        held_ms = self.desk.held_run(1.0) * 1000  # the right button was down for no longer
        events = self.events()
        self.assertEqual(buttons(events, ("rdown", "rup", "rdouble")), [])
        clicks = buttons(events)
        self.assert_alternating_from_press(clicks)
        self.assertEqual(clicks[-1].kind, "lup")  # the button ends up
        # While the right button was held, at least a second: a press every
        # 50 ms, the first 40 ms after the run's first release.
        presses = kinds(clicks).count("ldown") - 1
        self.assertGreaterEqual(presses, 12)
        self.assertLessEqual(presses, held_ms // 50 + 1)
        # The first gap waits for the right press and the last for the left
        # release; the ones between are the worker's.
        self.assert_intervals(clicks, 2, len(clicks) - 3, wait_down=10, wait_up=40)

    def test_first_run_after_arming_keeps_its_intervals(self):
        """The first run of a newly armed engine at 100/400: its first press
        is held 100 ms and comes 400 ms after its first release, as every
        later one, though the worker's thread is new."""
        self.start("[Setting]\nEnabledStart=1\nWaitDown=100\nWaitUp=400\n")
        self.desk.held_run(1.3)
        clicks = buttons(self.events())
        self.assert_alternating_from_press(clicks)
        # The hand's press, the first release at once, then two whole clicks.
        self.assertGreaterEqual(len(clicks), 6, clicks)
        self.assert_intervals(clicks, 2, 5, wait_down=100, wait_up=400)
        # The release is timed from the clock read before its press went out:
        # the press held as long as the setting, not cut short by a slow
        # first call between the reading and the press (a few ms for the
        # load).
        self.assertGreaterEqual(clicks[3].time - clicks[2].time, 95, clicks)

    def test_latched_run_holds_back_everything_but_its_own_clicks(self):
        self.start()
        self.desk.start_run(0.2)
        self.desk.latch_run()
        self.desk.mouse(("wait", 0.3), ("move", (100, 100)), ("move", (200, 150)), ("click", 4), ("click", 5),
                        ("click", 2), ("wait", 0.3))
        clicks_while_latched = len(buttons(read_log(self.log)))
        self.desk.mouse(("down", 1), ("wait", 0.1), ("move", (300, 333)), ("wait", 0.3), ("up", 1), ("wait", 0.2),
                        ("down", 3), ("up", 3), ("wait", 0.3), ("down", 3), ("up", 3))
        events = self.events()
        self.assertEqual(buttons(events, ("wheel", "hwheel", "mdown", "mup")), [])
        moves = {(e.x, e.y) for e in events if e.kind == "move"}
        self.assertNotIn((100, 100), moves)
        self.assertNotIn((200, 150), moves)
        self.assertIn((300, 333), moves)  # unlatched: moves pass again
        clicks = buttons(events)
        self.assertGreater(clicks_while_latched, 6)  # the run went on by itself
        self.assert_alternating_from_press(clicks)
        self.assertEqual(clicks[-1].kind, "lup")
        # Only the right click made after the run reaches the recorder.
        rights = buttons(events, ("rdown", "rup"))
        self.assertEqual(kinds(rights), ["rdown", "rup"])
        self.assertGreater(rights[0].time, clicks[-1].time)

    def test_run_goes_by_the_fields_shown_for_values_outside_their_ranges(self):
        # A negative wait or limit from the file shows as 0: presses released
        # at once, and no limit.
        self.start("[Setting]\nEnabledStart=1\nWaitDown=-5\nLimitCount=-1\n")
        self.assertEqual(self.app.fields(), [ENABLED, "0", "40", "0", "無効にする"])
        self.desk.held_run(1.0)
        clicks = buttons(self.events())
        self.assert_alternating_from_press(clicks)
        self.assertGreaterEqual(kinds(clicks).count("ldown") - 1, 12)
        self.assert_intervals(clicks, 2, len(clicks) - 3, wait_down=0, wait_up=40)

    def test_limit_of_three_presses(self):
        self.start("[Setting]\nEnabledStart=1\nLimitCount=3\n")
        # Held to the end: nothing to re-synchronise, the hand lets go last.
        self.desk.start_run(1.0)
        self.desk.mouse(("up", 3), ("wait", 0.3), ("up", 1))
        held = buttons(self.events())
        self.assertEqual(kinds(held), ["ldown", "lup", "ldown", "lup", "ldown", "lup"])
        self.assertGreater(held[-1].time - held[-2].time, 900)  # the last release is the hand's
        # Latched: the re-synchronisation releases the button when the run ends.
        self.desk.start_run(0.1)
        self.desk.latch_run()
        self.desk.mouse(("wait", 1.0), ("down", 3), ("up", 3))
        latched = buttons(self.events())[len(held):]
        self.assertEqual(kinds(latched), ["ldown", "lup", "ldown", "lup", "ldown", "lup"])
        self.assert_intervals(latched, 2, 4, wait_down=10, wait_up=40)
        self.assertGreater(latched[-1].time - latched[-2].time, 800)

    def test_end_of_the_session_during_a_latched_run_saves_and_lets_the_button_go(self):
        # The session's end reaches one process after the other in the order
        # of their ids: the recorder comes after Volleytapper, so it is still
        # there to see the release that ends the run.
        # Held down nine tenths of the time: a run cut off anywhere would most
        # likely leave the button down.
        self.start("[Setting]\nEnabledStart=5\nWaitDown=45\nWaitUp=5\n", recorder_last=True)
        self.desk.start_run(0.2)
        self.desk.latch_run()
        self.desk.mouse(("wait", 0.5))
        self.assertGreater(len(buttons(read_log(self.log))), 6)  # latched: the run goes on by itself
        self.desk.end_session()
        self.assertEqual(self.app.wait_exit(), 0)
        self.assertEqual(read_ini(ini_path(self.exe)), settings_text(1, 45, 5, 0))
        clicks = buttons(self.events())
        self.assert_alternating_from_press(clicks)
        self.assertEqual(clicks[-1].kind, "lup")

    def test_disarming_during_a_run_stops_the_clicks_and_arming_resumes_it(self):
        self.start()
        self.app.activate()  # the keyboard goes to the window; the recorder never takes it
        self.point_at_recorder()
        self.desk.start_run(0.5)
        self.desk.key(self.app.window, "Return", mouse_held=True)
        self.app.wait_title(DISABLED)
        time.sleep(0.6)
        self.desk.key(self.app.window, "Return", mouse_held=True)
        self.app.wait_title(ENABLED)
        time.sleep(0.5)
        self.desk.end_held_run()
        clicks = buttons(self.events())
        self.assert_alternating_from_press(clicks)
        gaps = [(after.time - before.time, n) for n, (before, after) in enumerate(zip(clicks, clicks[1:]))]
        pauses = [n for gap, n in gaps[1:-1] if gap > 400]
        self.assertEqual(len(pauses), 1, gaps)
        pause = pauses[0]
        # Disarmed with the left held: the button was left down, as the hand held it.
        self.assertEqual(clicks[pause].kind, "ldown")
        # Armed again, the open run goes on at once, with the release that is due.
        self.assertEqual(clicks[pause + 1].kind, "lup")
        self.assertGreaterEqual(len(clicks) - pause, 8)
        self.assertEqual(clicks[-1].kind, "lup")

    def test_a_run_let_go_while_disarmed_ends_when_armed_again(self):
        self.start()
        self.app.activate()
        self.point_at_recorder()
        self.desk.start_run(0.5)
        self.desk.key(self.app.window, "Return", mouse_held=True)
        self.app.wait_title(DISABLED)
        disarmed = len(buttons(self.events()))
        # Both buttons let go while disarmed (the right's release held back by
        # the hook kept for it alone), then armed again and a right click.
        self.desk.mouse(("up", 3), ("up", 1), ("wait", 0.3))
        self.desk.key(self.app.window, "Return")
        self.app.wait_title(ENABLED)
        self.point_at_recorder()
        self.desk.mouse(("click", 3), ("wait", 0.5))
        events = self.events()
        clicks = buttons(events)
        self.assert_alternating_from_press(clicks)
        # Disarmed with the left held, the button was left down; after that the
        # windows see the hand's release and nothing of the old run.
        self.assertEqual(clicks[disarmed - 1].kind, "ldown")
        self.assertEqual(kinds(clicks[disarmed:]), ["lup"])
        self.assertEqual(kinds(buttons(events, ("rdown", "rup")))[-2:], ["rdown", "rup"])

    def test_the_right_let_go_after_a_disarm_or_a_close_in_a_held_run_reaches_no_window(self):
        """Disarmed or closed with both buttons held, then the right let go:
        the run's right press was held back, so its release must not reach
        the windows alone (they turn it into a context menu). A close ends
        the process once the right is let go."""
        for key in ("Return", "Escape"):
            with self.subTest(key=key):
                self.desk.end_all()
                self.log = os.path.join(self.desk.root, f"{self.id().rsplit('.', 1)[-1]}-{key}.log")
                self.start()
                self.app.activate()
                self.point_at_recorder()
                self.desk.start_run(0.5)
                self.desk.key(self.app.window, key, mouse_held=True)
                if key == "Return":
                    self.app.wait_title(DISABLED)
                else:
                    wait_for("the window to go", lambda: self.desk.find_window(TITLE_PATTERN) is None, interval=0.05)
                    self.assertIsNone(self.app.process.poll(), "the process ended with the right held")
                self.desk.mouse(("wait", 0.5), ("up", 3))
                released = time.monotonic()
                self.desk.mouse(("wait", 0.1), ("up", 1))
                if key == "Escape":
                    self.assertEqual(self.app.wait_exit(), 0)
                    print(f"the process ended {(time.monotonic() - released) * 1000:.0f} ms after the right's release")
                events = self.events()
                self.assertEqual(kinds(buttons(events, ("rdown", "rup", "rdouble"))), [])
                clicks = buttons(events)
                self.assert_alternating_from_press(clicks)
                self.assertEqual(clicks[-1].kind, "lup")

    def test_disarming_during_the_fastest_run_returns_at_once(self):
        """Under Wine mouse_event waits for every hook's answer: a disarm that
        waited for the worker without answering its own hook froze for 2 s."""
        self.start("[Setting]\nEnabledStart=1\nWaitDown=0\nWaitUp=1\n")
        self.app.activate()
        self.point_at_recorder()
        took = []
        for _ in range(3):
            # A latched run at 0/1, then Enter in the window.
            self.desk.start_run(0.1)
            self.desk.latch_run()
            self.desk.mouse(("wait", 0.4))
            self.desk.xdotool("windowfocus", "--sync", self.app.window)
            time.sleep(0.2)
            started = time.monotonic()
            self.desk.xdotool("key", "Return")
            wait_for("the disarmed title", lambda: self.app.title() == DISABLED, interval=0.005)
            took.append(time.monotonic() - started)
            # Armed again, the run goes on until a right click ends it.
            self.desk.key(self.app.window, "Return")
            self.app.wait_title(ENABLED)
            self.point_at_recorder()
            self.desk.mouse(("click", 3), ("wait", 0.3))
        print(f"disarm during a 0/1 run: {', '.join(f'{t * 1000:.0f} ms' for t in took)}")
        self.assertLess(max(took), 0.5, took)
        clicks = buttons(self.events())
        self.assert_alternating_from_press(clicks)
        self.assertEqual(clicks[-1].kind, "lup")  # the hand let go: the button is up
        # Closing waits for the worker the same way: Escape until the window is
        # gone. Wine takes about 2 s to take any closed dialog off a display
        # without a window manager, disarmed too; the hook's 2 s came on top.
        self.desk.start_run(0.1)
        self.desk.latch_run()
        self.desk.mouse(("wait", 0.4))
        self.desk.xdotool("windowfocus", "--sync", self.app.window)
        time.sleep(0.2)
        started = time.monotonic()
        self.desk.xdotool("key", "Escape")
        wait_for("the window to close", lambda: self.desk.find_window(TITLE_PATTERN) is None, interval=0.005)
        closed = time.monotonic() - started
        print(f"close during a 0/1 run: {closed * 1000:.0f} ms")
        self.assertLess(closed, 3.0)
        self.assertEqual(self.app.wait_exit(), 0)
        self.assertEqual(buttons(self.events())[-1].kind, "lup")

    def test_wait_up_typed_during_a_run_changes_the_period_within_it(self):
        self.start()
        self.app.activate()
        self.point_at_recorder()
        self.desk.start_run(0.6)
        self.desk.key(self.app.window, "Tab", "1", "0", "0", mouse_held=True)
        self.desk.mouse(("wait", 1.5))
        self.desk.end_held_run()
        clicks = buttons(self.events())
        self.assert_alternating_from_press(clicks)
        self.assert_intervals(clicks, 2, 8, wait_down=10, wait_up=40)
        self.assert_intervals(clicks, len(clicks) - 9, len(clicks) - 3, wait_down=10, wait_up=100)
        self.assertEqual(self.app.fields()[2], "100")


if __name__ == "__main__":
    unittest.main()
