#!/usr/bin/env python3
"""Checks the manual pages resources/morvanel.1 and its Vietnamese translation
resources/morvanel.vi.1.

Usage: check_man_page.py [--groff PATH] [--lexgrog PATH] [--man PATH]

groff formats it for UTF-8 and for ASCII terminals without a warning, man
reads it, and lexgrog finds its NAME line (what whatis and apropos index).
Formatted, it has the usual sections; its synopsis and OPTIONS name each
option; EXIT STATUS gives 0, 1 and 2; ERRORS explains every error number of
README's table, and NOTES the dialout group. The Vietnamese page, in UTF-8,
is checked the same way under its own headings (it is formatted for UTF-8
terminals only: ASCII has no Vietnamese letters).
"""

import argparse
import os
import re
import subprocess
import sys

sys.dont_write_bytecode = True
from common import REPO, RESOURCES, check, require_tool, run  # noqa: E402

SECTIONS = ["NAME", "SYNOPSIS", "DESCRIPTION", "OPTIONS", "ARGUMENTS", "EXIT STATUS",
            "ERRORS", "ENVIRONMENT", "FILES", "NOTES", "EXAMPLES", "SEE ALSO"]
# (page, its heading for each of SECTIONS, how "57 and 8020" joins numbers, the
# terminals it is formatted for)
PAGES = [
    (RESOURCES / "morvanel.1", {name: name for name in SECTIONS}, "and", ("utf8", "ascii")),
    (RESOURCES / "morvanel.vi.1",
     dict(zip(SECTIONS, ["TÊN", "CÚ PHÁP", "MÔ TẢ", "TÙY CHỌN", "ĐỐI SỐ", "TRẠNG THÁI THOÁT",
                         "LỖI", "MÔI TRƯỜNG", "TẬP TIN", "GHI CHÚ", "VÍ DỤ", "XEM THÊM"])),
     "và", ("utf8",)),
]
OPTIONS = ["--settings", "--log", "--list", "--help", "--version"]


def run_tool(command, **environment):
    env = dict(os.environ, LC_ALL="C.UTF-8", **environment)
    result = subprocess.run(command, capture_output=True, text=True, env=env)
    return result.returncode, result.stdout, result.stderr


def sections(text):
    """{heading: body} of a formatted page: headings start in column 0."""
    found = {}
    heading = None
    for line in text.splitlines():
        if line and not line[0].isspace() and line.isupper() and heading != line:
            heading = line.strip()
            found[heading] = ""
        elif heading:
            found[heading] += line + "\n"
    return found


def readme_error_numbers():
    readme = (REPO / "README.md").read_text(encoding="utf-8")
    table = readme.split("## Error numbers", 1)[1].split("\n## ", 1)[0]
    numbers = set()
    for row in re.findall(r"(?m)^\| ([0-9][0-9, ]*) \|", table):
        numbers.update(part.strip() for part in row.split(","))
    check(numbers, "README's error table lists no numbers")
    return numbers


def check_page(page, groff, lexgrog, man, headings, conjunction, devices):
    for device in devices:
        status, _, errors = run_tool([groff, "-man", "-k", f"-T{device}", "-ww", "-z", str(page)])
        check(status == 0 and not errors,
              f"groff -man -T{device} -ww warns about {page.name} (status {status}):\n{errors}")
    status, output, errors = run_tool([man, "-l", str(page)], MANPAGER="cat", MANWIDTH="80")
    check(status == 0 and "morvanel" in output,
          f"man -l cannot show {page.name} (status {status}):\n{errors}")
    status, output, errors = run_tool([lexgrog, str(page)])
    check(status == 0 and re.search(r'"morvanel - \S', output),
          f"lexgrog finds no NAME line in {page.name} (status {status}): {output}{errors}")

    status, text, errors = run_tool([groff, "-man", "-k", "-Tutf8", "-P-cbou", str(page)])
    check(status == 0, f"groff cannot format {page.name}:\n{errors}")
    found = {name: body for name, body in sections(text).items()}
    missing = [headings[name] for name in SECTIONS if headings[name] not in found]
    check(not missing, f"{page.name} lacks the sections {missing}; it has {list(found)}")
    found = {name: found[headings[name]] for name in SECTIONS}

    for option in OPTIONS:
        check(option in found["SYNOPSIS"], f"the synopsis of {page.name} does not show {option}")
        check(re.search(rf"(?m)^\s+{option}\b", found["OPTIONS"]),
              f"OPTIONS of {page.name} does not describe {option}")
    for code in ("0", "1", "2"):
        check(re.search(rf"(?m)^\s+{code}\s+\S", found["EXIT STATUS"]),
              f"EXIT STATUS of {page.name} does not explain status {code}")
    explained = set(re.findall(r"(?m)^\s+([0-9]+)(?:\s|$)", found["ERRORS"]))
    explained |= set(re.findall(rf"(?m)^\s+[0-9]+ {conjunction} ([0-9]+)", found["ERRORS"]))
    unexplained = sorted(readme_error_numbers() - explained, key=int)
    check(not unexplained, f"ERRORS of {page.name} does not explain the error numbers "
          f"{unexplained} of README's table")
    check("dialout" in found["NOTES"] and "adduser" in found["NOTES"],
          f"NOTES of {page.name} does not say how to join the dialout group")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--groff")
    parser.add_argument("--lexgrog")
    parser.add_argument("--man")
    args = parser.parse_args()
    groff = require_tool(args.groff, "groff", "groff-base")
    lexgrog = require_tool(args.lexgrog, "lexgrog", "man-db")
    man = require_tool(args.man, "man", "man-db")
    for page, headings, conjunction, devices in PAGES:
        check_page(page, groff, lexgrog, man, headings, conjunction, devices)


if __name__ == "__main__":
    run(main)
