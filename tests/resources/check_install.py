#!/usr/bin/env python3
"""Installs the build into a scratch prefix and checks the desktop integration.

Usage: check_install.py BUILD_DIR SCRATCH_DIR [--config CONFIG]
           [--binary NAME] [--bindir DIR] [--datadir DIR] [--mandir DIR] [--cmake PATH]
           [--desktop-file-validate PATH] [--appstreamcli PATH]

Checks that the program, its desktop entry, its AppStream metainfo, its
hicolor icons and its manual pages (English, and Vietnamese under the man
tree's vi/) land where desktop environments and man look
for them, that they refer to each other and to the program's window by the
right names, and that both validators accept them.
"""

import argparse
import configparser
import gzip
import os
import pathlib
import re
import shutil
import subprocess
import sys
import xml.etree.ElementTree as ElementTree

sys.dont_write_bytecode = True
from common import APP_ID, REPO, RESOURCES, check, require_tool, run  # noqa: E402


def window_class():
    """The class Qt's X11 platform gives the program's windows in WM_CLASS: the
    application name that app/application.h gives the program."""
    source = (REPO / "app" / "application.h").read_text(encoding="utf-8")
    found = re.search(r'\bkName = "([^"]+)"', source)
    check(found, "app/application.h names no application")
    return found.group(1)


def run_tool(command):
    result = subprocess.run(command, capture_output=True, text=True)
    return result.returncode, result.stdout + result.stderr


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build")
    parser.add_argument("scratch")
    parser.add_argument("--config", default="")
    parser.add_argument("--binary", default="morvanel")
    parser.add_argument("--bindir", default="bin")
    parser.add_argument("--datadir", default="share")
    parser.add_argument("--mandir", default="share/man")
    parser.add_argument("--cmake")
    parser.add_argument("--desktop-file-validate")
    parser.add_argument("--appstreamcli")
    args = parser.parse_args()
    cmake = require_tool(args.cmake, "cmake", "cmake")
    desktop_validate = require_tool(args.desktop_file_validate, "desktop-file-validate",
                                    "desktop-file-utils")
    appstreamcli = require_tool(args.appstreamcli, "appstreamcli", "appstream")

    prefix = pathlib.Path(args.scratch) / "prefix"
    shutil.rmtree(prefix, ignore_errors=True)
    command = [cmake, "--install", args.build, "--prefix", str(prefix)]
    if args.config:
        command += ["--config", args.config]
    status, output = run_tool(command)
    check(status == 0, f"{' '.join(command)} failed:\n{output}")

    data = prefix / args.datadir
    binary = prefix / args.bindir / args.binary
    desktop = data / "applications" / f"{APP_ID}.desktop"
    metainfo = data / "metainfo" / f"{APP_ID}.metainfo.xml"
    installed = {
        desktop: RESOURCES / f"{APP_ID}.desktop",
        metainfo: RESOURCES / f"{APP_ID}.metainfo.xml",
    }
    for size in ("16x16", "32x32"):
        icon = data / "icons" / "hicolor" / size / "apps" / f"{APP_ID}.png"
        installed[icon] = RESOURCES / "icons" / size / "morvanel.png"

    for folder, source in (("man1", "morvanel.1"), ("vi/man1", "morvanel.vi.1")):
        man_page = prefix / args.mandir / folder / "morvanel.1.gz"
        check(man_page.is_file(), f"{man_page.relative_to(prefix)} is not installed")
        check(gzip.decompress(man_page.read_bytes()) == (RESOURCES / source).read_bytes(),
              f"{man_page.relative_to(prefix)} is not resources/{source} compressed")

    check(binary.is_file() and os.access(binary, os.X_OK),
          f"{binary.relative_to(prefix)} is not installed as an executable")
    for path, source in installed.items():
        name = path.relative_to(prefix)
        check(path.is_file(), f"{name} is not installed")
        check(path.read_bytes() == source.read_bytes(),
              f"{name} is not a copy of resources/{source.relative_to(RESOURCES)}")

    # The files find each other by name: check the names they use.
    entry = configparser.ConfigParser(interpolation=None)
    entry.optionxform = str
    entry.read(desktop, encoding="utf-8")
    group = entry["Desktop Entry"]
    check(group.get("Exec", "").split()[:1] == [args.binary],
          f"desktop entry runs {group.get('Exec')!r}, the installed program is {args.binary}")
    check(group.get("Icon") == APP_ID, f"desktop entry icon is {group.get('Icon')!r}, not {APP_ID}")
    check(group.get("StartupWMClass") == window_class(),
          f"desktop entry StartupWMClass is {group.get('StartupWMClass')!r}, the window's "
          f"WM_CLASS class is {window_class()!r}")

    component = ElementTree.parse(metainfo).getroot()
    names = {
        "id": component.findtext("id"),
        "launchable": component.findtext("launchable[@type='desktop-id']"),
        "binary": component.findtext("provides/binary"),
    }
    expected = {"id": APP_ID, "launchable": desktop.name, "binary": args.binary}
    for key, value in expected.items():
        check(names[key] == value, f"metainfo {key} is {names[key]!r}, expected {value!r}")

    status, output = run_tool([desktop_validate, str(desktop)])
    check(status == 0 and "warning:" not in output and "error:" not in output,
          f"desktop-file-validate rejects {desktop.name} (status {status}):\n{output}")
    status, output = run_tool([appstreamcli, "validate", "--no-net", "--strict", str(metainfo)])
    check(status == 0, f"appstreamcli rejects {metainfo.name} (status {status}):\n{output}")


if __name__ == "__main__":
    run(main)
