#!/usr/bin/env python3
"""Write window/default_ignorables.h: the code points that Unicode gives the
property Default_Ignorable_Code_Point, as ranges, with the Unicode version
they come from.

The lower box shows these as a mark naming the code point (see
window/control_pictures.h): Qt cannot look the property up, and the Windows
build of Qt has no ICU, so the program carries the ranges itself.

Usage: make_default_ignorables.py [DERIVED_CORE_PROPERTIES [OUTPUT]]
       make_default_ignorables.py --check [DERIVED_CORE_PROPERTIES [OUTPUT]]
DERIVED_CORE_PROPERTIES defaults to Debian's (package unicode-data),
/usr/share/unicode/DerivedCoreProperties.txt; OUTPUT to the repository's
window/default_ignorables.h. With --check, nothing is written: the exit status
is 1 when OUTPUT is not what the data file gives.
"""

import pathlib
import re
import sys

PROPERTY = "Default_Ignorable_Code_Point"
DEFAULT_DATA = pathlib.Path("/usr/share/unicode/DerivedCoreProperties.txt")
DEFAULT_OUTPUT = pathlib.Path(__file__).resolve().parent.parent / "window" / "default_ignorables.h"


def read_ranges(text):
    """The version named in the file's first line, and the merged ranges."""
    first_line = text.splitlines()[0] if text else ""
    version = re.search(r"DerivedCoreProperties-(\d+\.\d+\.\d+)\.txt", first_line)
    if not version:
        raise SystemExit(f"no Unicode version in the first line: {first_line!r}")
    ranges = []
    for line in text.splitlines():
        fields = line.split("#", 1)[0].split(";")
        if len(fields) != 2 or fields[1].strip() != PROPERTY:
            continue
        first, _, last = fields[0].strip().partition("..")
        ranges.append((int(first, 16), int(last or first, 16)))
    if not ranges:
        raise SystemExit(f"no {PROPERTY} code points found")
    ranges.sort()
    merged = [ranges[0]]
    for first, last in ranges[1:]:
        if first <= merged[-1][1] + 1:
            merged[-1] = (merged[-1][0], max(last, merged[-1][1]))
        else:
            merged.append((first, last))
    return version.group(1), merged


def header(version, ranges):
    rows = "\n".join(f"    {{0x{first:04X}, 0x{last:04X}}}," for first, last in ranges)
    return f"""#pragma once

// Made by tools/make_default_ignorables.py from DerivedCoreProperties.txt of
// Unicode {version}; run it again rather than editing this file.

namespace morvanel {{

// The Unicode version the ranges below come from.
inline constexpr char kDefaultIgnorablesUnicodeVersion[] = "{version}";

struct CodePointRange {{
    char32_t first;
    char32_t last; // included
}};

// The code points with the property Default_Ignorable_Code_Point, in ascending
// order, as ranges that neither overlap nor touch.
inline constexpr CodePointRange kDefaultIgnorables[] = {{
{rows}
}};

}} // namespace morvanel
"""


def main(arguments):
    check = arguments[:1] == ["--check"]
    if check:
        arguments = arguments[1:]
    data = pathlib.Path(arguments[0]) if len(arguments) > 0 else DEFAULT_DATA
    output = pathlib.Path(arguments[1]) if len(arguments) > 1 else DEFAULT_OUTPUT
    made = header(*read_ranges(data.read_text(encoding="utf-8")))
    if check:
        if not output.exists() or output.read_text(encoding="utf-8") != made:
            print(f"{output} is not what {data} gives: run {sys.argv[0]} again", file=sys.stderr)
            return 1
        return 0
    output.write_text(made, encoding="utf-8")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
