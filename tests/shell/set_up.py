"""When the shell calls the asset table's set_up: exactly once, on the loop's first turn, after
every window has been built and before the application's set-up hook; and not at all when a
window cannot be built, in which case the hook is not called either and the process ends with
status 101.

Run by CTest: set_up.py --probe PATH (the set_up_probe program). It runs the probe in an X server
and on a session bus of its own.
"""
import argparse
import os
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "e2e"))
import harness  # noqa: E402  (the X server and the session bus)

SET_UP_FAILED = "failed to set up the application: "

# case, how the user-data folder is given, expected lines of the probe, exit status, and a text
# that standard error must hold.
CASES = [
    ("one-window", "folder", ["set_up call=1 windows=1", "set-up hook windows=1"], 0, None),
    ("two-windows", "folder", ["set_up call=1 windows=2", "set-up hook windows=2"], 0, None),
    # The second window fails on its label after the first has been built.
    ("label-in-use", "folder", [], 101, SET_UP_FAILED + 'LabelInUse("main")'),
    # The first window fails before any window exists: its user-data folder cannot be made.
    ("one-window", "file", [], 101, SET_UP_FAILED + "UserDataFolder("),
]


def run_case(probe, desktop, case, data_home, lines, status, text):
    with tempfile.TemporaryDirectory(prefix="ulm-set-up-") as work:
        # The sanitizers' settings of the test pass through the clean environment.
        env = desktop.env(work, **{k: v for k, v in os.environ.items() if k.endswith("SAN_OPTIONS")})
        if data_home == "file":
            # A regular file where the folder's parent should be.
            with open(env["XDG_DATA_HOME"], "w") as f:
                f.write("not a folder")
        run = subprocess.run([probe, case], env=env, stdin=subprocess.DEVNULL,
                             stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, timeout=120,
                             preexec_fn=harness._die_with_parent)
    err = run.stderr.decode("utf-8", "replace")
    seen = [l for l in err.splitlines() if l.startswith(("set_up ", "set-up hook "))]
    problems = []
    if seen != lines:
        problems.append(f"calls {seen}, expected {lines}")
    if run.returncode != status:
        problems.append(f"exit status {run.returncode}, expected {status}")
    if text is not None and text not in err:
        problems.append(f"no {text!r} on standard error")
    return [f"{case} ({data_home}): {p}" for p in problems] + \
           (["standard error was:\n" + err] if problems else [])


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--probe", required=True)
    args = ap.parse_args()
    desktop = harness.Desktop()
    try:
        problems = []
        for case in CASES:
            problems += run_case(args.probe, desktop, *case)
    finally:
        desktop.stop()
    if problems:
        print("\n".join(problems))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
