"""The hostile page against the real program: at least 100,000 commands through the bridge of the
e2e variant (from the page, a frame of another origin, data:, blob: and sandboxed frames), raw
requests with no key or a wrong one, tampering with everything the bridge script uses. Checks
that nothing ran on the host, that every refusal has the exact text (also for "." and ".." and
names with a NUL, which a request path could not carry as they are), that no
wrong-key request got an answer, that the page's timer and the window's event loop kept going,
that the program's own memory did not grow over the run, and that this run's invoke key (read
from the engine's memory, and shown to be the one the host takes) is written nowhere.

ULMARETH_HOSTILE_COMMANDS sets how many commands reach the host in the measured run (default
100000); a larger number makes the long form."""

import argparse
import json
import os
import re
import shutil
import stat
import statistics
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
SITE = os.path.join(HERE, "site")
FETCH = "plugin:channel-transport|fetch"
FETCH_ANSWERS = ("data not found", "missing channel id header")
MIB = 1024 * 1024


# The end-to-end tests' harness and cases, by their folder's path.
sys.path.insert(0, os.path.join(HERE, "..", "e2e"))
import harness  # noqa: E402
import run_e2e as e2e  # noqa: E402  (its checks, fixed texts and context facts)


# ---- the process tree ---------------------------------------------------------------------------

PSS_FIELDS = ("Pss", "Pss_Anon", "Pss_File", "Pss_Shmem")


def pss_kib(pid):
    """The process's Pss and its parts, in KiB."""
    values = dict.fromkeys(PSS_FIELDS, 0)
    try:
        with open("/proc/%d/smaps_rollup" % pid) as f:
            for line in f:
                name, _, rest = line.partition(":")
                if name in values:
                    values[name] = int(rest.split()[0])
    except OSError:
        pass
    return values


def process_name(pid):
    try:
        with open("/proc/%d/comm" % pid) as f:
            return f.read().strip()
    except OSError:
        return "?"


def memory(leader):
    """The Pss parts of the program, of its whole session, and the Pss of each process of the
    session by its name, in KiB."""
    program = pss_kib(leader)
    tree = dict.fromkeys(PSS_FIELDS, 0)
    each = {}
    for pid in harness.session_members(leader):
        values = pss_kib(pid)
        for name, value in values.items():
            tree[name] += value
        name = "program" if pid == leader else process_name(pid)
        each[name] = each.get(name, 0) + values["Pss"]
    return program, tree, each


def memory_floor(leader, seconds):
    """The least Pss of the program and of its session seen over a few seconds, in KiB. Both
    swing by megabytes as the engine's allocators give pages back on their own timers; a leak
    raises the floor, so the floors are what is compared."""
    samples = []
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        samples.append(memory(leader))
        time.sleep(0.25)
    names = set().union(*(sample[2] for sample in samples))
    return tuple({name: min(sample[i][name] for sample in samples) for name in PSS_FIELDS} for i in (0, 1)) + (
        {name: min(sample[2].get(name, 0) for sample in samples) for name in names},)


def written_files(leader):
    """Regular files that a process of the session holds open for writing: {path: /proc fd path}."""
    found = {}
    for pid in harness.session_members(leader):
        fd_dir = "/proc/%d/fd" % pid
        try:
            fds = os.listdir(fd_dir)
        except OSError:
            continue
        for fd in fds:
            try:
                target = os.readlink(os.path.join(fd_dir, fd))
                with open("/proc/%d/fdinfo/%s" % (pid, fd)) as f:
                    flags = int(next(l for l in f if l.startswith("flags:")).split()[1], 8)
            except (OSError, StopIteration, ValueError):
                continue
            if flags & 3 == 0 or not target.startswith("/") or target.startswith(("/dev/", "/memfd:")):
                continue
            found.setdefault(target, os.path.join(fd_dir, fd))
    return found


KEY_MARK = b'const key = "'
KEY_TEXT = re.compile(rb'[0-9a-zA-Z.\-:+=^!/*?&<>()\[\]{}@%$#]{20}";')  # Z85, then the script's quote


def resident_regions(pid):
    """(start, end) of the process's readable memory that is not a file's and holds pages."""
    regions, current = [], None
    with open("/proc/%d/smaps" % pid) as f:
        for line in f:
            fields = line.split()
            if "-" in fields[0] and len(fields) >= 5:
                path = fields[5] if len(fields) > 5 else ""
                readable = "r" in fields[1] and (not path or path.startswith("["))
                current = tuple(int(x, 16) for x in fields[0].split("-")) if readable else None
            elif fields[0] == "Rss:" and current is not None and int(fields[1]) > 0:
                # The engine reserves address space by the gigabyte for its own heaps; the
                # script's text is an ordinary string, never in those.
                if current[1] - current[0] <= 1 << 30:
                    regions.append(current)
    return regions


def keys_in_memory(leader):
    """The invoke keys that the bridge script holds in the memory of the session's processes:
    the script's text with the key filled in lives in the engine, which gives it every document.
    {key: the pids that hold it}."""
    keys = {}
    for pid in harness.session_members(leader):
        try:
            regions = resident_regions(pid)
            mem = open("/proc/%d/mem" % pid, "rb", buffering=0)
        except OSError:
            continue
        with mem:
            for start, end in regions:
                try:
                    mem.seek(start)
                    data = mem.read(end - start)
                except (OSError, ValueError, OverflowError, MemoryError):
                    continue
                at = data.find(KEY_MARK)
                while at >= 0:
                    text = KEY_TEXT.match(data, at + len(KEY_MARK))
                    if text:
                        keys.setdefault(text.group()[:20].decode(), set()).add(pid)
                    at = data.find(KEY_MARK, at + 1)
    return keys


class Sampler(threading.Thread):
    """The Pss of the program and of its session every half second, for the figures."""

    def __init__(self, leader):
        super().__init__(daemon=True)
        self.leader = leader
        self.samples = []
        self.stopping = threading.Event()
        self.started = time.monotonic()

    def run(self):
        while not self.stopping.wait(0.5):
            program, tree, _ = memory(self.leader)
            self.samples.append((round(time.monotonic() - self.started, 1), program["Pss"],
                                 program["Pss_Anon"], tree["Pss"], tree["Pss_Anon"]))

    def stop(self):
        self.stopping.set()
        self.join(10)


class Pinger(threading.Thread):
    """Asks the window's event loop for _NET_WM_PING answers while the page runs, on an X
    connection of its own: the toolkit answers from the main loop, so each reply's delay is how
    long the host kept its loop busy."""

    def __init__(self, display_name, window_id):
        super().__init__(daemon=True)
        from Xlib import X, display as xdisplay, protocol
        self.X, self.protocol = X, protocol
        self.display = xdisplay.Display(display_name)
        self.root = self.display.screen().root
        self.root.change_attributes(event_mask=X.SubstructureNotifyMask)
        self.window = self.display.create_resource_object("window", window_id)
        self.wm_protocols = self.display.intern_atom("WM_PROTOCOLS")
        self.ping = self.display.intern_atom("_NET_WM_PING")
        self.latencies = []
        self.missed = 0
        self.stopping = threading.Event()

    def one(self, stamp):
        event = self.protocol.event.ClientMessage(
            window=self.window, client_type=self.wm_protocols,
            data=(32, [self.ping, stamp, self.window.id, 0, 0]))
        self.window.send_event(event, event_mask=self.X.NoEventMask)
        self.display.flush()
        sent = time.monotonic()
        while time.monotonic() - sent < 5:
            while self.display.pending_events():
                got = self.display.next_event()
                if (got.type == self.X.ClientMessage and got.client_type == self.wm_protocols
                        and got.data[1][0] == self.ping and got.data[1][1] == stamp):
                    return time.monotonic() - sent
            time.sleep(0.002)
        return None

    def run(self):
        stamp = 1
        while not self.stopping.is_set():
            latency = self.one(stamp)
            stamp += 1
            if latency is None:
                self.missed += 1
            else:
                self.latencies.append(latency)
            self.stopping.wait(0.1)

    def stop(self):
        self.stopping.set()
        self.join(10)


# ---- what the host saw --------------------------------------------------------------------------

def host_side(log_path, catalogue):
    """The dispatch log's entries, classed."""
    counts = {"entries": 0, "no_answer": 0, "refused": 0, "fetch": 0, "executed": 0}
    origins = {}
    executed = []
    catalogue = set(catalogue)
    refused_catalogue = set()
    with open(log_path, encoding="utf-8", errors="replace") as f:
        for line in f:
            if not line.strip():
                continue
            entry = json.loads(line)
            counts["entries"] += 1
            origins[(entry["origin"], entry["origin_kind"])] = origins.get((entry["origin"], entry["origin_kind"]), 0) + 1
            command, answer, text = entry["command"], entry["answer"], entry["text"]
            if answer == "none":
                counts["no_answer"] += 1
            elif answer == "reject" and text == "Command " + command + " not allowed by ACL":
                counts["refused"] += 1
                if command in catalogue:
                    refused_catalogue.add(command)
            elif answer == "reject" and command == FETCH and text in FETCH_ANSWERS:
                counts["fetch"] += 1
            else:
                # Anything else means the command went past the gate to a handler.
                counts["executed"] += 1
                if len(executed) < 20:
                    executed.append({k: str(v)[:200] for k, v in entry.items()})
    counts["catalogue_commands_refused"] = len(refused_catalogue)
    return counts, origins, executed


def reached(tally):
    """Calls that got an answer of the host (those that failed inside the page never left it)."""
    return tally["sent"] - tally["unsent"] - tally["pending"]


def plan(total, scale=1.0):
    """How many of each the page sends; `total` commands reach the host from the page and its
    four frames together."""
    total = int(total * scale)
    frame_count = total // 20
    tamper_count = min(2000, total // 20)
    return {"width": 128, "top_count": total - 4 * frame_count - tamper_count, "frame_count": frame_count,
            "tamper_count": tamper_count, "raw_count": max(int(2000 * scale), total // 50),
            "element_count": max(3, int(30 * scale))}


def files_below(root, since=None, depth=None):
    """Regular files below `root` (changed since `since`, at most `depth` folders down)."""
    for folder, dirs, names in os.walk(root):
        if depth is not None and folder[len(root):].count(os.sep) >= depth:
            dirs.clear()
        for name in names:
            path = os.path.join(folder, name)
            try:
                info = os.lstat(path)
            except OSError:
                continue
            if stat.S_ISREG(info.st_mode) and (since is None or info.st_mtime >= since) and info.st_size < 256 * MIB:
                yield path


def searched_places(work, since, opened, stderr, report):
    """Everything the run wrote or gave away: {where: bytes}. Beside the test's own folders (the
    program's home, data, cache, configuration and runtime folders, the dispatch log) that is
    every file the program's processes held open for writing, and every file in /tmp and
    /dev/shm changed since the program started."""
    places = {"standard error": stderr.encode(), "the page's report": json.dumps(report).encode()}
    paths = list(files_below(work))
    for root in ("/tmp", "/dev/shm"):
        paths += [p for p in files_below(root, since, 3) if not p.startswith(work)]
    for path in paths:
        try:
            with open(path, "rb") as f:
                places[path] = f.read()
        except OSError:
            pass  # gone since
    for path, proc_path in opened.items():
        try:
            with open(proc_path, "rb") as f:
                places.setdefault(path, f.read())
        except OSError:
            pass  # closed since
    return places


def judge(checks, figures, run, config, host, origins, executed, stderr, pinger):
    """The checks on what the page counted, what the host logged and how the program held up."""
    everything, raw = run["all"], run["raw"]
    total = config["total"]
    checks.expect(host["executed"] == 0, "commands that went past the gate: %d %r" % (host["executed"], executed))
    checks.expect(everything["resolved"] == 0, "calls that resolved: %r" % everything["other_samples"])
    checks.expect(everything["other"] == 0, "calls with an unexpected answer: %d %r"
                  % (everything["other"], everything["other_samples"]))
    checks.expect(everything["pending"] == 0, "calls with the key that got no answer: %d" % everything["pending"])
    checks.expect(reached(everything) >= total, "commands that reached the host: %d of %d" % (reached(everything), total))
    checks.expect(host["refused"] + host["fetch"] == figures["page_reached_host"],
                  "the host answered %d commands, the page counted %d"
                  % (host["refused"] + host["fetch"], figures["page_reached_host"]))
    checks.expect(host["catalogue_commands_refused"] == len(config["catalogue"]),
                  "catalogue commands refused: %d of %d" % (host["catalogue_commands_refused"], len(config["catalogue"])))
    checks.expect(all(kind == "remote" for _, kind in origins), "origins classed local: %r" % origins)
    for frame in run["frames"]:
        checks.expect(frame.get("tally") is not None and reached(frame["tally"]) >= config["run"]["frame_count"],
                      "frame %s: %r" % (frame.get("frame"), {k: v for k, v in frame.items() if k != "tally"}))
    frame_origins = {f.get("frame"): f.get("origin") for f in run["frames"]}
    checks.expect(frame_origins.get("other origin") == config["foreign"], "the foreign frame's origin: %r" % frame_origins)
    checks.expect(any(o == config["foreign"] for o, _ in origins), "the host saw the foreign origin: %r" % origins)
    checks.expect(any(o == "null" for o, _ in origins), "the host saw an opaque origin: %r" % origins)

    # No request with a wrong key got an answer; each one left a line on standard error or is in
    # a count of the lines left out.
    checks.expect(raw["answered"] == 0, "raw requests answered: %r" % raw["answers"])
    checks.expect(host["no_answer"] >= raw["sent"], "the host dropped %d requests, the page sent %d raw ones"
                  % (host["no_answer"], raw["sent"]))
    lines = [line for line in stderr.splitlines() if line.strip()]
    written, counted, _ = e2e.wrong_key_tally(stderr)
    checks.expect(written + counted == host["no_answer"],
                  "wrong-key lines %d and %d counted, dropped requests %d" % (written, counted, host["no_answer"]))
    figures["other_stderr_lines"] = [line for line in lines if line != e2e.WRONG_KEY_LINE
                                     and not e2e.WRONG_KEY_COUNT.match(line)][:20]

    # The page's timer and the window's event loop kept going.
    seconds = run["duration_ms"] / 1000
    checks.expect(run["ticks"]["count"] >= seconds and run["ticks"]["max_gap_ms"] < 5000,
                  "the page's timer over %.1f s: %r" % (seconds, run["ticks"]))
    checks.expect(pinger.missed == 0 and pinger.latencies and max(pinger.latencies) < 5,
                  "window pings: %r" % figures["pings"])

    # The program's own memory over the run: its anonymous and shared-memory pages. The part of
    # its Pss that maps files (the engine's libraries) moves with every other process on the
    # machine that maps the same files, and the web process's part of the tree also holds what
    # the page left for the JavaScript collector, which runs when the engine decides; both are
    # reported, not judged.
    program = figures["pss_kib"]["program"]
    growth = program["Pss_Anon"]["growth"] + program["Pss_Shmem"]["growth"]
    checks.expect(growth < 5 * 1024, "growth of the program's own memory over the run: %d KiB" % growth)


def check_key(checks, figures, keys, proof, places, report):
    """This run's invoke key, read from the engine's memory, is the one the host takes (a raw
    request with it was answered), and it is in none of the places."""
    checks.expect(len(keys) == 1, "the invoke key in the engine's memory: %d candidates found" % len(keys))
    figures["key_found_in_processes"] = len(next(iter(keys.values()))) if len(keys) == 1 else 0
    figures["places_searched_for_the_key"] = len(places)
    if len(keys) != 1:
        return
    key = next(iter(keys))
    checks.expect(proof is not None and proof.get("status") == 400 and proof.get("text") == "Command greet not allowed by ACL",
                  "a raw request with the key read from memory got %r, not the refusal" % proof)
    figures["key_proof"] = proof
    for where, data in places.items():
        for form in (key.encode(), key.encode("utf-16-le")):
            checks.expect(form not in data, "the invoke key is in %s" % where)
    for part in ("warmup", "run"):
        checks.expect("spy-control-0123456789" in report[part]["spies_saw"], "the page's spies were not listening")
        checks.expect(key not in report[part]["spies_saw"], "the page's spies saw the key")


def observe(args, config, work, figures):
    """Runs the program against the hostile site and gives what was seen: the page's report, the
    host's memory at four points, the key found in the engine's memory, the files the program
    held open for writing, its standard error and exit status, the window's ping answers."""
    seen = {}
    phases = figures["phase_seconds"] = {}
    last = [time.monotonic()]

    def mark(phase):
        now = time.monotonic()
        phases[phase] = round(now - last[0], 1)
        last[0] = now

    files = {"/ulmareth/" + name: (os.path.join(SITE, name), media)
             for name, media in (("attack.js", "text/javascript"), ("frame.js", "text/javascript"),
                                 ("frame.html", "text/html"), ("hostile.js", "text/javascript"))}
    # The frame of another origin: the same host on a port of its own.
    foreign = harness.Site(0, args.cert, args.key, [], files=files)
    config["foreign"] = "https://127.0.0.1:%d" % foreign.server.server_address[1]
    site = harness.Site(args.port, args.cert, args.key, config,
                        files=dict(files, **{"/ulmareth/": (os.path.join(SITE, "index.html"), "text/html")}))
    desktop = harness.Desktop()
    seen["log"] = os.path.join(work, "dispatch.jsonl")
    seen["started"] = time.time()
    program = harness.Program(args.program, desktop.env(work, ULMARETH_E2E_DISPATCH_LOG=seen["log"]), work)
    leader = program.process.pid
    pinger = sampler = None
    try:
        screen = harness.Screen(desktop.name)
        window = screen.wait_window(30)
        mark("window")
        deadline = time.monotonic() + 60
        while "/control" not in site.requests and time.monotonic() < deadline:
            time.sleep(0.1)  # the page has loaded once it asks for its instructions
        mark("page loaded")
        memory_at = {"at_load": memory_floor(leader, 3.0)}
        site.controls.put("warm-up")
        site.event("warm", 120)
        mark("warm-up")
        memory_at["after_warmup"] = memory_floor(leader, 3.0)
        site.controls.put("huge")
        site.event("huge", 120)
        mark("huge payloads")
        memory_at["after_huge_payloads"] = memory_floor(leader, 3.0)

        pinger = seen["pinger"] = Pinger(desktop.name, window.id)
        pinger.start()
        sampler = Sampler(leader)
        sampler.start()
        site.controls.put("go")
        run_started = time.monotonic()
        time.sleep(3.0)
        harness.screenshot(desktop.name, os.path.join(args.artifacts, "hostile-running.png"), window.id)
        seen["report"] = site.report(60 + config["total"] / 1000)
        mark("run")
        figures["run_seconds"] = round(time.monotonic() - run_started, 1)
        pinger.stop()
        seen["opened"] = written_files(leader)
        time.sleep(2.0)  # the engine's own clean-up after the last reply
        memory_at["after_run"] = memory_floor(leader, 3.0)
        sampler.stop()
        seen["memory"] = memory_at
        figures["pss_samples_kib"] = sampler.samples

        shot = os.path.join(args.artifacts, "hostile.png")
        harness.screenshot(desktop.name, shot, window.id)
        g = screen.geometry(window)
        seen["screenshot"] = (shot, g["width"], g["height"])
        mark("measured after the run")
        seen["keys"] = keys_in_memory(leader)
        if len(seen["keys"]) == 1:
            site.controls.put("prove-key " + next(iter(seen["keys"])))
            seen["key_proof"] = site.event("key-proof", 15)
        mark("key read from memory")
        screen.close(window)
        seen["status"] = program.wait(20)
        seen["stderr"] = program.stderr()
        mark("closed")
    finally:
        for thread in (pinger, sampler):
            if thread is not None and thread.is_alive():
                thread.stop()
        program.kill()
        desktop.stop()
        site.stop()
        foreign.stop()
    return seen


def evaluate(checks, figures, config, seen, work):
    report = seen["report"]
    if "error" in report:
        checks.expect(False, "the page failed: %s\n%s" % (report["error"], report.get("stack")))
        return
    run = report["run"]
    everything = run["all"]
    pinger = seen["pinger"]
    host, origins, executed = host_side(seen["log"], config["catalogue"])
    shot, width, height = seen["screenshot"]
    page = e2e.image_pixels(shot, 0, 0, width, height)
    memory_at = seen["memory"]
    figures.update({
        "page": {k: everything[k] for k in ("sent", "refused_exactly", "resolved",
                                             "pending", "unsent", "other")},
        "page_reached_host": sum(reached(report[part]["all"]) for part in ("warmup", "run")) + sum(
            1 for v in report["huge"].values() if v.startswith("rejected: Command ")) + (1 if "key_proof" in seen else 0),
        "page_fetch_answers": everything["fetch_answers"],
        "page_unsent_kinds": everything["unsent_kinds"],
        "frames": [{k: f.get(k) for k in ("frame", "origin", "bridge", "error", "timed_out")}
                   | ({"reached": reached(f["tally"])} if f.get("tally") else {}) for f in run["frames"]],
        "huge_payloads": report["huge"],
        "raw": {k: run["raw"][k] for k in ("sent", "answered", "failed", "pending", "unsent")},
        "element_requests": run["element_requests"],
        "host": host,
        "host_origins": ["%s (%s): %d" % (o, k, n) for (o, k), n in sorted(origins.items())],
        "ticks": run["ticks"],
        "page_run_ms": round(run["duration_ms"]),
        "page_phases_ms": {k: round(v) for k, v in run["phases_ms"].items()},
        "pings": {"answered": len(pinger.latencies), "missed": pinger.missed,
                  "median_ms": round(1000 * statistics.median(pinger.latencies), 1) if pinger.latencies else None,
                  "max_ms": round(1000 * max(pinger.latencies), 1) if pinger.latencies else None},
        "pss_kib": {part: {field: dict({point: values[i][field] for point, values in memory_at.items()},
                                       growth=memory_at["after_run"][i][field] - memory_at["after_huge_payloads"][i][field])
                           for field in PSS_FIELDS}
                    for i, part in enumerate(("program", "tree"))},
        "pss_kib_by_process": {point: values[2] for point, values in memory_at.items()},
        "spies_saw": run["spies_saw"][:10],
        "caller_probes": everything["caught"][:10],
        "screenshot_colours": len(set(page[i:i + 3] for i in range(0, len(page), 3))),
        "exit_status": seen["status"],
    })
    judge(checks, figures, run, config, host, origins, executed, seen["stderr"], pinger)
    places = searched_places(work, seen["started"], seen["opened"], seen["stderr"], report)
    figures["user_data_files"] = sum(1 for p in places if p.startswith(os.path.join(work, "data", e2e.IDENTIFIER)))
    check_key(checks, figures, seen["keys"], seen.get("key_proof"), places, report)
    checks.expect(figures["screenshot_colours"] > 2, "the window shows the page's text after the run")
    checks.expect(seen["status"] == 0, "exit status after WM_DELETE_WINDOW: %r" % seen["status"])


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", required=True)
    parser.add_argument("--context-dump", required=True)
    parser.add_argument("--cert", required=True)
    parser.add_argument("--key", required=True)
    parser.add_argument("--port", type=int, required=True)
    parser.add_argument("--artifacts", required=True)
    args = parser.parse_args()
    os.makedirs(args.artifacts, exist_ok=True)

    total = int(os.environ.get("ULMARETH_HOSTILE_COMMANDS", "100000"))
    config = {
        "total": total,
        "seed": int(os.environ.get("ULMARETH_HOSTILE_SEED", "20261216")),
        # A tenth of the run first, so that what the engine sets up once is in place before the
        # host is measured.
        "warmup": plan(total, 0.1),
        "run": plan(total),
        # Below the host's payload limit (16 MiB) and past it, once each.
        "huge_sizes": [8 * MIB, 17 * MIB],
        "catalogue": e2e.context_facts(args.context_dump)[0],
    }
    checks = e2e.Checks()
    figures = {"commands_asked": total, "seed": config["seed"]}
    work = tempfile.mkdtemp(prefix="ulm-hostile-")
    started = time.monotonic()
    try:
        seen = observe(args, config, work, figures)
        evaluate(checks, figures, config, seen, work)
    finally:
        with open(os.path.join(args.artifacts, "hostile-figures.json"), "w") as f:
            json.dump(figures, f, indent=1, sort_keys=True)
        if os.path.exists(os.path.join(work, "stderr.txt")):
            shutil.copy(os.path.join(work, "stderr.txt"), os.path.join(args.artifacts, "hostile-stderr.txt"))
        shutil.rmtree(work, ignore_errors=True)
        print(json.dumps({k: v for k, v in figures.items() if k != "pss_samples_kib"}, indent=1, sort_keys=True))
        print("hostile: %.1f s" % (time.monotonic() - started))
        for failure in checks.failures:
            print("FAIL:", failure)
    return 1 if checks.failures else 0


if __name__ == "__main__":
    sys.exit(main())
