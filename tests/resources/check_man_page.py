#!/usr/bin/env python3
"""Checks the manual page resources/morvanel.1.

Usage: check_man_page.py [--groff PATH] [--lexgrog PATH] [--man PATH]

groff formats it for UTF-8 and for ASCII terminals without a warning, man
reads it, and lexgrog finds its NAME line (what whatis and apropos index).
Formatted, it has the usual sections; its synopsis and OPTIONS name each
option; EXIT STATUS gives 0, 1 and 2; ERRORS explains every error number of
README's table, and NOTES the dialout group.
"""

import argparse
import os
import re
import subprocess
import sys

sys.dont_write_bytecode = True
from common import REPO, RESOURCES, check, require_tool, run  # noqa: E402

PAGE = RESOURCES / "morvanel.1"
SECTIONS = ["NAME", "SYNOPSIS", "DESCRIPTION", "OPTIONS", "ARGUMENTS", "EXIT STATUS",
            "ERRORS", "ENVIRONMENT", "FILES", "NOTES", "EXAMPLES", "SEE ALSO"]
OPTIONS = ["--settings", "--list", "--help", "--version"]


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


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--groff")
    parser.add_argument("--lexgrog")
    parser.add_argument("--man")
    args = parser.parse_args()
    groff = require_tool(args.groff, "groff", "groff-base")
    lexgrog = require_tool(args.lexgrog, "lexgrog", "man-db")
    man = require_tool(args.man, "man", "man-db")

    for device in ("utf8", "ascii"):
        status, _, errors = run_tool([groff, "-man", f"-T{device}", "-ww", "-z", str(PAGE)])
        check(status == 0 and not errors,
              f"groff -man -T{device} -ww warns about {PAGE.name} (status {status}):\n{errors}")
    status, output, errors = run_tool([man, "-l", str(PAGE)], MANPAGER="cat", MANWIDTH="80")
    check(status == 0 and "morvanel" in output,
          f"man -l cannot show {PAGE.name} (status {status}):\n{errors}")
    status, output, errors = run_tool([lexgrog, str(PAGE)])
    check(status == 0 and re.search(r'"morvanel - \S', output),
          f"lexgrog finds no NAME line in {PAGE.name} (status {status}): {output}{errors}")

    status, text, errors = run_tool([groff, "-man", "-Tutf8", "-P-cbou", str(PAGE)])
    check(status == 0, f"groff cannot format {PAGE.name}:\n{errors}")
    found = sections(text)
    missing = [name for name in SECTIONS if name not in found]
    check(not missing, f"{PAGE.name} lacks the sections {missing}; it has {list(found)}")

    for option in OPTIONS:
        check(option in found["SYNOPSIS"], f"the synopsis does not show {option}")
        check(re.search(rf"(?m)^\s+{option}\b", found["OPTIONS"]),
              f"OPTIONS does not describe {option}")
    for code in ("0", "1", "2"):
        check(re.search(rf"(?m)^\s+{code}\s+\S", found["EXIT STATUS"]),
              f"EXIT STATUS does not explain status {code}")
    explained = set(re.findall(r"(?m)^\s+([0-9]+)(?:\s|$)", found["ERRORS"]))
    explained |= set(re.findall(r"(?m)^\s+[0-9]+ and ([0-9]+)", found["ERRORS"]))
    unexplained = sorted(readme_error_numbers() - explained, key=int)
    check(not unexplained, f"ERRORS does not explain the error numbers {unexplained} "
          "of README's table")
    check("dialout" in found["NOTES"] and "adduser" in found["NOTES"],
          "NOTES does not say how to join the dialout group")


if __name__ == "__main__":
    run(main)
