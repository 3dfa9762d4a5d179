"""End-to-end tests of what the program keeps of the site and of one copy per user: cookies
across a restart, and a second start with and without a session bus, while the first copy
writes localStorage and IndexedDB. One case per run; see --case."""

import argparse
import os
import signal
import sqlite3
import sys
import time

from Xlib import X

import harness
from run_e2e import IDENTIFIER, run_case

COOKIE_FILE = "cookies.sqlite"
IN_USE_LINE = "another copy is already running on the user-data folder "
WRITE_SECONDS = 3


def storage_site(args):
    return harness.Site(args.port, args.cert, args.key, [], files={
        "/ulmareth/": (os.path.join(harness.SITE, "storage.html"), "text/html"),
        "/ulmareth/storage.js": (os.path.join(harness.SITE, "storage.js"), "text/javascript")})


def page_loads(site):
    return site.requests.count("/ulmareth/")


def start(args, env, work, name):
    """The program with its standard error in a file of its own."""
    folder = os.path.join(work, name)
    os.makedirs(folder, exist_ok=True)
    return harness.Program(args.program, env, folder)


def close(screen, window, program, checks, what):
    screen.close(window)
    checks.equal(program.wait(15), 0, "exit status of %s after WM_DELETE_WINDOW" % what)


def files_holding(root, needle, outside):
    """Files under `root`, but not under `outside`, whose bytes contain `needle`."""
    found = []
    for parent, _, names in os.walk(root):
        if os.path.commonpath([parent, outside]) == outside:
            continue
        for name in names:
            path = os.path.join(parent, name)
            try:
                with open(path, "rb") as f:
                    if needle in f.read():
                        found.append(path)
            except OSError:
                continue
    return found


def case_cookies(args, work, checks):
    site = storage_site(args)
    desktop = harness.Desktop()
    env = desktop.env(work)
    folder = os.path.join(work, "data", IDENTIFIER)
    token = "e2e-%d" % os.getpid()
    program = start(args, env, work, "first")
    try:
        screen = harness.Screen(desktop.name)
        window = screen.wait_window(30)
        checks.equal(site.report(60)["cookie"], "", "cookies of a first start")
        site.controls.put({"cookies": token})
        set_cookies = site.event("cookies", 15)["cookie"]
        checks.equal(sorted(set_cookies.split("; ")), ["kept=" + token, "session=" + token],
                     "the page's cookies once set")
        close(screen, window, program, checks, "the first run")

        stored = os.path.join(folder, COOKIE_FILE)
        if checks.expect(os.path.isfile(stored), "cookie file %s" % stored):
            with sqlite3.connect("file:%s?mode=ro" % stored, uri=True) as db:
                rows = db.execute("SELECT name, value, host, expiry, isSecure FROM moz_cookies").fetchall()
            checks.equal([(r[0], r[1], r[2], r[4]) for r in rows], [("kept", token, "127.0.0.1", 1)],
                         "cookies in the file (the session cookie is never written)")
            checks.expect(all(r[3] == 2114380800 for r in rows), "the cookie's expiry: %r" % rows)
        checks.equal(files_holding(work, token.encode(), folder), [],
                     "files outside the user-data folder that hold the cookie")

        program = start(args, env, work, "second")
        window = screen.wait_window(30)
        after = site.report(60)["cookie"]
        checks.equal(after, "kept=" + token, "cookies after a restart")
        print("cookies: %d set, %d after the restart (%r)" % (len(set_cookies.split("; ")),
                                                              len(after.split("; ")) if after else 0, after))
        close(screen, window, program, checks, "the second run")
    finally:
        program.kill()
        desktop.stop()
        site.stop()


class Cover:
    """A window of the test's own over the whole screen, holding the input focus: the program's
    window is in front and focused again only if the program presents it."""

    def __init__(self, screen):
        self.screen = screen
        root = screen.root
        geometry = root.get_geometry()
        self.window = root.create_window(0, 0, geometry.width, geometry.height, 0,
                                         screen.display.screen().root_depth, override_redirect=True)
        self.window.map()
        self.window.raise_window()
        screen.display.sync()
        screen.display.set_input_focus(self.window, X.RevertToParent, X.CurrentTime)
        screen.display.sync()

    def presented(self, window):
        """Whether `window` has the input focus and is stacked above the cover."""
        focus = self.screen.display.get_input_focus().focus
        stack = [w.id for w in self.screen.root.query_tree().children]
        focused = not isinstance(focus, int) and focus.id == window.id
        return focused and stack.index(window.id) > stack.index(self.window.id)

    def remove(self):
        self.window.destroy()
        self.screen.display.sync()


def lost(written, read):
    keys, records = set(read["keys"]), set(read["records"])
    return ([k for k in written["accepted"] if k not in keys],
            [k for k in written["committed"] if k not in records])


def instance_case(args, work, checks, bus):
    """Copy A writes; a second start B comes while it does; then a restart reads what A wrote;
    then that copy is killed with SIGKILL and one more start must get the folder."""
    site = storage_site(args)
    desktop = harness.Desktop()
    extra = {} if bus else {"DBUS_SESSION_BUS_ADDRESS": "unix:path=" + os.path.join(work, "no-bus")}
    env = desktop.env(work, **extra)
    folder = os.path.join(work, "data", IDENTIFIER)
    first = start(args, env, work, "first")
    programs = [first]
    mode = "with a session bus" if bus else "without a session bus"
    try:
        screen = harness.Screen(desktop.name)
        window = screen.wait_window(30)
        site.report(60)
        if bus:
            # What the desktop matches with the application's entry.
            app_id = window.get_full_property(screen.display.intern_atom("_GTK_APPLICATION_ID"), screen.utf8)
            checks.equal(app_id and app_id.value.decode(), IDENTIFIER, "_GTK_APPLICATION_ID of the window")
        cover = Cover(screen)
        site.controls.put({"write": "A", "seconds": WRITE_SECONDS})
        time.sleep(0.5)  # A is writing

        second = start(args, env, work, "second")
        programs.append(second)
        # Were the second copy to show the page, it would write at the same time as A.
        site.controls.put({"write_if_fresh": "B", "seconds": WRITE_SECONDS})
        seen_second_window = False
        while second.process.poll() is None and time.monotonic() - second.started < 20:
            seen_second_window = seen_second_window or len(screen.windows()) > 1
            time.sleep(0.02)
        status = second.process.poll()
        took = time.monotonic() - second.started
        if not checks.expect(status is not None, "the second start %s still runs after %.0f s "
                             "(a window of its own: %s)" % (mode, took, seen_second_window)):
            return
        lines = [l for l in second.stderr().splitlines() if l.strip()]
        print("second start %s: status %d after %.2f s, stderr %r" % (mode, status, took, lines))
        if bus:
            checks.equal(status, 0, "status of a second start %s" % mode)
            checks.equal(lines, [], "standard error of the second start")
        else:
            checks.equal(status, 101, "status of a second start %s" % mode)
            checks.equal(lines, [IN_USE_LINE + folder], "the second start's one line")
        checks.expect(not seen_second_window, "no second window while the second start ran")

        if bus:
            # A start with a data home of its own still hands over: it never resolves a folder.
            elsewhere = os.path.join(work, "elsewhere")
            third = start(args, desktop.env(work, XDG_DATA_HOME=elsewhere), work, "third")
            programs.append(third)
            checks.equal(third.wait(30), 0, "status of a start with another data home")
            checks.expect(not os.path.exists(elsewhere), "that start made no folder")
            deadline = time.monotonic() + 5
            while not cover.presented(window) and time.monotonic() < deadline:
                time.sleep(0.05)
            checks.expect(cover.presented(window), "the first window is in front and focused")
        cover.remove()

        written = site.event("written", WRITE_SECONDS + 30)
        deadline = time.monotonic() + 10
        while not site.controls.empty() and time.monotonic() < deadline:
            time.sleep(0.05)  # A takes B's instruction and leaves it
        time.sleep(1)
        checks.equal(len(screen.windows()), 1, "windows after the second start")
        checks.equal(first.process.poll(), None, "the first copy after the second start")
        checks.equal(page_loads(site), 1, "page loads: only the first copy showed the page")
        close(screen, window, first, checks, "the first copy")

        restarted = start(args, env, work, "restart")
        programs.append(restarted)
        window = screen.wait_window(30)
        site.report(60)
        site.controls.put("read")
        read = site.event("read", 30)
        lost_keys, lost_records = lost(written, read)
        print("A wrote %d localStorage keys and %d IndexedDB records (%d refused, %d aborted); "
              "lost after the restart: %d keys, %d records"
              % (len(written["accepted"]), len(written["committed"]), len(written["refused"]),
                 len(written["aborted"]), len(lost_keys), len(lost_records)))
        checks.expect(len(written["accepted"]) > 100 and len(written["committed"]) > 100,
                      "the page wrote: %d keys, %d records" % (len(written["accepted"]), len(written["committed"])))
        checks.equal((written["refused"], written["aborted"]), ([], []), "writes that failed")
        checks.equal((lost_keys[:5], lost_records[:5]), ([], []), "accepted keys and committed records lost")
        checks.equal(sorted(k for k in read["keys"] if not k.startswith("A-")), [], "keys of another copy")

        # Killed outright: the hold on the folder (and the bus name) goes with the process.
        os.kill(restarted.process.pid, signal.SIGKILL)
        restarted.process.wait(10)
        deadline = time.monotonic() + 10
        while screen.windows() and time.monotonic() < deadline:
            time.sleep(0.05)  # the X server takes the killed copy's window away
        after_kill = start(args, env, work, "after-kill")
        programs.append(after_kill)
        window = screen.wait_window(30)
        site.report(60)
        print("start after SIGKILL: window and page after %.2f s" % (time.monotonic() - after_kill.started))
        checks.equal(after_kill.process.poll(), None, "the start after SIGKILL runs")
        close(screen, window, after_kill, checks, "the start after SIGKILL")
    finally:
        for program in programs:
            program.kill()
        desktop.stop()
        site.stop()


CASES = {"cookies": case_cookies,
         "instance-bus": lambda args, work, checks: instance_case(args, work, checks, True),
         "instance-no-bus": lambda args, work, checks: instance_case(args, work, checks, False)}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--case", required=True, choices=sorted(CASES))
    parser.add_argument("--program", required=True)
    parser.add_argument("--cert", required=True)
    parser.add_argument("--key", required=True)
    parser.add_argument("--port", type=int, required=True)
    args = parser.parse_args()
    return run_case(CASES, args)


if __name__ == "__main__":
    sys.exit(main())
