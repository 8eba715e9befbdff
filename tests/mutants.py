#!/usr/bin/env python3
"""Plants deliberate mistakes in the engine, one at a time, and reports which
of them the model check catches (seed, step, time) and how many other native
tests fail. Each source file is restored after its run; the native build is
rebuilt at the end.

    tests/mutants.py        (after cmake --preset native)
"""
import os
import re
import subprocess
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
MUTANTS = [
 ("no resync on disarm", "engine/worker.cpp", "        ResynchroniseLeftButton();\n        if (!enabled.load()) return 0;", "        if (!enabled.load()) return 0;\n        ResynchroniseLeftButton();"),
 ("no idle resync (only after a served run)", "engine/worker.cpp", "        if (enabled.load() && firing.load()) ServeRun(clock);\n", "        if (enabled.load() && firing.load()) { ServeRun(clock); ResynchroniseLeftButton(); }\n        else if (false)\n"),
 ("row 11 forgets latched", "engine/gesture.cpp", "        latched.store(true);\n        stopArmed.store(false);", "        stopArmed.store(false);"),
 ("row 11 keeps stopArmed", "engine/gesture.cpp", "        latched.store(true);\n        stopArmed.store(false);", "        latched.store(true);"),
 ("row 5 ends without clearing latched", "engine/gesture.cpp", "    firing.store(false);\n    latched.store(false);", "    firing.store(false);"),
 ("row 7 ends the run", "engine/gesture.cpp", "if (leftHeld.load() || stopArmed.load()) EndRun();", "EndRun();"),
 ("no sleep after a release", "engine/worker.cpp", "            clock.lastReleaseTime = now;\n            // Always let at least one sleep separate a release from the next press.\n            Sleep(1);", "            clock.lastReleaseTime = now;"),
 ("release timed from the release", "engine/worker.cpp", "WaitIsOver(now, clock.lastPressTime, Settings::WaitDown.load())", "WaitIsOver(now, clock.lastReleaseTime, Settings::WaitDown.load())"),
 ("absolute deadline", "engine/worker.cpp", "    return now - last >= static_cast<DWORD>(waitMs);", "    return now >= last + static_cast<DWORD>(waitMs);"),
 ("timeEndPeriod skipped at the limit", "engine/worker.cpp", "    timeEndPeriod(1);\n}", "    if (!LimitReached(pressCount)) timeEndPeriod(1);\n}"),
 ("unhook after the wait", "engine/switch.cpp", "    RapidFireState::enabled.store(false);\n    RemoveMouseHook();\n    if (WorkerHandle != nullptr) JoinWorker();", "    RapidFireState::enabled.store(false);\n    if (WorkerHandle != nullptr) JoinWorker();\n    RemoveMouseHook();"),
 ("limit off by one", "engine/worker.cpp", "return limit != 0 && pressCount >= limit;", "return limit != 0 && pressCount > limit;"),
 ("press not counted", "engine/worker.cpp", "int32_t pressCount = pressCounted.load() ? 1 : 0;", "int32_t pressCount = 0;"),
 ("injected events reach the rules", "hook/hook.cpp", "if (event->flags == 0 && GetMessageExtraInfo() == 0 &&", "if ((event->flags & 0) == 0 && GetMessageExtraInfo() == 0 &&"),

]


def run(command):
    return subprocess.run(command, shell=True, cwd=ROOT, capture_output=True, text=True)


def main():
    for name, path, old, new in MUTANTS:
        source = os.path.join(ROOT, path)
        with open(source) as f:
            original = f.read()
        assert old in original, f"{name}: the code to change is not in {path} any more"
        with open(source, "w") as f:
            f.write(original.replace(old, new, 1))
        try:
            build = run("cmake --build build/native 2>&1")
            if build.returncode != 0:
                print(f"{name}: does not build")
                continue
            started = time.monotonic()
            model = run("timeout 120 build/native/tests/engine_tests --gtest_filter='Model*' 2>&1")
            seconds = time.monotonic() - started
            found = re.search(r"model check: seed (\d+).*failed at step (\d+): (.*)", model.stdout)
            others = run("timeout 60 build/native/tests/engine_tests --gtest_filter='-Model*' 2>&1")
            failed = sum(1 for line in others.stdout.splitlines() if line.startswith("[  FAILED  ]") and "(" in line)
            verdict = (f"caught at seed {found[1]} step {found[2]} ({found[3]}) in {seconds:.2f} s" if found
                       else "not caught")
            hung = f" (exit {others.returncode}: they hung or crashed)" if others.returncode not in (0, 1) else ""
            print(f"{name}: model check {verdict}; other tests failing: {failed}{hung}")
        finally:
            with open(source, "w") as f:
                f.write(original)
    run("cmake --build build/native")


if __name__ == "__main__":
    main()
