#!/usr/bin/env python3
"""Checks that every relative link and image in README*.md and docs/*.md
resolves: the file or folder exists in the source tree, and a #anchor names a
heading of the Markdown file it points into, made as GitHub makes anchors.

Usage: check_doc_links.py

Links with a scheme (https:, mailto:) are left alone. The anchor rule is
checked first against a table of headings and the anchors GitHub gives them.
"""

import sys
import urllib.parse

sys.dont_write_bytecode = True
from common import REPO, check, run  # noqa: E402
import markdown  # noqa: E402

# (the headings of a document, the anchors it must have)
ANCHOR_CASES = [
    (["Error numbers"], {"error-numbers"}),
    (["The setup's options"], {"the-setups-options"}),
    (["Keeping what arrives: `--log FILE`"], {"keeping-what-arrives---log-file"}),
    (["Số lỗi", "Giao tiếp với thiết bị"], {"số-lỗi", "giao-tiếp-với-thiết-bị"}),
    (["TÙY CHỌN (Tiếng Việt)"], {"tùy-chọn-tiếng-việt"}),
    (["Tests", "Tests", "Tests"], {"tests", "tests-1", "tests-2"}),
    (["snake_case and **bold** [a link](x.md)"], {"snake_case-and-bold-a-link"}),
    (["Qt 6.4's AT-SPI bridge", "café (e\u0301)"], {"qt-64s-at-spi-bridge", "café-e\u0301"}),
]


def check_anchor_rule():
    for titles, wanted in ANCHOR_CASES:
        text = "\n\n".join(f"## {title}" for title in titles) + "\n```\n# not a heading\n```\n"
        got = markdown.anchors(text)
        check(got == wanted, f"the headings {titles} give the anchors {sorted(got)}, "
              f"GitHub's are {sorted(wanted)}")


def documents():
    return sorted(REPO.glob("README*.md")) + sorted((REPO / "docs").glob("*.md"))


def broken_links(document):
    """[(line, target, why)] of the links of `document` that do not resolve."""
    broken = []
    for line, target in markdown.links(document.read_text(encoding="utf-8")):
        address = urllib.parse.urlsplit(target)
        if address.scheme or address.netloc:
            continue
        path = urllib.parse.unquote(address.path)
        destination = (document.parent / path).resolve() if path else document
        if REPO.resolve() not in destination.parents and destination != REPO.resolve():
            broken.append((line, target, "points outside the source tree"))
        elif not destination.exists():
            broken.append((line, target, "no such file or folder"))
        elif address.fragment:
            fragment = urllib.parse.unquote(address.fragment)
            if destination.suffix != ".md" or not destination.is_file():
                broken.append((line, target, "an anchor into a file that is not Markdown"))
            elif fragment not in markdown.anchors(destination.read_text(encoding="utf-8")):
                broken.append((line, target, f"{destination.name} has no heading "
                                             f"#{fragment}"))
    return broken


def main():
    check_anchor_rule()
    found = documents()
    check(len(found) >= 2, f"found only {[path.name for path in found]} to check")
    broken = [f"{document.relative_to(REPO)}:{line}: {target}: {why}"
              for document in found for line, target, why in broken_links(document)]
    check(not broken, "links that do not resolve:\n" + "\n".join(broken))


if __name__ == "__main__":
    run(main)
