"""What the end-to-end tests are built from: an X server of their own, the HTTPS test site, and the X
window of the program under test, seen through python3-xlib."""

import ctypes
import errno
import http.server
import json
import os
import queue
import signal
import socket
import ssl
import subprocess
import threading
import time
import urllib.parse

from Xlib import X, Xatom, display as xdisplay, protocol

HERE = os.path.dirname(os.path.abspath(__file__))
SITE = os.path.join(HERE, "site")
TITLE = "Ulmareth Zirel"

_libc = ctypes.CDLL(None, use_errno=True)
_PR_SET_PDEATHSIG = 1


def _die_with_parent():
    """Run in a child before exec: the child gets SIGTERM when the test process goes, so that
    a test killed at its time limit leaves no X server, bus or program behind."""
    _libc.prctl(_PR_SET_PDEATHSIG, signal.SIGTERM)


def session_members(session):
    """The pids of every process in the session."""
    members = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open("/proc/%s/stat" % entry) as f:
                if int(f.read().rsplit(")", 1)[1].split()[3]) == session:
                    members.append(int(entry))
        except (OSError, IndexError, ValueError):
            continue
    return members


def end_session(leader):
    """Ends every process of the session that `leader` leads (one the tests started)."""
    for pid in session_members(leader.pid):
        try:
            os.kill(pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
    leader.wait()


class Xvfb:
    """An Xvfb on a display number it picks itself (-displayfd), big enough for scale 2."""

    def __init__(self, size="2400x2000x24"):
        read_end, write_end = os.pipe()
        self.process = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_end), "-screen", "0", size, "-nolisten", "tcp"],
            pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
            preexec_fn=_die_with_parent)
        os.close(write_end)
        number = b""
        deadline = time.monotonic() + 20
        while not number.endswith(b"\n"):
            if time.monotonic() > deadline:
                raise RuntimeError("Xvfb did not start")
            chunk = os.read(read_end, 16)
            if not chunk:
                raise RuntimeError("Xvfb ended before naming its display")
            number += chunk
        os.close(read_end)
        self.name = ":" + number.decode().strip()

    def stop(self):
        self.process.terminate()
        try:
            self.process.wait(5)
        except subprocess.TimeoutExpired:
            self.process.kill()


class SessionBus:
    """A D-Bus session bus of the test's own. Without one, GLib would start a bus of its own
    for every program run (X11 autolaunch), and those buses outlive the test."""

    def __init__(self):
        self.process = subprocess.Popen(
            ["dbus-daemon", "--session", "--nofork", "--print-address=1"], stdout=subprocess.PIPE,
            stdin=subprocess.DEVNULL, stderr=subprocess.DEVNULL, start_new_session=True,
            preexec_fn=_die_with_parent)
        self.address = self.process.stdout.readline().decode().strip()
        if not self.address:
            raise RuntimeError("dbus-daemon did not start")

    def stop(self):
        # The bus and what it started (the accessibility bus) share its session.
        end_session(self.process)


class Desktop:
    """What a program under test finds around it: an X server and a session bus."""

    def __init__(self):
        self.xvfb = Xvfb()
        try:
            self.bus = SessionBus()
        except Exception:
            self.xvfb.stop()
            raise
        self.name = self.xvfb.name

    def env(self, workdir, **extra):
        return program_env(self.name, self.bus, workdir, **extra)

    def stop(self):
        self.bus.stop()
        self.xvfb.stop()


class Site:
    """The maker's site as the tests serve it, over HTTPS on loopback, with the test certificate.
    The page reports to it: POST /report once, POST /event per user action; GET /control hands
    the page the test's next instruction; GET /beacon?... is the start-up benchmark's report."""

    def __init__(self, port, cert, key, commands, files=None, keep_alive=False, routes=None):
        """`files` maps a path to (file, media type); the end-to-end page by default. With
        `keep_alive` the site speaks HTTP/1.1 and keeps a connection open for the next request,
        as a real site does; by default each response ends its connection (HTTP/1.0). `routes`
        maps a path to a function that writes the whole response to a GET of it (the query
        left to the function)."""
        files = files or {"/ulmareth/": (os.path.join(SITE, "index.html"), "text/html"),
                          "/ulmareth/app.js": (os.path.join(SITE, "app.js"), "text/javascript"),
                          "/ulmareth/popup.html": (os.path.join(SITE, "popup.html"), "text/html")}
        self.reports = queue.Queue()
        self.events = queue.Queue()
        self.controls = queue.Queue()
        self.requests = []
        site = self

        class Handler(http.server.BaseHTTPRequestHandler):
            protocol_version = "HTTP/1.1" if keep_alive else "HTTP/1.0"

            def log_message(self, *args):
                pass

            def send(self, status, body, media_type):
                self.send_response(status)
                self.send_header("Content-Type", media_type)
                self.send_header("Content-Length", str(len(body)))
                self.send_header("Cache-Control", "no-store")
                self.end_headers()
                self.wfile.write(body)

            def do_GET(self):
                site.requests.append(self.path)
                path, _, query = self.path.partition("?")
                route = (routes or {}).get(path)
                if route is not None:
                    route(self)
                elif path == "/beacon":
                    # A GET, so that the engine sends it on the page's own connection: it opens
                    # a new one for a POST rather than reuse an idle connection for it.
                    site.reports.put((time.monotonic(), dict(urllib.parse.parse_qsl(query))))
                    self.send(204, b"", "text/plain")
                elif self.path in files:
                    name, media_type = files[self.path]
                    with open(name, "rb") as f:
                        self.send(200, f.read(), media_type)
                elif self.path == "/commands.json":
                    self.send(200, json.dumps(commands).encode(), "application/json")
                elif self.path == "/control":
                    try:
                        action = site.controls.get_nowait()
                    except queue.Empty:
                        action = "none"
                    self.send(200, json.dumps({"action": action}).encode(), "application/json")
                else:
                    self.send(404, b"not found", "text/plain")

            def do_POST(self):
                site.requests.append(self.path)
                length = int(self.headers.get("Content-Length", "0"))
                body = json.loads(self.rfile.read(length) or b"null")
                target = {"/report": site.reports, "/event": site.events}.get(self.path)
                if target is None:
                    self.send(404, b"not found", "text/plain")
                    return
                target.put((time.monotonic(), body))
                self.send(204, b"", "text/plain")

        # The port is built into the program, so a port that another run still holds is waited
        # for rather than swapped for another.
        deadline = time.monotonic() + 90
        while True:
            try:
                self.server = http.server.ThreadingHTTPServer(("127.0.0.1", port), Handler)
                break
            except OSError as error:
                if error.errno != errno.EADDRINUSE or time.monotonic() > deadline:
                    raise
                time.sleep(0.5)
        self.server.daemon_threads = True
        # Headers and body go out in two sends; without this the body would wait for the
        # client's delayed ACK of the headers. Accepted connections inherit it from the listener.
        self.server.socket.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(cert, key)
        self.server.socket = context.wrap_socket(self.server.socket, server_side=True)
        self.thread = threading.Thread(target=self.server.serve_forever, daemon=True)
        self.thread.start()

    def report(self, timeout):
        return self.reports.get(timeout=timeout)[1]

    def timed_report(self, timeout):
        """(monotonic time of arrival, body) of the next report or beacon."""
        return self.reports.get(timeout=timeout)

    def event(self, kind, timeout):
        deadline = time.monotonic() + timeout
        while True:
            left = deadline - time.monotonic()
            if left <= 0:
                raise TimeoutError("no %s event from the page" % kind)
            _, body = self.events.get(timeout=left)
            if body.get("kind") == kind:
                return body

    def stop(self):
        self.server.shutdown()
        self.server.server_close()


class Program:
    """The program under test, with its standard error kept in a file."""

    def __init__(self, path, env, workdir, args=()):
        self.stderr_path = os.path.join(workdir, "stderr.txt")
        self.stderr_file = open(self.stderr_path, "wb")
        self.started = time.monotonic()
        self.process = subprocess.Popen([path, *args], env=env, stdin=subprocess.DEVNULL,
                                        stdout=subprocess.DEVNULL, stderr=self.stderr_file,
                                        start_new_session=True, preexec_fn=_die_with_parent)

    def wait(self, timeout):
        try:
            return self.process.wait(timeout)
        finally:
            self.stderr_file.flush()

    def stderr(self):
        self.stderr_file.flush()
        with open(self.stderr_path, "rb") as f:
            return f.read().decode(errors="replace")

    def kill(self):
        # The whole session: the engine's child processes go with the program.
        end_session(self.process)


class Screen:
    """The X side of the program's window."""

    def __init__(self, name):
        self.display = xdisplay.Display(name)
        self.root = self.display.screen().root
        self.net_wm_name = self.display.intern_atom("_NET_WM_NAME")
        self.net_wm_icon = self.display.intern_atom("_NET_WM_ICON")
        self.utf8 = self.display.intern_atom("UTF8_STRING")
        self.protocols = self.display.intern_atom("WM_PROTOCOLS")
        self.delete = self.display.intern_atom("WM_DELETE_WINDOW")

    def title(self, window):
        prop = window.get_full_property(self.net_wm_name, self.utf8)
        if prop is not None:
            return prop.value.decode() if isinstance(prop.value, bytes) else str(prop.value)
        name = window.get_wm_name()
        return name.decode() if isinstance(name, bytes) else name

    def windows(self, title=TITLE):
        """The mapped top-level windows that bear the title."""
        found = []
        for window in self.root.query_tree().children:
            try:
                if self.title(window) == title and window.get_attributes().map_state == X.IsViewable:
                    found.append(window)
            except Exception:
                continue
        return found

    def top_level_count(self):
        count = 0
        for window in self.root.query_tree().children:
            try:
                if window.get_attributes().map_state == X.IsViewable:
                    count += 1
            except Exception:
                continue
        return count

    def wait_window(self, timeout, title=TITLE):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            found = self.windows(title)
            if found:
                return found[0]
            time.sleep(0.05)
        raise TimeoutError("no window titled %r" % title)

    def geometry(self, window):
        """Client-area size and its top-left corner on the screen, in device pixels."""
        g = window.get_geometry()
        origin = window.translate_coords(self.root, 0, 0)
        return {"width": g.width, "height": g.height, "x": -origin.x, "y": -origin.y}

    def icons(self, window):
        """_NET_WM_ICON as a list of (width, height, [ARGB, ...])."""
        prop = window.get_full_property(self.net_wm_icon, Xatom.CARDINAL)
        values = list(prop.value) if prop is not None else []
        icons = []
        while len(values) >= 2:
            width, height = values[0], values[1]
            icons.append((width, height, values[2:2 + width * height]))
            values = values[2 + width * height:]
        return icons

    def close(self, window):
        event = protocol.event.ClientMessage(
            window=window, client_type=self.protocols, data=(32, [self.delete, X.CurrentTime, 0, 0, 0]))
        window.send_event(event, event_mask=X.NoEventMask)
        self.display.flush()


def screenshot(display_name, path, window_id=None):
    target = hex(window_id) if window_id is not None else "root"
    subprocess.run(["import", "-display", display_name, "-window", target, path],
                   check=True, timeout=30, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def xdotool(display_name, *args):
    subprocess.run(["xdotool", *args], check=True, timeout=10, env=dict(os.environ, DISPLAY=display_name))


def program_env(display_name, bus, workdir, **extra):
    """A clean environment: the test's display, bus and folders, nothing of the caller's session."""
    env = {
        "PATH": "/usr/bin:/bin",
        "DISPLAY": display_name,
        "DBUS_SESSION_BUS_ADDRESS": bus.address,
        "HOME": os.path.join(workdir, "home"),
        "XDG_DATA_HOME": os.path.join(workdir, "data"),
        "XDG_CACHE_HOME": os.path.join(workdir, "cache"),
        "XDG_CONFIG_HOME": os.path.join(workdir, "config"),
        "XDG_RUNTIME_DIR": os.path.join(workdir, "runtime"),
    }
    os.makedirs(env["HOME"], exist_ok=True)
    os.makedirs(env["XDG_RUNTIME_DIR"], mode=0o700, exist_ok=True)
    for key, value in extra.items():
        if value is None:
            env.pop(key, None)
        else:
            env[key] = value
    return env
