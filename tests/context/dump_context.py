"""Runs ulmareth-dump-context and compares what it prints, field by field and in order, with
expected_context.json: the values of the application context written down once as data.

The fixture is in the dump's shape with three exceptions, which this script bridges:
- the hash maps are written without their keys, which are random; here the keys are checked to
  be five consecutive first keys with one second key, then left out;
- the catalogue is written as each group's command names and default set; its rules are derived
  here by the naming rule (every allow rule in command order, then every deny rule);
- the icon's pixels are written as their size, the first two pixels and the set of alpha values,
  and the asset table as its page keys and its empty policy hashes (the table's hash key, its
  displacements and the compressed bytes are the build's, not fixed values).

A name that the fixture gives a field is the code's name wherever the fixed values leave the
name to the shell or its packager (the three application flags, the packager-only records); the
values themselves are the fixed ones: the flags off, every text absent, the two installer flags
one on and one off, the bundle's switch off.
"""
import json
import subprocess
import sys

program, fixture_path = sys.argv[1], sys.argv[2]
with open(fixture_path, encoding="utf-8") as f:
    expected = json.load(f)["context"]

run = subprocess.run([program], stdin=subprocess.DEVNULL, capture_output=True, timeout=60)
problems = []
if run.returncode != 0:
    problems.append(f"exit status {run.returncode}")
if run.stderr != b"":
    problems.append(f"standard error: {run.stderr!r}")
context = json.loads(run.stdout)  # dicts keep the printed order


def hyphenated(command):
    return command.replace("_", "-")


def rule(prefix, command):
    return {"identifier": prefix + hyphenated(command), "description": None,
            "allowed_commands": [command] if prefix == "allow-" else [],
            "denied_commands": [command] if prefix == "deny-" else [],
            "allow_scope": None, "deny_scope": None, "platforms": None, "version": None}


def expand_group(group):
    rules = [rule("allow-", c) for c in group["commands"]] + \
            [rule("deny-", c) for c in group["commands"]]
    return {"default_set": {"identifier": "default", "description": "",
                            "rule_ids": group["default_set"]},
            "rules": [[r["identifier"], r] for r in rules],
            "named_sets": [], "scope_schema": None}


def expand(fixture):
    gate = fixture["command_gate"]
    gate["catalogue"] = [[key, expand_group(group)] for key, group in gate["catalogue"]]
    return fixture


def without_random_keys(settings):
    holders = [settings["packaging"]["linuxPackages"][p] for p in ("appimage", "deb", "rpm")]
    holders.append(settings["packaging"]["macOSPackage"])
    maps = [h["files"] for h in holders] + [settings["pluginSettings"]]
    keys = [m.pop("hash_keys", None) for m in maps]
    if None in keys:
        problems.append(f"a hash map without its keys: {keys}")
        return
    k0, k1 = keys[0]
    if keys != [[(k0 + i) % 2**64, k1] for i in range(5)]:
        problems.append(f"hash keys are not k0..k0+4 with one k1: {keys}")


def summarised(context):
    icon = context["default_window_icon"]
    if icon is not None and isinstance(icon.get("rgba"), str):
        pixels = bytes.fromhex(icon["rgba"])
        icon["rgba"] = {"bytes": len(pixels),
                        "first_pixels": [pixels[i:i + 4].hex() for i in (0, 4)],
                        "alpha": sorted(set(pixels[3::4]))}
    table = context["asset_provider"]["table"]
    table["pages"] = {"entries": [key for key, _ in table["pages"]["entries"]]}
    table["page_hashes"].pop("hash_key", None)
    return context


def same_scalar(want, got):
    # Python takes True for 1: a flag must be a flag, a number a number.
    if isinstance(want, bool) or isinstance(got, bool) or want is None or isinstance(want, str):
        return type(want) is type(got) and want == got
    return isinstance(got, (int, float)) and not isinstance(got, bool) and want == got


def is_entry(v):
    return isinstance(v, list) and len(v) == 2 and isinstance(v[0], str)


def differences(want, got, path):
    if isinstance(want, dict):
        if not isinstance(got, dict):
            yield f"{path}: {json.dumps(got)[:120]}, expected an object"
            return
        if list(want) != list(got):
            yield f"{path}: fields {list(got)}, expected {list(want)}"
        for key in want:
            if key in got:
                yield from differences(want[key], got[key], f"{path}.{key}")
    elif isinstance(want, list):
        if not isinstance(got, list):
            yield f"{path}: {json.dumps(got)[:120]}, expected a list"
            return
        if len(want) != len(got):
            yield f"{path}: {len(got)} items, expected {len(want)}"
        for i, (w, g) in enumerate(zip(want, got)):
            if is_entry(w) and is_entry(g):  # an ordered map's [key, value]: name it by its key
                if w[0] != g[0]:
                    yield f"{path}[{i}]: key {json.dumps(g[0])}, expected {json.dumps(w[0])}"
                else:
                    yield from differences(w[1], g[1], f"{path}[{json.dumps(w[0])}]")
            else:
                yield from differences(w, g, f"{path}[{i}]")
    elif not same_scalar(want, got):
        yield f"{path}: {json.dumps(got)}, expected {json.dumps(want)}"


if not problems:
    without_random_keys(context["settings"])
    found = list(differences(expand(expected), summarised(context), "context"))
    problems += found[:40] + ([f"... and {len(found) - 40} more"] if len(found) > 40 else [])

if problems:
    print("\n".join(problems))
    sys.exit(1)
