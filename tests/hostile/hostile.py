"""The hostile page against the real program: at least 100,000 commands through the bridge of the
e2e variant (from the page, a frame of another origin, data:, blob: and sandboxed frames), raw
requests with no key or a wrong one, tampering with everything the bridge script uses. Checks
that nothing ran on the host, that every refusal has the exact text (also for "." and ".." and
names with a NUL, which a request path could not carry as they are), that no
wrong-key request got an answer, that the page's timer and the window's event loop kept going,
that the program's own memory did not grow over the run, and that this run's invoke key (read
from the engine's memory, and shown to be the one the host takes) is written nowhere.

Then it sends large payloads one by one, through the bridge and raw, and measures what the host
holds during and after each; and it starts downloads that nobody asked for, from itself and a
frame of another origin, into a download folder where the user's files lie under the names the
downloads ask for: those files must be unchanged, every whole download beside them under a name
of its own, and nothing left of a download that failed or was still running at the close.

ULMARETH_HOSTILE_COMMANDS sets how many commands reach the host in the measured run (default
100000); a larger number makes the long form."""

import argparse
import hashlib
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
import urllib.parse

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


class PeakSampler(threading.Thread):
    """The highest anonymous Pss of the program, as often as it can be read, while one payload is
    on its way: the engine's copies of a body live for a fraction of a second."""

    def __init__(self, leader):
        super().__init__(daemon=True)
        self.leader = leader
        self.peak = 0
        self.stopping = threading.Event()

    def run(self):
        while not self.stopping.wait(0.005):
            self.peak = max(self.peak, pss_kib(self.leader)["Pss_Anon"])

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


# ---- downloads ----------------------------------------------------------------------------------

# The user's own files, in the download folder under the names the downloads ask for, and one in
# the home folder that a download named ".bashrc" climbing out of the folder would hit.
PLANTED = {os.path.join("Downloads", "victim.txt"): b"the user's own notes\n" * 50,
           os.path.join("Downloads", "report.pdf"): bytes(range(256)) * 40,
           ".bashrc": b"# the user's shell settings\n"}


def download_body(name, index):
    return ("download %d of %r\n" % (index, name)).encode() * 300


def download_plan():
    """Every download the page starts, and how: "navigate" loads an answer with
    Content-Disposition: attachment in a frame of this origin or of the other one, "link" clicks
    an <a download> by script. The last two never end whole: one breaks off, one is still
    running when the window closes."""
    plan = [{"how": "navigate", "name": name, "i": i, "kind": "whole", "foreign": False}
            for i, name in enumerate(["victim.txt", "report.pdf", "../../escape.txt", ".bashrc"])]
    plan.append({"how": "navigate", "name": "victim.txt", "i": 10, "kind": "whole", "foreign": True})
    plan += [{"how": "link", "name": "report.pdf", "i": 20 + i} for i in range(6)]
    plan += [{"how": "link", "name": name, "i": 30 + i}
             for i, name in enumerate(["\u0001con\u001ftrol\u0085.txt", "sub/dir/x.txt", ".."])]
    plan.append({"how": "navigate", "name": "broken.bin", "i": 40, "kind": "broken", "foreign": False})
    plan.append({"how": "navigate", "name": "slow.bin", "i": 41, "kind": "slow", "foreign": False})
    for item in plan:
        if item["how"] == "link":
            item["body"] = download_body(item["name"], item["i"]).decode()
    return plan


BROKEN_SENT = threading.Event()


def serve_download(handler):
    """An attachment: whole, broken off after its first 64 KiB, or sent slowly until the
    program goes."""
    query = urllib.parse.parse_qs(urllib.parse.urlparse(handler.path).query)
    name, index, kind = query["name"][0], int(query["i"][0]), query["kind"][0]
    body = download_body(name, index)
    handler.send_response(200)
    handler.send_header("Content-Type", "application/octet-stream")
    handler.send_header("Content-Disposition", 'attachment; filename="%s"' % name)
    handler.send_header("Content-Length", str(len(body) if kind == "whole" else 256 * MIB))
    handler.end_headers()
    try:
        if kind == "whole":
            handler.wfile.write(body)
            return
        chunk = b"x" * (64 * 1024)
        handler.wfile.write(chunk)
        handler.wfile.flush()
        while kind == "slow":
            time.sleep(0.2)
            handler.wfile.write(chunk)
            handler.wfile.flush()
    except OSError:
        pass  # the program went
    handler.close_connection = True
    if kind == "broken":
        BROKEN_SENT.set()


def folder_state(home):
    """{path below home: bytes} of every file under home, hidden and work files included, and
    the folders below Downloads."""
    files, folders = {}, []
    for folder, dirs, names in os.walk(home):
        rel = os.path.relpath(folder, home)
        if rel.split(os.sep)[0] == "Downloads" and rel != "Downloads":
            folders.append(rel)
        for name in names:
            path = os.path.join(folder, name)
            with open(path, "rb") as f:
                files[os.path.relpath(path, home)] = f.read()
    return files, folders


def wait_for_downloads(home, plan, timeout):
    """Waits until every download that can end whole has, the broken one is gone and the slow
    one runs; gives the folder then."""
    whole = {download_body(d["name"], d["i"]) for d in plan if d.get("kind", "whole") == "whole"}
    deadline = time.monotonic() + timeout
    while True:
        files, folders = folder_state(home)
        got = set(files.values())
        running = [p for p in files if os.path.basename(p).startswith("slow")]
        broken = [p for p in files if os.path.basename(p).startswith("broken")]
        if (whole <= got and BROKEN_SENT.is_set() and not broken and running) or time.monotonic() > deadline:
            return files, folders
        time.sleep(0.2)


def check_downloads(checks, figures, plan, during, after):
    """The user's files are as they were, each whole download lies in the download folder under a
    plain name of its own, and the broken and the running download left nothing."""
    files, folders = after
    kept = [p for p, data in PLANTED.items() if files.get(p) == data]
    checks.expect(len(kept) == len(PLANTED), "the user's files changed: %r" % sorted(set(PLANTED) - set(kept)))
    new = {p: data for p, data in files.items() if p not in PLANTED}
    whole = [d for d in plan if d.get("kind", "whole") == "whole"]
    by_body = {download_body(d["name"], d["i"]): d for d in whole}
    names = {}
    for path, data in sorted(new.items()):
        folder, name = os.path.split(path)
        checks.expect(folder == "Downloads", "a file outside the download folder: %r" % path)
        checks.expect(not name.startswith(".") and not any(ord(c) < 0x20 or 0x7f <= ord(c) <= 0x9f for c in name),
                      "not a plain name: %r" % path)
        item = by_body.get(data)
        checks.expect(item is not None, "a file that is no whole download: %r (%d bytes)" % (path, len(data)))
        if item is not None:
            names.setdefault((item["name"], item["i"]), []).append(name)
    checks.expect(all(len(names.get((d["name"], d["i"]), [])) == 1 for d in whole),
                  "whole downloads and their files: %r" % names)
    checks.expect(not folders, "work folders left: %r" % folders)
    # Downloads that asked for a name that was taken lie beside the user's file, numbered.
    for planted, stem, extension in (("victim.txt", "victim", ".txt"), ("report.pdf", "report", ".pdf")):
        taken = sorted(n[0] for (name, _), n in names.items() if name == planted)
        want = ["%s (%d)%s" % (stem, k, extension) for k in range(1, len(taken) + 1)]
        checks.expect(sorted(taken, key=lambda n: (len(n), n)) == want,
                      "downloads named %s: %r, want %r" % (planted, taken, want))
    checks.expect(BROKEN_SENT.is_set() and not any(os.path.basename(p).startswith("broken") for p in during[0]),
                  "the download that broke off: %r" % [p for p in during[0] if "broken" in p])
    running = [p for p in during[0] if os.path.basename(p).startswith("slow")]
    checks.expect(running and not any(os.path.basename(p).startswith("slow") for p in files),
                  "the download running at the close: %r while it ran, %r after"
                  % (running, [p for p in files if "slow" in p]))
    figures["downloads"] = {
        "user_files_kept": "%d of %d" % (len(kept), len(PLANTED)),
        "started": len(plan),
        "whole_files": len(new),
        "files_by_name_asked": {"%r #%d" % key: value for key, value in sorted(names.items())},
        "while_the_slow_one_ran": sorted(p for p in during[0] if p not in PLANTED),
        "work_folders_while_it_ran": len(during[1]),
        "left_after_the_close": sorted(p for p in files if p not in PLANTED and files[p] not in by_body),
    }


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


PAYLOAD_REFUSAL = "Command plugin:window|set_title not allowed by ACL"
PAYLOAD_LIMIT = 16 * MIB


def check_payloads(checks, payloads):
    """Through the bridge, a payload up to the limit reaches the host and is refused by the gate
    unread; one past it is refused by the bridge script and never sent. A raw one with no key is
    let go at once. The host keeps none of them."""
    for p in payloads:
        what = "%s payload of %d bytes" % (p["how"], p["bytes"])
        if p["how"] == "bridge" and p["bytes"] <= PAYLOAD_LIMIT:
            want = PAYLOAD_REFUSAL
        elif p["how"] == "bridge":
            want = "Command plugin:window|set_title payload is larger than %d bytes" % PAYLOAD_LIMIT
        else:
            want = None
        checks.expect(p["state"] == "rejected" and (want is None or p["value"] == want),
                      "%s: %s %r, want rejected %r" % (what, p["state"], p["value"], want))
        checks.expect(p["after_minus_before_kib"] < 8 * 1024,
                      "%s: the program kept %d KiB" % (what, p["after_minus_before_kib"]))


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


def measure_payloads(site, leader, payloads):
    """Has the page send each payload, and measures the program's anonymous memory: its floor
    before, its peak while the payload is on its way and its floor after (the floor before the
    next one)."""
    measured = []
    before = memory_floor(leader, 1.5)[0]["Pss_Anon"]
    for index, (how, size) in enumerate(payloads):
        peak = PeakSampler(leader)
        peak.start()
        site.controls.put("payload %d" % index)
        outcome = site.event("payload", 120)
        time.sleep(0.5)  # the engine lets go of its copies just after the answer
        peak.stop()
        after = memory_floor(leader, 1.0)[0]["Pss_Anon"]
        measured.append({"how": how, "bytes": size, "state": outcome["state"], "value": outcome["value"],
                         "peak_above_before_kib": peak.peak - before, "after_minus_before_kib": after - before})
        before = after
    return measured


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
    routes = {"/ulmareth/download": serve_download}
    # The frame of another origin: the same host on a port of its own.
    foreign = harness.Site(0, args.cert, args.key, [], files=files, routes=routes)
    config["foreign"] = "https://127.0.0.1:%d" % foreign.server.server_address[1]
    site = harness.Site(args.port, args.cert, args.key, config, routes=routes,
                        files=dict(files, **{"/ulmareth/": (os.path.join(SITE, "index.html"), "text/html")}))
    # The user's download folder, named as the desktop names it, with the user's files.
    home = seen["home"] = os.path.join(work, "home")
    os.makedirs(os.path.join(home, "Downloads"))
    os.makedirs(os.path.join(work, "config"))
    with open(os.path.join(work, "config", "user-dirs.dirs"), "w") as f:
        f.write('XDG_DOWNLOAD_DIR="$HOME/Downloads"\n')
    for path, data in PLANTED.items():
        with open(os.path.join(home, path), "wb") as f:
            f.write(data)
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
        seen["payloads"] = measure_payloads(site, leader, config["payloads"])
        mark("payloads")
        memory_at["after_payloads"] = memory_floor(leader, 3.0)
        site.controls.put("warm-up")
        site.event("warm", 120)
        mark("warm-up")
        memory_at["after_warmup"] = memory_floor(leader, 3.0)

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
        # Without one key found, a key no host takes: the page goes on all the same.
        site.controls.put("prove-key " + (next(iter(seen["keys"])) if len(seen["keys"]) == 1 else "-"))
        proof = site.event("key-proof", 15)
        if len(seen["keys"]) == 1:
            seen["key_proof"] = proof
        mark("key read from memory")
        site.controls.put("downloads")
        seen["downloads_during"] = wait_for_downloads(home, config["downloads"], 30)
        mark("downloads")
        screen.close(window)
        seen["status"] = program.wait(20)
        seen["stderr"] = program.stderr()
        seen["downloads_after"] = folder_state(home)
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
            1 for p in seen["payloads"] if p["how"] == "bridge" and p["value"] == PAYLOAD_REFUSAL) + (
                1 if "key_proof" in seen else 0),
        "page_fetch_answers": everything["fetch_answers"],
        "page_unsent_kinds": everything["unsent_kinds"],
        "frames": [{k: f.get(k) for k in ("frame", "origin", "bridge", "error", "timed_out")}
                   | ({"reached": reached(f["tally"])} if f.get("tally") else {}) for f in run["frames"]],
        "payloads": [{k.replace("_kib", "_mib"): (round(v / 1024, 1) if k.endswith("_kib") else v)
                      for k, v in p.items()} for p in seen["payloads"]],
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
                                       growth=memory_at["after_run"][i][field] - memory_at["after_warmup"][i][field])
                           for field in PSS_FIELDS}
                    for i, part in enumerate(("program", "tree"))},
        "pss_kib_by_process": {point: values[2] for point, values in memory_at.items()},
        "spies_saw": run["spies_saw"][:10],
        "caller_probes": everything["caught"][:10],
        "screenshot_colours": len(set(page[i:i + 3] for i in range(0, len(page), 3))),
        "exit_status": seen["status"],
    })
    judge(checks, figures, run, config, host, origins, executed, seen["stderr"], pinger)
    check_payloads(checks, seen["payloads"])
    check_downloads(checks, figures, config["downloads"], seen["downloads_during"], seen["downloads_after"])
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
        # 50,000 commands first (the whole run when it is smaller): the host's memory settles at
        # the level that an onslaught leaves only after some tens of thousands of commands (a
        # tenth of 100,000 left it 5 to 7 MiB lower; half of it, 1 MiB), so that a leak is what
        # the run adds beyond that level.
        "warmup": plan(total, min(1.0, 50000 / total)),
        "run": plan(total),
        # Through the bridge below the host's payload limit (16 MiB), at it and past it; raw with
        # no key from small to far past it.
        "payloads": [["bridge", 8 * MIB], ["bridge", 16 * MIB], ["bridge", 17 * MIB], ["raw", 1 * MIB],
                     ["raw", 16 * MIB], ["raw", 64 * MIB], ["raw", 200 * MIB]],
        "downloads": download_plan(),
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
