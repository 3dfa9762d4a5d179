"""End-to-end tests of the real program: its window under Xvfb, the maker's site played by a
local HTTPS server, every page command refused. One case per run; see --case."""

import argparse
import configparser
import contextlib
import json
import os
import queue
import re
import shutil
import subprocess
import sys
import tempfile
import time

import harness

sys.path.insert(0, os.path.join(harness.HERE, "..", "startup"))
import streams  # noqa: E402

IDENTIFIER = "com.oveltrin.ulmareth-events"
WRONG_KEY_LINE = "a page command with a wrong invoke key was dropped"
# After its first lines the wrong-key line is bounded: the ones left out are counted.
WRONG_KEY_COUNT = re.compile("^\u2026 and ([0-9]+) more: " + re.escape(WRONG_KEY_LINE) + "$")


def wrong_key_tally(stderr):
    """(wrong-key lines, lines left out as the counts say, count lines) on standard error."""
    lines = counted = counts = 0
    for line in stderr.splitlines():
        if line == WRONG_KEY_LINE:
            lines += 1
        elif WRONG_KEY_COUNT.match(line):
            counted += int(WRONG_KEY_COUNT.match(line).group(1))
            counts += 1
    return lines, counted, counts


class Checks:
    def __init__(self):
        self.failures = []

    def expect(self, condition, what):
        if not condition:
            self.failures.append(what)
        return condition

    def equal(self, got, want, what):
        return self.expect(got == want, "%s: got %r, want %r" % (what, got, want))


def rejected(result, text):
    return result == {"state": "rejected", "value": text, "type": "string"}


def image_pixels(path, x, y, width, height):
    """The RGB bytes of a region of a screenshot, through ImageMagick."""
    out = subprocess.run(["convert", path, "-crop", "%dx%d+%d+%d" % (width, height, x, y),
                          "+repage", "-depth", "8", "rgb:-"], check=True, capture_output=True, timeout=30)
    return out.stdout


def dispatched(log_path):
    if not os.path.exists(log_path):
        return []
    with open(log_path) as f:
        return [json.loads(line) for line in f if line.strip()]


def check_report(checks, report, commands, port):
    checks.equal(report["bridge"], "object", "window.shellBridge")
    checks.equal(report["invoke"], "function", "shellBridge.invoke")
    checks.expect("[native code]" in report["invoke_source"], "invoke shows no source: %r" % report["invoke_source"])
    checks.equal(report["bridge_keys"], ["invoke"], "the bridge's members")
    checks.equal(report["twenty_char_globals"], [], "globals that could hold the key")
    checks.equal(report["pattern"], {"pattern": "brownfield"}, "the announced pattern")
    checks.equal(len(commands), 163, "catalogue commands")
    checks.equal(sorted(report["commands"]), sorted(commands), "commands the page sent")
    for name in commands:
        checks.expect(rejected(report["commands"].get(name), "Command %s not allowed by ACL" % name),
                      "%s: %r" % (name, report["commands"].get(name)))
    channel = report["channel"]
    checks.expect(rejected(channel["numbered"], "data not found"), "channel 1: %r" % channel["numbered"])
    checks.expect(rejected(channel["largest"], "data not found"), "channel 2^32-1: %r" % channel["largest"])
    checks.expect(rejected(channel["no_header"], "missing channel id header"), "no Channel-Id: %r" % channel["no_header"])
    checks.expect(rejected(channel["not_a_number"], "missing channel id header"),
                  "Channel-Id one: %r" % channel["not_a_number"])
    for name, result in report["near"].items():
        checks.expect(rejected(result, "Command %s not allowed by ACL" % name), "%r: %r" % (name, result))
    checks.expect(rejected(report["app_command"], "Command greet not allowed by ACL"),
                  "application command: %r" % report["app_command"])
    checks.expect(rejected(report["forged_origin"], "Command greet not allowed by ACL"),
                  "forged Origin: %r" % report["forged_origin"])
    for name, result in report["raw"].items():
        checks.equal(result, {"state": "pending"}, "raw request, %s" % name)
    with_body = report["raw_with_body"]
    checks.expect(with_body["state"] == "rejected" and "not allowed" not in str(with_body["value"]),
                  "a raw request with a body is let go with no text of the shell: %r" % with_body)
    flood = report["flood"]
    checks.expect(0 < flood["pending"] <= 64, "unanswered requests the host still holds: %r" % flood)
    checks.equal(flood["resolved"], 0, "flood requests answered")
    checks.expect(all("not allowed" not in t and "not found" not in t for t in flood["rejected_texts"]),
                  "the requests let go carry no text of the shell: %r" % flood["rejected_texts"])
    checks.equal(report["location"], "https://127.0.0.1:%d/ulmareth/" % port, "the page's address")


def context_facts(dump_tool):
    """Every catalogue command by its full name, and the default window icon, from the context
    that the program builds (as the context dump prints it)."""
    context = json.loads(subprocess.run([dump_tool], check=True, capture_output=True, timeout=30).stdout)
    commands = []
    for group_key, group in context["command_gate"]["catalogue"]:
        if ":" not in group_key:
            continue  # the root group has no commands of its own
        for _, rule in group["rules"]:
            commands += ["plugin:%s|%s" % (group_key.split(":", 1)[1], c) for c in rule["allowed_commands"]]
    icon = context["default_window_icon"]
    icon["rgba"] = list(bytes.fromhex(icon["rgba"]))
    return commands, icon


def case_main(args, work, checks):
    commands, icon = context_facts(args.context_dump)
    site = harness.Site(args.port, args.cert, args.key, commands)
    desktop = harness.Desktop()
    log_path = os.path.join(work, "dispatch.jsonl")
    env = desktop.env(work, ULMARETH_E2E_DISPATCH_LOG=log_path)
    program = harness.Program(args.program, env, work)
    try:
        screen = harness.Screen(desktop.name)
        window = screen.wait_window(30)
        geometry = screen.geometry(window)
        checks.equal((geometry["width"], geometry["height"]), (420, 780), "client area at scale 1")
        checks.equal(screen.title(window), harness.TITLE, "title (_NET_WM_NAME)")
        checks.equal(window.get_wm_name(), harness.TITLE, "title (WM_NAME)")

        icons = screen.icons(window)
        checks.equal([(w, h) for w, h, _ in icons], [(icon["width"], icon["height"])], "_NET_WM_ICON sizes")
        if icons:
            rgba = icon["rgba"]
            want = [(rgba[i + 3] << 24) | (rgba[i] << 16) | (rgba[i + 1] << 8) | rgba[i + 2]
                    for i in range(0, len(rgba), 4)]
            checks.equal(list(icons[0][2]), want, "icon pixels (ARGB)")

        report = site.report(60)
        check_report(checks, report, commands, args.port)
        folder = os.path.join(work, "data", IDENTIFIER)
        checks.expect(os.path.isdir(folder), "user-data folder %s" % folder)
        checks.expect(os.path.isdir(folder) and os.listdir(folder), "the engine keeps its data in %s" % folder)

        shot = os.path.join(args.artifacts, "e2e-main.png")
        harness.screenshot(desktop.name, shot)
        x0, y0 = geometry["x"], geometry["y"]
        frames = [image_pixels(shot, x0 + int(r["x"]), y0 + int(r["y"]), int(r["width"]), int(r["height"]))
                  for r in report["rects"]["frames"]]
        checks.expect(len(set(frames)) == 1, "every asset path renders the same page")
        checks.expect(len(set(frames[0][i:i + 3] for i in range(0, len(frames[0]), 3))) > 2,
                      "the asset frames show text, not an empty page")
        drag = report["rects"]["drag"]
        checks.equal(image_pixels(shot, x0 + 5, y0 + 5, 1, 1), bytes([0x1f, 0x4d, 0x32]), "the page renders")

        # The drag region: a press sends start_dragging, which is refused; the window stays.
        before = screen.geometry(window)
        px, py = x0 + int(drag["x"] + 100), y0 + int(drag["y"] + 30)
        harness.xdotool(desktop.name, "mousemove", str(px), str(py), "mousedown", "1",
                        "mousemove", str(px + 200), str(py + 300), "mouseup", "1")
        site.event("drag-mousedown", 10)
        harness.xdotool(desktop.name, "mousemove", str(px), str(py), "click", "--repeat", "2", "--delay", "80", "1")
        time.sleep(1.0)
        checks.equal(screen.geometry(window), before, "window after dragging and a double click")
        origin = "https://127.0.0.1:%d" % args.port
        sent = [entry for entry in dispatched(log_path) if entry["command"].startswith("plugin:window|")]
        for command in ("plugin:window|start_dragging", "plugin:window|internal_toggle_maximize"):
            entries = [e for e in sent if e["command"] == command]
            checks.expect(entries, "the drag-region script sent %s" % command)
            for entry in entries:
                checks.equal((entry["answer"], entry["text"], entry["origin"], entry["origin_kind"], entry["window"]),
                             ("reject", "Command %s not allowed by ACL" % command, origin, "remote", "main"),
                             "host's answer to %s" % command)

        # New windows: neither a target=_blank link nor window.open opens one.
        windows_before = screen.top_level_count()
        for name, kind in (("blank", "blank-click"), ("opener", "window-open")):
            r = report["rects"][name]
            harness.xdotool(desktop.name, "mousemove", str(x0 + int(r["x"] + 20)), str(y0 + int(r["y"] + 10)), "click", "1")
            event = site.event(kind, 10)
            if kind == "window-open":
                checks.equal(event["returned"], "null", "window.open's result")
        time.sleep(1.0)
        checks.equal(screen.top_level_count(), windows_before, "top-level windows after new-window requests")
        checks.equal([p for p in site.requests if "popup" in p], [], "requests for the new window's page")

        # The page closes itself: the web view goes, the window stays until the user closes it.
        site.controls.put("close")
        site.event("closing", 10)
        time.sleep(1.0)
        checks.equal(len(screen.windows()), 1, "windows after the page's window.close()")
        checks.equal(program.process.poll(), None, "the program after window.close()")
        closed = os.path.join(args.artifacts, "e2e-main-closed.png")
        harness.screenshot(desktop.name, closed)
        empty = image_pixels(closed, x0, y0, 420, 780)
        checks.equal(len(set(empty[i:i + 3] for i in range(0, len(empty), 3))), 1,
                     "an empty window after the web view went")

        screen.close(window)
        status = program.wait(15)
        checks.equal(status, 0, "exit status after WM_DELETE_WINDOW")
        lines = [l for l in program.stderr().splitlines() if l.strip()]
        checks.equal(lines.count(WRONG_KEY_LINE), 204, "wrong-key lines on standard error")
    finally:
        program.kill()
        shutil.copy(program.stderr_path, os.path.join(args.artifacts, "e2e-main-stderr.txt"))
        desktop.stop()
        site.stop()


def case_scale2(args, work, checks):
    site = harness.Site(args.port, args.cert, args.key, [])
    desktop = harness.Desktop()
    # No XDG_DATA_HOME: the folder goes to ~/.local/share.
    env = desktop.env(work, GDK_SCALE="2", XDG_DATA_HOME=None)
    program = harness.Program(args.program, env, work)
    try:
        screen = harness.Screen(desktop.name)
        window = screen.wait_window(30)
        report = site.report(60)
        geometry = screen.geometry(window)
        checks.equal((geometry["width"], geometry["height"]), (840, 1560), "client area under GDK_SCALE=2")
        checks.equal(report["device_pixel_ratio"], 2, "devicePixelRatio")
        checks.equal(report["rects"]["drag"]["width"], 420, "the page's width in CSS pixels")
        checks.equal([(w, h) for w, h, _ in screen.icons(window)], [(16, 16)], "_NET_WM_ICON sizes")
        folder = os.path.join(work, "home", ".local", "share", IDENTIFIER)
        checks.expect(os.path.isdir(folder), "user-data folder %s" % folder)
        harness.screenshot(desktop.name, os.path.join(args.artifacts, "e2e-scale2.png"))
        screen.close(window)
        checks.equal(program.wait(15), 0, "exit status after WM_DELETE_WINDOW")
    finally:
        program.kill()
        desktop.stop()
        site.stop()


def case_unwritable(args, work, checks):
    desktop = harness.Desktop()
    blocker = os.path.join(work, "not-a-folder")
    with open(blocker, "w") as f:
        f.write("x")
    env = desktop.env(work, XDG_DATA_HOME=blocker)
    program = harness.Program(args.program, env, work)
    try:
        screen = harness.Screen(desktop.name)
        deadline = time.monotonic() + 30
        seen = False
        while program.process.poll() is None and time.monotonic() < deadline:
            seen = seen or bool(screen.windows())
            time.sleep(0.02)
        checks.equal(program.wait(5), 101, "exit status with an unwritable user-data folder")
        checks.expect(not seen, "no window opened")
        err = program.stderr()
        checks.expect("failed to set up the application: UserDataFolder(CreateFailed" in err, "report: %r" % err)
        checks.expect(os.path.join(blocker, IDENTIFIER) in err, "the report names the folder")
        checks.expect("thread 'main'" in err, "raised on the main thread: %r" % err)
    finally:
        program.kill()
        desktop.stop()


def case_unreachable(args, work, checks):
    # Nothing listens on the site's port: the engine shows its own error page.
    desktop = harness.Desktop()
    program = harness.Program(args.program, desktop.env(work), work)
    try:
        screen = harness.Screen(desktop.name)
        window = screen.wait_window(30)
        time.sleep(3)
        checks.equal(program.process.poll(), None, "the program with the site unreachable")
        checks.equal(len(screen.windows()), 1, "windows")
        shot = os.path.join(args.artifacts, "e2e-unreachable.png")
        harness.screenshot(desktop.name, shot)
        g = screen.geometry(window)
        page = image_pixels(shot, g["x"], g["y"], g["width"], g["height"])
        checks.expect(len(set(page[i:i + 3] for i in range(0, len(page), 3))) > 2,
                      "the engine's error page shows text")
        screen.close(window)
        checks.equal(program.wait(15), 0, "exit status after WM_DELETE_WINDOW")
    finally:
        program.kill()
        desktop.stop()


def case_wm_class(args, work, checks):
    """The window's class is the installed desktop entry's StartupWMClass, by which a desktop
    shows the window under the entry's name and icon. No site: the window is all it needs."""
    entries = [os.path.join(folder, name) for folder, _, names in os.walk(args.installed)
               for name in names if name == IDENTIFIER + ".desktop"]
    if not checks.equal(len(entries), 1, "desktop entries installed under %s" % args.installed):
        return
    entry = configparser.RawConfigParser(delimiters=("=",), interpolation=None)
    entry.optionxform = str
    entry.read(entries[0], encoding="utf-8")
    startup_class = entry.get("Desktop Entry", "StartupWMClass", fallback=None)
    desktop = harness.Desktop()
    program = harness.Program(args.program, desktop.env(work), work)
    try:
        screen = harness.Screen(desktop.name)
        window = screen.wait_window(30)
        wm_class = window.get_wm_class()
        print("WM_CLASS %r, StartupWMClass %r" % (wm_class, startup_class))
        checks.equal(wm_class, (startup_class, startup_class), "WM_CLASS (instance, class)")
        screen.close(window)
        checks.equal(program.wait(15), 0, "exit status after WM_DELETE_WINDOW")
    finally:
        program.kill()
        desktop.stop()


def waiting_threads(leader):
    """Where each thread of the session waits in the kernel, for a report on a stuck run."""
    found = []
    for pid in harness.session_members(leader):
        try:
            for tid in os.listdir("/proc/%d/task" % pid):
                with open("/proc/%d/task/%s/comm" % (pid, tid)) as f:
                    name = f.read().strip()
                with open("/proc/%d/task/%s/wchan" % (pid, tid)) as f:
                    found.append("%d/%s %s" % (pid, name, f.read().strip()))
        except OSError:
            continue
    return ", ".join(found)


def run_flooded(args, desktop, screen, work, kind):
    """One run of the program whose page floods the bridge with keyless requests, standard
    error as `kind` hands it over; closes the window once the flood is over. Gives the exit
    status (None: the program was still running 20 s after the close), the dropped requests
    as the host logged them, and standard error when it went to a file."""
    os.makedirs(work)
    log_path = os.path.join(work, "dispatch.jsonl")
    # The toolkit's own warnings are blocking writes on the main thread, and its accessibility
    # bridge writes one whenever the accessibility bus of the test's session does not answer in
    # time; on a full pipe that would hold the window, and it is not what this case looks at.
    env = desktop.env(work, ULMARETH_E2E_DISPATCH_LOG=log_path, NO_AT_BRIDGE="1")
    err_path = os.path.join(work, "stderr.txt")
    with contextlib.ExitStack() as stack:
        if kind == "read":
            target, child_step = stack.enter_context(open(err_path, "wb")), None
        else:
            target, child_step = stack.enter_context(streams.stderr_as(kind))

        def before_exec():
            harness._die_with_parent()
            if child_step is not None:
                child_step()

        started = time.monotonic()
        process = subprocess.Popen([args.program], env=env, stdin=subprocess.DEVNULL,
                                   stdout=subprocess.DEVNULL, stderr=target, start_new_session=True,
                                   preexec_fn=before_exec)
        try:
            window = screen.wait_window(30)
            try:
                sent = args.site.event("flooded", 20 if kind == streams.FULL else 60)["sent"]
            except (TimeoutError, queue.Empty):
                # The engine's processes share standard error and write their own warnings with
                # blocking writes (its accessibility bridge does when the test's accessibility
                # bus does not answer); on a full pipe the page may then stall. The window must
                # close all the same.
                print("stderr %s: the flood did not end; %s" % (kind, waiting_threads(process.pid)))
                if kind != streams.FULL:
                    raise
                sent = None
            screen.close(window)
            try:
                status = process.wait(20)
            except subprocess.TimeoutExpired:
                print("stderr %s: no end after the close; %s" % (kind, waiting_threads(process.pid)))
                status = None
        finally:
            harness.end_session(process)
    dropped = sum(1 for e in dispatched(log_path) if e["answer"] == "none")
    err = None
    if kind == "read":
        with open(err_path, "rb") as f:
            err = f.read().decode(errors="replace")
    return status, sent, dropped, err, time.monotonic() - started


def case_streams(args, work, checks):
    """A normal close after a flood of keyless requests, with each kind of standard error: the
    window closes and the status is 0, never a signal; with standard error read, every dropped
    request is a line or in a count."""
    files = {"/ulmareth/": (os.path.join(harness.SITE, "keyless.html"), "text/html")}
    args.site = harness.Site(args.port, args.cert, args.key, [], files=files)
    desktop = harness.Desktop()
    try:
        screen = harness.Screen(desktop.name)
        for kind in streams.KINDS + (streams.FULL, "read"):
            status, sent, dropped, err, seconds = run_flooded(
                args, desktop, screen, os.path.join(work, kind.replace("/", "")), kind)
            print("normal close     stderr %-20s -> %s (page sent %s, host dropped %d)"
                  % (kind, "hung" if status is None else status, sent, dropped))
            checks.equal(status, 0, "exit status after the flood, stderr %s" % kind)
            checks.expect(sent is None or dropped >= sent,
                          "stderr %s: the host dropped %d of %s" % (kind, dropped, sent))
            if err is not None:
                lines, counted, counts = wrong_key_tally(err)
                print("  standard error: %d lines, %d counts of %d more in %.1f s"
                      % (lines, counts, counted, seconds))
                checks.equal(lines + counted, dropped, "wrong-key lines and the counts")
                # The first 256, then four a second at most (a line or a count), and the last
                # count when the program ends.
                checks.expect(256 <= lines and lines + counts <= 256 + 4 * seconds + 2,
                              "written lines %d and counts %d in %.1f s" % (lines, counts, seconds))
    finally:
        desktop.stop()
        args.site.stop()


def open_dialog(kind, site, desktop, screen, window, ready):
    """Has the page open the dialog of `kind`: the print dialog by script, the other two by a
    click on their input."""
    if kind == "print":
        site.controls.put("print")
        site.event("printing", 10)
        return
    g = screen.geometry(window)
    r = ready[kind]
    harness.xdotool(desktop.name, "mousemove", str(g["x"] + int(r["x"] + r["width"] / 2)),
                    str(g["y"] + int(r["y"] + r["height"] / 2)), "click", "1")


def case_dialog(kind, args, work, checks):
    """A dialog that the page opened is open when the user closes the window: the process ends
    with 0 all the same (a modal dialog's grab made the toolkit drop the close request, and the
    print dialog's own loop held the stack)."""
    site = harness.Site(args.port, args.cert, args.key, [],
                        files={"/ulmareth/": (os.path.join(harness.SITE, "dialogs.html"), "text/html")})
    desktop = harness.Desktop()
    program = harness.Program(args.program, desktop.env(work), work)
    try:
        screen = harness.Screen(desktop.name)
        window = screen.wait_window(30)
        ready = site.event("ready", 30)
        before = screen.top_level_count()
        open_dialog(kind, site, desktop, screen, window, ready)
        deadline = time.monotonic() + 15
        while screen.top_level_count() <= before and time.monotonic() < deadline:
            time.sleep(0.1)
        if not checks.expect(screen.top_level_count() > before, "the %s dialog opened" % kind):
            return
        time.sleep(1.0)  # the dialog is up and has its grab
        harness.screenshot(desktop.name, os.path.join(args.artifacts, "e2e-dialog-%s.png" % kind))
        screen.close(window)
        asked = time.monotonic()
        status = program.wait(20)
        print("e2e.dialog-%s: the process ended %.2f s after WM_DELETE_WINDOW" % (kind, time.monotonic() - asked))
        checks.equal(status, 0, "exit status after WM_DELETE_WINDOW with the %s dialog open" % kind)
    except subprocess.TimeoutExpired:
        checks.expect(False, "the process still ran 20 s after WM_DELETE_WINDOW with the %s dialog open" % kind)
    finally:
        program.kill()
        shutil.copy(program.stderr_path, os.path.join(args.artifacts, "e2e-dialog-%s-stderr.txt" % kind))
        desktop.stop()
        site.stop()


CASES = {"main": case_main, "scale2": case_scale2, "unwritable": case_unwritable,
         "unreachable": case_unreachable, "wm-class": case_wm_class, "streams": case_streams,
         **{"dialog-" + kind: (lambda kind: lambda *a: case_dialog(kind, *a))(kind)
            for kind in ("print", "file", "colour")}}


def run_case(cases, args):
    """Runs the case `args.case` of `cases` in a scratch folder of its own; gives the exit
    status of the test (1 when a check failed)."""
    checks = Checks()
    work = tempfile.mkdtemp(prefix="ulm-e2e-")
    started = time.monotonic()
    try:
        cases[args.case](args, work, checks)
    finally:
        shutil.rmtree(work, ignore_errors=True)
        print("e2e.%s: %.1f s" % (args.case, time.monotonic() - started))
        for failure in checks.failures:
            print("FAIL:", failure)
    return 1 if checks.failures else 0


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--case", required=True, choices=sorted(CASES))
    parser.add_argument("--program", required=True)
    parser.add_argument("--context-dump", required=True)
    parser.add_argument("--cert", required=True)
    parser.add_argument("--key", required=True)
    parser.add_argument("--port", type=int, required=True)
    parser.add_argument("--artifacts", required=True)
    parser.add_argument("--installed", help="a staged install (DESTDIR) holding the desktop entry")
    args = parser.parse_args()
    os.makedirs(args.artifacts, exist_ok=True)
    return run_case(CASES, args)


if __name__ == "__main__":
    sys.exit(main())
