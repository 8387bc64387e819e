#!/usr/bin/env python3
"""Builds the Debian package from a build tree and checks what it holds.

Usage: check_package.py BUILD_DIR SCRATCH_DIR --cpack PATH [--dpkg PATH]
           [--dpkg-deb PATH]

Checks the package's name, version and architecture, that its file name is
morvanel_1.00_<arch>.deb, that its Depends name the shared libraries the
program links (found by dpkg-shlibdeps, not written by hand), and that it
installs exactly the program, the desktop entry, the metainfo, the icons, the
manual page and the copyright file, the data files byte for byte as in the
source tree (the manual page once decompressed), and that it depends on the
icon theme whose folders the icons go into.
Neither the packaged program nor the build tree's one may carry a library
search path (RPATH or RUNPATH): the program links only system libraries, and
an empty entry there means the current directory.
"""

import argparse
import gzip
import pathlib
import re
import shutil
import subprocess
import sys

sys.dont_write_bytecode = True
from common import APP_ID, REPO, RESOURCES, check, require_tool, run  # noqa: E402

VERSION = "1.00"

# Installed path -> the source file it must equal (None: the program).
EXPECTED_FILES = {
    "usr/bin/morvanel": None,
    f"usr/share/applications/{APP_ID}.desktop": RESOURCES / f"{APP_ID}.desktop",
    f"usr/share/metainfo/{APP_ID}.metainfo.xml": RESOURCES / f"{APP_ID}.metainfo.xml",
    f"usr/share/icons/hicolor/16x16/apps/{APP_ID}.png": RESOURCES / "icons/16x16/morvanel.png",
    f"usr/share/icons/hicolor/32x32/apps/{APP_ID}.png": RESOURCES / "icons/32x32/morvanel.png",
    "usr/share/doc/morvanel/copyright": REPO / "packaging/copyright",
    "usr/share/man/man1/morvanel.1.gz": RESOURCES / "morvanel.1",
}

# Libraries the program links, as Debian names their packages.
LINKED_PACKAGES = ["libc6", "libstdc++6", "libqt6core6", "libqt6gui6", "libqt6widgets6"]
# Linked too, but every symbol the program uses is as old as the library, so
# dpkg-shlibdeps names it with no minimum version.
LINKED_PACKAGES_ANY_VERSION = ["libxcb1"]


def output(command):
    result = subprocess.run(command, capture_output=True, text=True)
    check(result.returncode == 0, f"{' '.join(map(str, command))} failed:\n"
          f"{result.stdout}{result.stderr}")
    return result.stdout


def run_paths(readelf, program):
    """The RPATH and RUNPATH entries of an ELF program's dynamic section."""
    dynamic = output([readelf, "--dynamic", program])
    return re.findall(r"\((?:RPATH|RUNPATH)\)\s+Library r(?:un)?path: \[(.*)\]", dynamic)


def depends_entries(field):
    """{package: version constraint or ''} from a Depends field."""
    entries = {}
    for item in filter(None, (part.strip() for part in field.split(","))):
        match = re.fullmatch(r"([a-z0-9][a-z0-9+.-]*)(?:\s*\(([^)]*)\))?", item)
        check(match, f"Depends entry {item!r} is not 'package (constraint)'")
        entries[match.group(1)] = match.group(2) or ""
    return entries


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build")
    parser.add_argument("scratch")
    parser.add_argument("--cpack")
    parser.add_argument("--dpkg")
    parser.add_argument("--dpkg-deb")
    parser.add_argument("--readelf")
    parser.add_argument("--program", help="the build tree's program")
    args = parser.parse_args()
    readelf = require_tool(args.readelf, "readelf", "binutils")
    cpack = require_tool(args.cpack, "cpack", "cmake")
    dpkg = require_tool(args.dpkg, "dpkg", "dpkg")
    dpkg_deb = require_tool(args.dpkg_deb, "dpkg-deb", "dpkg")
    require_tool(None, "dpkg-shlibdeps", "dpkg-dev")

    scratch = pathlib.Path(args.scratch)
    shutil.rmtree(scratch, ignore_errors=True)
    scratch.mkdir(parents=True)
    output([cpack, "-G", "DEB", "-B", scratch, "--config",
            pathlib.Path(args.build) / "CPackConfig.cmake"])

    arch = output([dpkg, "--print-architecture"]).strip()
    debs = sorted(path.name for path in scratch.glob("*.deb"))
    check(debs == [f"morvanel_{VERSION}_{arch}.deb"],
          f"cpack made {debs}, expected [morvanel_{VERSION}_{arch}.deb]")
    deb = scratch / debs[0]

    def field(name):
        return output([dpkg_deb, "--field", deb, name]).strip()

    for name, value in [("Package", "morvanel"), ("Version", VERSION),
                        ("Architecture", arch), ("Section", "comm")]:
        check(field(name) == value, f"{name} is {field(name)!r}, expected {value!r}")
    check(re.fullmatch(r".+ <[^ >]+@[^ >]+>", field("Maintainer")),
          f"Maintainer {field('Maintainer')!r} is not 'Name <address>'")
    depends = depends_entries(field("Depends"))
    for package in LINKED_PACKAGES:
        check(package in depends, f"Depends {field('Depends')!r} lacks {package}")
        check(depends[package].startswith(">="),
              f"Depends gives {package} as {depends[package]!r}, expected a minimum version "
              "from dpkg-shlibdeps")
    for package in LINKED_PACKAGES_ANY_VERSION:
        check(package in depends, f"Depends {field('Depends')!r} lacks {package}")
    check("hicolor-icon-theme" in depends,
          f"Depends {field('Depends')!r} lacks hicolor-icon-theme")
    check("fonts-noto-core" in depends_entries(field("Recommends")),
          f"Recommends {field('Recommends')!r} lacks fonts-noto-core")

    root = scratch / "root"
    output([dpkg_deb, "-x", deb, root])
    installed = sorted(str(path.relative_to(root)) for path in root.rglob("*")
                       if not path.is_dir())
    check(installed == sorted(EXPECTED_FILES),
          f"the package installs {installed}, expected {sorted(EXPECTED_FILES)}")
    for path, source in EXPECTED_FILES.items():
        data = (root / path).read_bytes()
        if source is None:
            check(data[:4] == b"\x7fELF", f"{path} is not an ELF program")
            check((root / path).stat().st_mode & 0o111, f"{path} is not executable")
            check(b".debug_info" not in data, f"{path} is not stripped")
            check(not run_paths(readelf, root / path),
                  f"{path} has a library search path: {run_paths(readelf, root / path)}")
        else:
            if path.endswith(".gz"):
                data = gzip.decompress(data)
            check(data == source.read_bytes(), f"{path} differs from {source}")


    if args.program:
        check(not run_paths(readelf, args.program),
              f"{args.program} has a library search path: {run_paths(readelf, args.program)}")


if __name__ == "__main__":
    run(main)
