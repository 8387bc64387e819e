#!/usr/bin/env python3
"""Checks that README.vi.md is README.md's Vietnamese twin.

Usage: check_readme_headings.py

The two have the same headings at the same levels in the same order, each
English heading with its Vietnamese one below; each links to the other before
its first section; their options tables name the same options and their error
tables the same error numbers.
"""

import re
import sys

sys.dont_write_bytecode = True
from common import REPO, check, run  # noqa: E402
import markdown  # noqa: E402

ENGLISH = REPO / "README.md"
VIETNAMESE = REPO / "README.vi.md"
# The Vietnamese heading for each heading README.md may have.
VIETNAMESE_HEADINGS = {
    "Morvanel": "Morvanel",
    "Try it without hardware": "Dùng thử khi không có phần cứng",
    "Set up": "Chuẩn bị",
    "Install": "Cài đặt",
    "Linux": "Linux",
    "Windows": "Windows",
    "Using the window": "Sử dụng cửa sổ",
    "Options": "Tùy chọn",
    "Talking to devices": "Giao tiếp với thiết bị",
    "Keeping what arrives": "Lưu lại những gì nhận được",
    "Error numbers": "Số lỗi",
    "Languages": "Ngôn ngữ",
    "Documentation": "Tài liệu",
}
OPTIONS_SECTION = "Options"
ERRORS_SECTION = "Error numbers"
# The first cell of a table's row, header and rule left out.
FIRST_CELL = re.compile(r"(?m)^\|\s*([^|]*?)\s*\|(?!\s*-)")


def section(text, heading):
    """The text under a heading, up to the next heading of its level or above."""
    lines = text.splitlines()
    found = [(number, level) for number, (level, title) in heading_lines(text)
             if title == heading]
    check(found, f"no heading {heading!r}")
    start, level = found[0]
    end = next((number for number, (other, _) in heading_lines(text)
                if number > start and other <= level), len(lines) + 1)
    return "\n".join(lines[start:end - 1])


def heading_lines(text):
    """(line number, (level, title)) of each heading."""
    for number, line in markdown.lines_outside_code(text):
        match = markdown.HEADING.match(line)
        if match:
            yield number, (len(match[1]), markdown.shown(match[2]))


def first_cells(body):
    return [cell for cell in FIRST_CELL.findall(body) if cell]


def options(body):
    return set(re.findall(r"--[a-z][a-z-]*", " ".join(first_cells(body))))


def error_numbers(body):
    return {number for cell in first_cells(body) for number in re.findall(r"\d+", cell)}


def links_before_first_section(text, other):
    top = text.split("\n## ", 1)[0]
    return any(target == other for _, target in markdown.links(top))


def main():
    english = ENGLISH.read_text(encoding="utf-8")
    vietnamese = VIETNAMESE.read_text(encoding="utf-8")
    english_headings = markdown.headings(english)
    unmapped = [title for _, title in english_headings if title not in VIETNAMESE_HEADINGS]
    check(not unmapped, f"README.md has the headings {unmapped}: give their Vietnamese "
          "headings in VIETNAMESE_HEADINGS")
    wanted = [(level, VIETNAMESE_HEADINGS[title]) for level, title in english_headings]
    got = markdown.headings(vietnamese)
    check(got == wanted, "README.vi.md's headings (level, title) differ from README.md's:\n"
          + "\n".join(f"  {have!s:45} want {want}" for have, want in
                      zip(got + [None] * len(wanted), wanted + [None] * len(got))
                      if have != want))

    check(links_before_first_section(english, VIETNAMESE.name),
          "README.md does not link to README.vi.md before its first section")
    check(links_before_first_section(vietnamese, ENGLISH.name),
          "README.vi.md does not link to README.md before its first section")

    for heading, items, what in ((OPTIONS_SECTION, options, "options"),
                                 (ERRORS_SECTION, error_numbers, "error numbers")):
        want = items(section(english, heading))
        got = items(section(vietnamese, VIETNAMESE_HEADINGS[heading]))
        check(want, f"README.md's {heading} table gives no {what}")
        check(got == want, f"README.vi.md's {VIETNAMESE_HEADINGS[heading]} table gives the "
              f"{what} {sorted(got)}, README.md's {sorted(want)}: missing "
              f"{sorted(want - got)}, extra {sorted(got - want)}")


if __name__ == "__main__":
    run(main)
