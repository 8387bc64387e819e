#!/usr/bin/python3
"""tools/with_serial_port.py --absent /dev/NAME: inside, /dev/NAME is gone and
every other entry of /dev is as outside (the machine's ports stay listed, none
is opened), /run/lock is empty and private; a NAME that is not a plain entry
of /dev is refused with status 2 before any namespace is made.

    check_with_serial_port.py REPO
"""

import json
import os
import subprocess
import sys

# What the command inside reports: the entries of /dev and of /run/lock, and
# its mount namespace. It opens nothing in /dev.
REPORT = ("import json, os; print(json.dumps({'dev': sorted(os.listdir('/dev')), "
          "'locks': sorted(os.listdir('/run/lock')), 'ns': os.readlink('/proc/self/ns/mnt')}))")

# A node every machine has, harmless to hide from one command.
HIDDEN = "zero"

REFUSED = [
    ("a path below a folder of /dev", "/dev/serial/by-id/usb-x"),
    ("a name without /dev/", "ttyUSB7"),
    ("/dev itself", "/dev/"),
    ("the folder above", "/dev/.."),
]


def main(argv):
    tool = os.path.join(argv[1], "tools", "with_serial_port.py")
    failures = []

    def check(condition, message):
        if not condition:
            failures.append(message)

    outside = sorted(os.listdir("/dev"))
    check(HIDDEN in outside, f"/dev/{HIDDEN} is not on this machine; the check cannot see anything")
    run = subprocess.run([sys.executable, tool, "--absent", "/dev/" + HIDDEN, sys.executable, "-c", REPORT],
                         capture_output=True, text=True, timeout=60)
    if run.returncode != 0:
        failures.append(f"--absent /dev/{HIDDEN} ended with status {run.returncode}: {run.stderr}")
    else:
        inside = json.loads(run.stdout)
        check(inside["ns"] != os.readlink("/proc/self/ns/mnt"), "the command ran in this mount namespace")
        check(HIDDEN not in inside["dev"], f"/dev/{HIDDEN} is still there inside")
        # pts and ptmx are the namespace's own; everything else is as outside.
        missing = sorted(set(outside) - set(inside["dev"]) - {HIDDEN})
        check(not missing, f"inside, /dev lacks {missing} as well")
        check(inside["locks"] == [], f"inside, /run/lock holds {inside['locks']}")
    for name, path in REFUSED:
        refused = subprocess.run([sys.executable, tool, "--absent", path, "true"],
                                 capture_output=True, text=True, timeout=60)
        check(refused.returncode == 2 and "--absent takes /dev/NAME" in refused.stderr,
              f"{name} ({path}): status {refused.returncode}, {refused.stderr.strip()!r}")

    for failure in failures:
        print("FAIL", failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.dont_write_bytecode = True
    sys.exit(main(sys.argv))
