#!/usr/bin/env python3
"""Checks the manual pages resources/morvanel.1 and its Vietnamese translation
resources/morvanel.vi.1.

Usage: check_man_page.py --program PATH [--groff PATH] [--lexgrog PATH] [--man PATH]

groff formats it for UTF-8 and for ASCII terminals without a warning, man
reads it, and lexgrog finds its NAME line (what whatis and apropos index).
Formatted, it has the usual sections; its synopsis and OPTIONS name each
option that the program's --help lists; EXIT STATUS gives 0, 1 and 2; ERRORS explains every error number of
README's table, and NOTES the dialout group. The Vietnamese page, in UTF-8,
is checked the same way under its own headings (it is formatted for UTF-8
terminals only: ASCII has no Vietnamese letters).

And the two pages say the same: the same sections in the same order (each
English heading has its Vietnamese one below), the same options in the
synopsis and in OPTIONS, the same exit statuses naming the same options, the
same error numbers, and as many paragraphs in DESCRIPTION.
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
# The Vietnamese page's heading for each heading the English page may have.
VIETNAMESE_HEADINGS = {
    "NAME": "TÊN", "SYNOPSIS": "CÚ PHÁP", "DESCRIPTION": "MÔ TẢ", "OPTIONS": "TÙY CHỌN",
    "ARGUMENTS": "ĐỐI SỐ", "EXIT STATUS": "TRẠNG THÁI THOÁT", "ERRORS": "LỖI",
    "ENVIRONMENT": "MÔI TRƯỜNG", "FILES": "TỆP", "NOTES": "GHI CHÚ", "EXAMPLES": "VÍ DỤ",
    "SEE ALSO": "XEM THÊM", "BUGS": "LỖI CHƯƠNG TRÌNH", "AUTHORS": "TÁC GIẢ",
}
ENGLISH_PAGE = RESOURCES / "morvanel.1"
VIETNAMESE_PAGE = RESOURCES / "morvanel.vi.1"
# (page, its heading for each of SECTIONS, how "57 and 8020" joins numbers, the
# terminals it is formatted for)
PAGES = [
    (ENGLISH_PAGE, {name: name for name in SECTIONS}, "and", ("utf8", "ascii")),
    (VIETNAMESE_PAGE, {name: VIETNAMESE_HEADINGS[name] for name in SECTIONS}, "và", ("utf8",)),
]
# An option's line in --help: at the indent of the options, after its short name if any.
HELP_OPTION = re.compile(r"(?m)^  (?:-\w, )?(--[a-z][a-z-]*)")
# An option as the formatted page writes it.
OPTION = re.compile(r"(?<![\w-])--[a-z][a-z-]*")
# An item of EXIT STATUS or ERRORS: its tag at the indent of the tags, "0",
# "128 + N" or "57 and 8020" ("57 và 8020").
ITEM = re.compile(r"^ {7}(\d+(?: \+ N| (?:and|và) \d+)?)(?= {2,}\S|$)")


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


def help_options(program):
    """The long options the program's --help lists, in English."""
    environment = {name: value for name, value in os.environ.items()
                   if not name.startswith(("LC_", "LANG"))}
    result = subprocess.run([program, "--help"], capture_output=True, text=True,
                            env=dict(environment, LC_ALL="C"))
    check(result.returncode == 0, f"{program} --help ended with status {result.returncode}:\n"
          f"{result.stderr}")
    options = HELP_OPTION.findall(result.stdout.split("\nOptions:\n", 1)[-1])
    check(len(options) >= 2, f"{program} --help lists no options:\n{result.stdout}")
    return options


def check_page(page, groff, lexgrog, man, headings, conjunction, devices, options):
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

    for option in options:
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


def formatted(page, groff):
    """{heading: body} of `page` formatted for UTF-8, with no word hyphenated."""
    status, text, errors = run_tool([groff, "-man", "-k", "-rHY=0", "-Tutf8", "-P-cbou",
                                     str(page)])
    check(status == 0, f"groff cannot format {page.name}:\n{errors}")
    return sections(text)


def items(body):
    """{tag: its text} of the items of a section (EXIT STATUS), in order."""
    found = {}
    tag = None
    for line in body.splitlines():
        match = ITEM.match(line)
        if match:
            tag = match[1].replace(" và ", " and ")
            found[tag] = ""
        if tag:
            found[tag] += line + "\n"
    return found


def paragraphs(body):
    return len([block for block in re.split(r"\n\s*\n", body) if block.strip()])


def check_parity(groff):
    english = formatted(ENGLISH_PAGE, groff)
    vietnamese = formatted(VIETNAMESE_PAGE, groff)
    unmapped = [heading for heading in english if heading not in VIETNAMESE_HEADINGS]
    check(not unmapped, f"{ENGLISH_PAGE.name} has the sections {unmapped}: give their "
          "Vietnamese headings in VIETNAMESE_HEADINGS")
    wanted = [VIETNAMESE_HEADINGS[heading] for heading in english]
    check(list(vietnamese) == wanted, f"{VIETNAMESE_PAGE.name} has the sections "
          f"{list(vietnamese)}; the English page's are {wanted}")
    vietnamese = {heading: vietnamese[VIETNAMESE_HEADINGS[heading]] for heading in english}

    for section in ("SYNOPSIS", "OPTIONS"):
        got, want = set(OPTION.findall(vietnamese[section])), set(OPTION.findall(english[section]))
        check(got == want, f"{section} of {VIETNAMESE_PAGE.name} names the options "
              f"{sorted(got)}, the English page's {sorted(want)}: missing {sorted(want - got)}, "
              f"extra {sorted(got - want)}")
    for section in ("EXIT STATUS", "ERRORS"):
        got, want = items(vietnamese[section]), items(english[section])
        check(list(got) == list(want), f"{section} of {VIETNAMESE_PAGE.name} gives "
              f"{list(got)}, the English page {list(want)}")
        for tag, text in want.items():
            named, english_named = set(OPTION.findall(got[tag])), set(OPTION.findall(text))
            check(named == english_named, f"{section} {tag} of {VIETNAMESE_PAGE.name} names "
                  f"{sorted(named)}, the English page {sorted(english_named)}")
    got, want = paragraphs(vietnamese["DESCRIPTION"]), paragraphs(english["DESCRIPTION"])
    check(got == want, f"DESCRIPTION of {VIETNAMESE_PAGE.name} has {got} paragraphs, the "
          f"English page's {want}")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--groff")
    parser.add_argument("--lexgrog")
    parser.add_argument("--man")
    parser.add_argument("--program", required=True)
    args = parser.parse_args()
    groff = require_tool(args.groff, "groff", "groff-base")
    lexgrog = require_tool(args.lexgrog, "lexgrog", "man-db")
    man = require_tool(args.man, "man", "man-db")
    options = help_options(args.program)
    for page, headings, conjunction, devices in PAGES:
        check_page(page, groff, lexgrog, man, headings, conjunction, devices, options)
    check_parity(groff)


if __name__ == "__main__":
    run(main)
