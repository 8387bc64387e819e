#!/usr/bin/python3
"""Runs a program with /dev/ttyS0 standing for another serial device.

    tools/with_serial_port.py DEVICE COMMAND [ARGUMENT...]
    tools/with_serial_port.py --absent /dev/NAME COMMAND [ARGUMENT...]

Morvanel always opens serial port 1, /dev/ttyS0.  This runs COMMAND in a
private mount namespace of its own (`unshare -m` as root, `unshare -Urm`
for any other user, so no root is needed) where /dev is a tmpfs that
mirrors the real /dev, minus the ttyS* ports, and /dev/ttyS0 is DEVICE
(for instance the pseudo-terminal of tools/sim_device).  /run/lock, where
serial programs keep their lock files, is an empty tmpfs there too.
Nothing outside the namespace changes: the machine's own ports are never
opened, no lock file of the machine's is written, and the mounts go away
with the namespace when COMMAND ends.  The exit status is COMMAND's.

With --absent, /dev there mirrors the real /dev minus /dev/NAME alone, and no
port is attached: COMMAND sees the machine's ports (to list them) but can
never open the device at /dev/NAME, whatever the machine has there.

Also imported by the end-to-end tests for PrivateDev.
"""

import ctypes
import os
import shutil
import stat
import subprocess
import sys
import tempfile


class NamespaceError(Exception):
    """The private /dev could not be set up."""


# --------------------------------------------------------------------------
# mounts

_libc = ctypes.CDLL(None, use_errno=True)
_libc.mount.argtypes = [ctypes.c_char_p, ctypes.c_char_p, ctypes.c_char_p,
                        ctypes.c_ulong, ctypes.c_char_p]
_libc.umount2.argtypes = [ctypes.c_char_p, ctypes.c_int]

MS_BIND = 0x1000
MS_REC = 0x4000
MS_PRIVATE = 1 << 18
MNT_DETACH = 2


def _b(value):
    return None if value is None else os.fsencode(value)


def mount(source, target, fstype=None, flags=0, data=None):
    if _libc.mount(_b(source), _b(target), _b(fstype), flags, _b(data)) != 0:
        err = ctypes.get_errno()
        raise OSError(err, f"mount {source} on {target}: {os.strerror(err)}")


def umount(target):
    if _libc.umount2(_b(target), MNT_DETACH) != 0:
        err = ctypes.get_errno()
        raise OSError(err, f"umount {target}: {os.strerror(err)}")


def mount_namespace_id():
    return os.readlink("/proc/self/ns/mnt")


PORT = "/dev/ttyS0"

# Where serial programs keep their UUCP lock files (/var/lock usually leads
# to /run/lock).
LOCK_DIRECTORIES = ("/run/lock", "/var/lock")


def private_lock_directories(outer_namespace):
    """Mounts an empty tmpfs, open to all as /run/lock is, on each lock
    folder there is (each once, links resolved), so that what runs here
    neither writes nor sees the machine's lock files.  Only inside a mount
    namespace other than `outer_namespace`."""
    if mount_namespace_id() == outer_namespace:
        raise NamespaceError("not inside a private mount namespace; "
                             "refusing to mount over the lock folders")
    done = set()
    for folder in LOCK_DIRECTORIES:
        real = os.path.realpath(folder)
        if real in done or not os.path.isdir(real):
            continue
        mount("morvanel-locks", real, "tmpfs", 0, "mode=1777,size=1m")
        done.add(real)


def is_machine_port(name):
    """Whether /dev/`name` is one of the machine's own serial ports, which
    Morvanel opens by number."""
    return name.startswith("ttyS")


class PrivateDev:
    """A tmpfs over /dev holding the real entries except those `hidden`
    names (by default ttyS*).

    The real /dev is first bound (recursively) to `saved`; each entry is
    then rebuilt on the tmpfs: symlinks copied, directories and device
    nodes bind-mounted from the saved copy.  /dev/pts gets a fresh devpts
    instance of its own (so /dev/ptmx works from the tmpfs) and /dev/ptmx
    points into it.  /dev/ttyS0 exists only while a pty is attached.
    """

    def __init__(self, saved, hidden=is_machine_port):
        self.saved = saved
        self.hidden = hidden
        self.port_bound = False

    def setup(self, outer_namespace):
        # Refuse to touch /dev unless we really are in a namespace of our own.
        if mount_namespace_id() == outer_namespace:
            raise NamespaceError("not inside a private mount namespace; "
                                 "refusing to mount over /dev")
        mount("none", "/", None, MS_REC | MS_PRIVATE)
        os.makedirs(self.saved, exist_ok=True)
        mount("/dev", self.saved, None, MS_BIND | MS_REC)
        mount("morvanel-e2e-dev", "/dev", "tmpfs", 0, "mode=0755,size=1m")
        for name in sorted(os.listdir(self.saved)):
            if self.hidden(name):
                continue
            source = os.path.join(self.saved, name)
            target = os.path.join("/dev", name)
            mode = os.lstat(source).st_mode
            if name == "pts":
                os.mkdir(target, 0o755)
                mount("devpts", target, "devpts", 0,
                      "newinstance,ptmxmode=0666,mode=0620")
            elif name == "ptmx":
                os.symlink("pts/ptmx", target)
            elif stat.S_ISLNK(mode):
                os.symlink(os.readlink(source), target)
            elif stat.S_ISDIR(mode):
                os.mkdir(target, stat.S_IMODE(mode))
                mount(source, target, None, MS_BIND | MS_REC)
            else:
                with open(target, "w"):
                    pass
                mount(source, target, None, MS_BIND)
        left = [name for name in os.listdir("/dev") if self.hidden(name)]
        if left:
            raise NamespaceError(f"/dev/{left[0]} still present after rebuilding /dev")
        private_lock_directories(outer_namespace)

    def attach_port(self, device_path):
        """Make /dev/ttyS0 refer to device_path (a pty slave)."""
        with open(PORT, "w"):
            pass
        mount(device_path, PORT, None, MS_BIND)
        self.port_bound = True

    def detach_port(self):
        if self.port_bound:
            umount(PORT)
            self.port_bound = False
        if os.path.lexists(PORT):
            os.unlink(PORT)


# --------------------------------------------------------------------------
# command line


def remove_workdir(workdir):
    """Removes the folder a namespace's PrivateDev was set up in, once the
    namespace has ended.  Its mounts never reached this namespace, so the
    saved-/dev folder is empty here: rmdir, never rmtree, through it."""
    saved = os.path.join(workdir, "dev")
    if os.path.isdir(saved) and not os.path.ismount(saved):
        os.rmdir(saved)
    if not os.path.exists(saved):
        shutil.rmtree(workdir, ignore_errors=True)


def _usage():
    print(__doc__.split("\n\n")[1].strip(), file=sys.stderr)
    return 2


def _absent_name(path):
    """NAME for an --absent /dev/NAME, or None when `path` is no such name."""
    name = path[len("/dev/"):] if path.startswith("/dev/") else ""
    return name if name and "/" not in name and name not in (".", "..") else None


def _run_inside(workdir, outer_namespace, mode, device, command):
    if mode == "absent":
        absent = _absent_name(device)
        PrivateDev(os.path.join(workdir, "dev"), lambda name: name == absent).setup(outer_namespace)
        os.execvp(command[0], command)
    dev = PrivateDev(os.path.join(workdir, "dev"))
    dev.setup(outer_namespace)
    # DEVICE was named as the outer /dev showed it; that /dev now lives on
    # under the saved folder.
    real = os.path.realpath(device)
    if real == "/dev" or real.startswith("/dev/"):
        real = dev.saved + real[len("/dev"):]
    dev.attach_port(real)
    os.execvp(command[0], command)


def main(argv):
    if len(argv) >= 2 and argv[1] == "--inside":
        workdir, outer_namespace, mode, device = argv[2:6]
        try:
            _run_inside(workdir, outer_namespace, mode, device, argv[6:])
        except (NamespaceError, OSError) as error:
            print(f"with_serial_port: {error}", file=sys.stderr)
            return 1
    if len(argv) >= 4 and argv[1] == "--absent":
        mode, device, command = "absent", argv[2], argv[3:]
        if not _absent_name(device):
            print(f"with_serial_port: --absent takes /dev/NAME, not {device}", file=sys.stderr)
            return 2
    elif len(argv) < 3 or argv[1].startswith("-"):
        return _usage()
    else:
        mode, device, command = "port", argv[1], argv[2:]
        try:
            st_mode = os.stat(device).st_mode
        except OSError as error:
            print(f"with_serial_port: {device}: {error.strerror}", file=sys.stderr)
            return 1
        if not stat.S_ISCHR(st_mode):
            print(f"with_serial_port: {device} is not a character device", file=sys.stderr)
            return 1
    if shutil.which("unshare") is None:
        print("with_serial_port: unshare not found; install the Debian package util-linux",
              file=sys.stderr)
        return 1
    unshare = ["unshare", "-m", "--propagation", "private"] if os.geteuid() == 0 \
        else ["unshare", "-Urm", "--propagation", "private"]
    probe = subprocess.run(unshare + ["true"], capture_output=True, text=True)
    if probe.returncode != 0:
        print(f"with_serial_port: cannot make a private mount namespace "
              f"({probe.stderr.strip()}). Some systems do not let users make one "
              "(sysctl kernel.unprivileged_userns_clone); run this as root, or with sudo.",
              file=sys.stderr)
        return 1
    workdir = tempfile.mkdtemp(prefix="morvanel-port-")
    try:
        return subprocess.call(unshare + [sys.executable, os.path.abspath(__file__), "--inside",
                                          workdir, mount_namespace_id(), mode, device, *command])
    except KeyboardInterrupt:
        return 130
    finally:
        remove_workdir(workdir)


if __name__ == "__main__":
    sys.dont_write_bytecode = True
    sys.exit(main(sys.argv))
