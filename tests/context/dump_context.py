"""Runs ulmareth-dump-context and checks that what it prints is the context, whole and in order:
the record's fields in their order, absent values as null, the hash maps with their keys, the
catalogue's groups in key order, the icon's pixels and the packed page."""
import json
import subprocess
import sys

run = subprocess.run([sys.argv[1]], stdin=subprocess.DEVNULL, capture_output=True, timeout=60)
problems = []


def check(ok, what):
    if not ok:
        problems.append(what)


check(run.returncode == 0, f"exit status {run.returncode}")
check(run.stderr == b"", f"standard error: {run.stderr!r}")
context = json.loads(run.stdout)  # dicts keep the printed order

check(list(context) == ["settings", "package_identity", "app_icon", "default_window_icon",
                        "command_gate", "asset_provider", "plugin_page_scripts"],
      f"context fields: {list(context)}")
check(context["app_icon"] is None and context["plugin_page_scripts"] is None,
      "app_icon and plugin_page_scripts print as null")

settings = context["settings"]
windows = settings["appSection"]["windowList"]
check(len(windows) == 1 and len(windows[0]) == 61, "one window with 61 options")
check(list(windows[0])[:3] == ["label", "create", "url"] and
      list(windows[0])[-1] == "generalAutofillEnabled", "window options in the record's order")
check(windows[0]["url"] == {"ExternalSite": {"url": "https://www.oveltrin.example/ulmareth/"}},
      f"window url: {windows[0]['url']}")
check(windows[0]["userAgent"] is None, "an absent option prints as null")

linux = settings["packaging"]["linuxPackages"]
maps = [linux["appimage"]["files"], linux["deb"]["files"], linux["rpm"]["files"],
        settings["packaging"]["macOSPackage"]["files"], settings["pluginSettings"]]
k0, k1 = maps[0]["hash_keys"]
check([m["hash_keys"] for m in maps] == [[(k0 + i) % 2**64, k1] for i in range(5)],
      f"hash keys: {[m['hash_keys'] for m in maps]}")
check(all(m["entries"] == [] for m in maps), "the hash maps are empty")

icon = context["default_window_icon"]
check(icon["width"] == 16 and icon["height"] == 16 and len(icon["rgba"]) == 16 * 16 * 4 * 2 and
      icon["rgba"].startswith("ffffffffaabcb2ff"), "the icon's size and first pixels")

groups = [key for key, _ in context["command_gate"]["catalogue"]]
check(groups == ["core", "core:app", "core:event", "core:image", "core:menu", "core:path",
                 "core:resources", "core:tray", "core:webview", "core:window"],
      f"catalogue groups: {groups}")
rules = sum(len(group["rules"]) for _, group in context["command_gate"]["catalogue"])
check(rules == 326, f"{rules} rules")

pages = context["asset_provider"]["table"]["pages"]
check([key for key, _ in pages["entries"]] == ["/index.html"], "one packed page")

if problems:
    print("\n".join(problems))
    sys.exit(1)
