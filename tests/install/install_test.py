"""The staged install: `cmake --install` into a scratch DESTDIR, then what a Linux desktop reads
from it, checked against the application context that the program builds.

    install_test.py stage    --cmake <cmake> --build <build-dir> --stage <dir>
    install_test.py <check>  --stage <dir> --context-dump <tool> --ico <icons/icon.ico>

The prefix has a space, a dollar and a per cent sign in it, so that the desktop entry's Exec key
must be quoted and escaped to name the installed program."""

import argparse
import configparser
import json
import os
import shutil
import struct
import subprocess
import sys
import xml.etree.ElementTree as ET
import zlib

PREFIX = "/opt/ulm $test 100%"
SIZES = [16, 24, 32, 48, 64, 128, 256]


class Checks:
    def __init__(self):
        self.failures = []

    def equal(self, got, want, what):
        if got != want:
            self.failures.append("%s: got %r, want %r" % (what, got, want))

    def expect(self, condition, what):
        if not condition:
            self.failures.append(what)


def stage(args):
    shutil.rmtree(args.stage, ignore_errors=True)
    env = dict(os.environ, DESTDIR=args.stage)
    subprocess.run([args.cmake, "--install", args.build, "--prefix", PREFIX], env=env, check=True,
                   stdin=subprocess.DEVNULL, timeout=120)


def context(dump_tool):
    c = json.loads(subprocess.run([dump_tool], check=True, capture_output=True, timeout=60).stdout)
    settings = c["settings"]
    return {"id": settings["identifier"], "name": settings["productName"],
            "version": settings["version"], "program": c["package_identity"]["packageName"],
            "icon": c["default_window_icon"]}


def root(args):
    return args.stage + PREFIX


def expected_files(facts):
    files = {"bin/" + facts["program"],
             "share/applications/%s.desktop" % facts["id"],
             "share/metainfo/%s.metainfo.xml" % facts["id"]}
    files |= {"share/icons/hicolor/%dx%d/apps/%s.png" % (n, n, facts["id"]) for n in SIZES}
    return files


def check_files(args, facts, checks):
    found = set()
    for folder, dirs, names in os.walk(args.stage):
        for name in dirs + names:
            path = os.path.join(folder, name)
            if not os.path.isdir(path) or os.path.islink(path):
                found.add(os.path.relpath(path, root(args)))
    want = expected_files(facts)
    checks.equal((sorted(found - want), sorted(want - found)), ([], []),
                 "files of the staged install (unexpected, missing)")
    program = os.path.join(root(args), "bin", facts["program"])
    checks.expect(os.access(program, os.X_OK), "%s is executable" % program)


def exec_argv(value):
    """The Exec key's command line as the desktop entry format reads it: the string's own escapes
    first, then quoting, the backslashes inside quotes and %%."""
    text, unescaped, i = value, "", 0
    while i < len(text):
        if text[i] == "\\" and i + 1 < len(text):
            unescaped += {"s": " ", "n": "\n", "t": "\t", "r": "\r", "\\": "\\"}.get(text[i + 1], "\\" + text[i + 1])
            i += 2
        else:
            unescaped += text[i]
            i += 1
    argv, word, quoted, i = [], None, False, 0
    while i < len(unescaped):
        ch = unescaped[i]
        if quoted:
            if ch == "\\" and i + 1 < len(unescaped) and unescaped[i + 1] in "\"`$\\":
                word += unescaped[i + 1]
                i += 1
            elif ch == '"':
                quoted = False
            else:
                word += ch
        elif ch == '"':
            quoted, word = True, word or ""
        elif ch == " ":
            if word is not None:
                argv.append(word)
            word = None
        else:
            word = (word or "") + ch
        i += 1
    if word is not None:
        argv.append(word)
    return [a.replace("%%", "%") for a in argv]


def check_desktop_entry(args, facts, checks):
    path = os.path.join(root(args), "share/applications/%s.desktop" % facts["id"])
    run = subprocess.run(["desktop-file-validate", path], capture_output=True, text=True, timeout=60)
    print("desktop-file-validate: exit %d, output %r" % (run.returncode, run.stdout + run.stderr))
    checks.equal((run.returncode, run.stdout + run.stderr), (0, ""), "desktop-file-validate")

    parser = configparser.RawConfigParser(delimiters=("=",), interpolation=None)
    parser.optionxform = str
    parser.read(path, encoding="utf-8")
    entry = dict(parser["Desktop Entry"]) if parser.has_section("Desktop Entry") else {}
    checks.equal({k: entry.get(k) for k in ("Type", "Name", "Icon", "Terminal", "StartupWMClass")},
                 {"Type": "Application", "Name": facts["name"], "Icon": facts["id"],
                  "Terminal": "false", "StartupWMClass": facts["id"]}, "desktop entry keys")
    checks.expect("Network" in entry.get("Categories", "").split(";"), "categories: %r" % entry.get("Categories"))
    argv = exec_argv(entry.get("Exec", ""))
    checks.equal(argv, [PREFIX + "/bin/" + facts["program"]], "Exec, as a launcher splits it")


def check_metainfo(args, facts, checks):
    path = os.path.join(root(args), "share/metainfo/%s.metainfo.xml" % facts["id"])
    for command in (["appstreamcli", "validate", "--no-net", path],
                    ["appstreamcli", "validate-tree", "--no-net", root(args)]):
        run = subprocess.run(command, capture_output=True, text=True, timeout=60)
        print("%s: exit %d\n%s" % (" ".join(command[:2]), run.returncode, run.stdout + run.stderr))
        checks.equal(run.returncode, 0, " ".join(command[:2]))

    component = ET.parse(path).getroot()
    text = lambda tag: (component.findtext(tag) or "").strip()
    checks.equal(component.get("type"), "desktop-application", "component type")
    checks.equal(text("id"), facts["id"], "id")
    checks.equal(text("name"), facts["name"], "name")
    checks.equal(text("developer/name"), "Oveltrin", "developer")
    checks.equal(text("developer_name"), "Oveltrin", "developer_name")
    checks.equal([r.get("version") for r in component.findall("releases/release")], [facts["version"]],
                 "releases")
    checks.expect(all(r.get("date") for r in component.findall("releases/release")), "the release has a date")
    checks.equal([(l.get("type"), l.text) for l in component.findall("launchable")],
                 [("desktop-id", "%s.desktop" % facts["id"])], "launchable")
    checks.expect(component.find("content_rating") is not None, "a content rating")


def decode_png(data):
    """(width, height, RGBA bytes) of an 8-bit RGBA, non-interlaced PNG; ValueError otherwise."""
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise ValueError("no PNG signature")
    at, header, idat = 8, None, b""
    while at < len(data):
        length, kind = struct.unpack_from(">I4s", data, at)
        body = data[at + 8:at + 8 + length]
        if zlib.crc32(kind + body) != struct.unpack_from(">I", data, at + 8 + length)[0]:
            raise ValueError("bad CRC in %r" % kind)
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            idat += body
        elif kind == b"IEND":
            break
        at += 12 + length
    width, height, depth, colour, _, _, interlace = header
    if (depth, colour, interlace) != (8, 6, 0):
        raise ValueError("not 8-bit RGBA, non-interlaced: %r" % (header,))
    raw, stride, out = zlib.decompress(idat), width * 4, bytearray()
    if len(raw) != height * (stride + 1):
        raise ValueError("%d bytes of image data for %dx%d" % (len(raw), width, height))
    previous = bytearray(stride)
    for y in range(height):
        kind, row = raw[y * (stride + 1)], bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for x in range(stride):
            a = row[x - 4] if x >= 4 else 0
            b = previous[x]
            c = previous[x - 4] if x >= 4 else 0
            if kind == 1:
                row[x] = (row[x] + a) & 0xFF
            elif kind == 2:
                row[x] = (row[x] + b) & 0xFF
            elif kind == 3:
                row[x] = (row[x] + (a + b) // 2) & 0xFF
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                row[x] = (row[x] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 0xFF
            elif kind != 0:
                raise ValueError("filter type %d" % kind)
        out += row
        previous = row
    return width, height, bytes(out)


def ico_images(path):
    """{side: stored bytes} of an ICO file, read here apart from the build's reader."""
    with open(path, "rb") as f:
        data = f.read()
    _, _, count = struct.unpack_from("<HHH", data, 0)
    images = {}
    for i in range(count):
        width, _, _, _, _, _, size, offset = struct.unpack_from("<BBBBHHII", data, 6 + 16 * i)
        images[width or 256] = data[offset:offset + size]
    return images


def check_icons(args, facts, checks):
    stored = ico_images(args.ico)
    checks.equal(sorted(stored), SIZES, "sizes in the ICO")
    for n in SIZES:
        path = os.path.join(root(args), "share/icons/hicolor/%dx%d/apps/%s.png" % (n, n, facts["id"]))
        if not os.path.exists(path):
            checks.expect(False, "%s is missing" % path)
            continue
        with open(path, "rb") as f:
            data = f.read()
        checks.expect(data == stored.get(n), "the %d-pixel icon is the ICO's image, byte for byte" % n)
        try:
            width, height, rgba = decode_png(data)
        except ValueError as error:
            checks.expect(False, "%s: %s" % (path, error))
            continue
        checks.equal((width, height), (n, n), "decoded size of %s" % path)
        if n == 16:
            icon = facts["icon"]
            checks.equal((icon["width"], icon["height"]), (16, 16), "the context's icon size")
            checks.expect(rgba == bytes.fromhex(icon["rgba"]),
                          "the 16-pixel icon's pixels are the context's window icon")


CHECKS = {"files": check_files, "desktop-entry": check_desktop_entry, "metainfo": check_metainfo,
          "icons": check_icons}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("what", choices=["stage"] + sorted(CHECKS))
    parser.add_argument("--stage", required=True)
    parser.add_argument("--cmake")
    parser.add_argument("--build")
    parser.add_argument("--context-dump")
    parser.add_argument("--ico")
    args = parser.parse_args()
    if args.what == "stage":
        stage(args)
        return 0
    checks = Checks()
    CHECKS[args.what](args, context(args.context_dump), checks)
    for failure in checks.failures:
        print("FAIL:", failure)
    return 1 if checks.failures else 0


if __name__ == "__main__":
    sys.exit(main())
