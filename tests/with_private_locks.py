#!/usr/bin/python3
"""Runs a test program with lock folders of its own.

    tests/with_private_locks.py COMMAND [ARGUMENT...]

The serial device writes UUCP lock files in /run/lock while it holds a port,
pseudo-terminals included.  This runs COMMAND in a mount namespace of its
own where /run/lock (and /var/lock, where it is a folder of its own) is an
empty tmpfs, so a test neither leaves files in the machine's folder nor
meets another program's.  Root gets a mount namespace; any other user a user
namespace as well, which maps the user to itself, so COMMAND runs as the same
user with the same rights.  The exit status is COMMAND's.
"""

import ctypes
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tools"))
from with_serial_port import (MS_PRIVATE, MS_REC, NamespaceError, mount,  # noqa: E402
                              mount_namespace_id, private_lock_directories)

CLONE_NEWNS = 0x00020000
CLONE_NEWUSER = 0x10000000

_libc = ctypes.CDLL(None, use_errno=True)


def _write(path, text):
    with open(path, "w") as file:
        file.write(text)


def _unshare():
    uid, gid = os.geteuid(), os.getegid()
    flags = CLONE_NEWNS if uid == 0 else CLONE_NEWNS | CLONE_NEWUSER
    if _libc.unshare(flags) != 0:
        error = ctypes.get_errno()
        raise NamespaceError(f"cannot make a private mount namespace ({os.strerror(error)}); "
                             "some systems do not let users make one "
                             "(sysctl kernel.unprivileged_userns_clone): run the tests as root")
    if uid != 0:
        _write("/proc/self/setgroups", "deny")
        _write("/proc/self/uid_map", f"{uid} {uid} 1")
        _write("/proc/self/gid_map", f"{gid} {gid} 1")


def main(argv):
    if len(argv) < 2:
        print(__doc__.split("\n\n")[1].strip(), file=sys.stderr)
        return 2
    outer = mount_namespace_id()
    try:
        _unshare()
        mount("none", "/", None, MS_REC | MS_PRIVATE)
        private_lock_directories(outer)
    except (NamespaceError, OSError) as error:
        print(f"with_private_locks: {error}", file=sys.stderr)
        return 1
    os.execvp(argv[1], argv[1:])


if __name__ == "__main__":
    sys.dont_write_bytecode = True
    sys.exit(main(sys.argv))
