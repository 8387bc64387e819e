"""Helpers shared by the resource tests."""

import os
import pathlib
import shutil
import struct
import sys

REPO = pathlib.Path(__file__).resolve().parents[2]
RESOURCES = REPO / "resources"
APP_ID = "org.morvanel.Morvanel"

# The images morvanel.ico must hold, in order: (size, colours, bits per pixel).
ICON_IMAGES = [(32, 2, 1), (32, 16, 4), (16, 16, 4)]


class Failure(Exception):
    pass


def check(condition, message):
    if not condition:
        raise Failure(message)


def require_tool(given, name, package):
    """Path of a tool: the one CMake found, else one on PATH; fail if none."""
    path = given if given and not given.endswith("NOTFOUND") else shutil.which(name)
    check(path and os.access(path, os.X_OK),
          f"{name} not found: install the Debian package {package}")
    return path


def parse_ico(data):
    """Return the directory entries of an .ico file as dicts."""
    check(len(data) >= 6, "icon file is shorter than its header")
    reserved, kind, count = struct.unpack_from("<HHH", data, 0)
    check((reserved, kind) == (0, 1), f"not an icon file: header {reserved}, {kind}")
    check(len(data) >= 6 + 16 * count, "icon directory is truncated")
    names = ("width", "height", "colours", "reserved", "planes", "bits",
             "length", "offset")
    return [dict(zip(names, struct.unpack_from("<BBBBHHII", data, 6 + 16 * i)))
            for i in range(count)]


def run(main):
    """Run a test's main(); report a Failure and exit non-zero."""
    try:
        main()
    except Failure as failure:
        print(f"FAIL: {failure}", file=sys.stderr)
        sys.exit(1)
    print("ok")
