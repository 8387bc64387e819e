"""The translation catalogues are complete and sound.

- lupdate, run over the source into a copy of each program catalogue
  (translations/morvanel_LANG.ts), finds no text the catalogue lacks, and the
  catalogue holds none the source no longer has;
- no message is left unfinished;
- every translation keeps its source's placeholders (%1, %2, ...), its line
  breaks, the spaces it starts or ends with (pieces of sentences are joined),
  and a mnemonic (&) where the source has one.

Usage: check_catalogues.py --lupdate=PATH --include=DIR --catalogue=TS... SOURCE...
A catalogue named qt_LANG.ts holds Qt's own strings: it is not compared with the
source.
"""

import argparse
import pathlib
import re
import shutil
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ElementTree

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
from common import check, require_tool, run  # noqa: E402

PLACEHOLDER = re.compile(r"%(\d+)")
MNEMONIC = re.compile(r"(?<!&)&(?=[^\s&])")


def messages(path):
    """{(context, source, comment): (translation, type)} of a .ts file."""
    found = {}
    for context in ElementTree.parse(path).getroot().iter("context"):
        name = context.findtext("name")
        for message in context.iter("message"):
            key = (name, message.findtext("source"), message.findtext("comment") or "")
            translation = message.find("translation")
            found[key] = (translation.text or "", translation.get("type", ""))
    return found


def describe(key):
    context, source, _ = key
    return f"{context}: {source!r}"


def soundness_problems(catalogue):
    problems = []
    for key, (translation, kind) in messages(catalogue).items():
        source = key[1]
        if kind or not translation:
            problems.append(f"unfinished ({kind or 'empty'}): {describe(key)}")
            continue
        if set(PLACEHOLDER.findall(source)) != set(PLACEHOLDER.findall(translation)):
            problems.append(f"placeholders differ: {describe(key)} -> {translation!r}")
        if source.count("\n") != translation.count("\n"):
            problems.append(f"line breaks differ: {describe(key)} -> {translation!r}")
        for edge, name in ((lambda t: t[:1].isspace(), "leading"),
                           (lambda t: t[-1:].isspace(), "trailing")):
            if edge(source) != edge(translation):
                problems.append(f"{name} space differs: {describe(key)} -> {translation!r}")
        if MNEMONIC.search(source) and not MNEMONIC.search(translation):
            problems.append(f"mnemonic differs: {describe(key)} -> {translation!r}")
    return problems


def completeness_problems(lupdate, include, catalogue, sources):
    with tempfile.TemporaryDirectory() as scratch:
        updated = pathlib.Path(scratch) / catalogue.name
        shutil.copyfile(catalogue, updated)
        subprocess.run([lupdate, "-silent", "-locations", "none", "-no-obsolete",
                        "-I", include, *sources, "-ts", str(updated)], check=True)
        fresh = messages(updated)
    kept = messages(catalogue)
    problems = [f"not in {catalogue.name}: {describe(key)}" for key in fresh if key not in kept]
    problems += [f"no longer in the source, still in {catalogue.name}: {describe(key)}"
                 for key in kept if key not in fresh]
    return problems


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--lupdate")
    parser.add_argument("--include", required=True)
    parser.add_argument("--catalogue", action="append", required=True)
    parser.add_argument("sources", nargs="+")
    arguments = parser.parse_args()
    sources = arguments.sources
    lupdate = require_tool(arguments.lupdate, "lupdate", "qt6-l10n-tools")
    problems = []
    for name in arguments.catalogue:
        catalogue = pathlib.Path(name)
        problems += [f"{catalogue.name}: {p}" for p in soundness_problems(catalogue)]
        if not catalogue.name.startswith("qt_"):
            problems += completeness_problems(lupdate, arguments.include, catalogue, sources)
    check(not problems, "the catalogues need work (refresh with the target morvanel_lupdate, "
          "then translate):\n  " + "\n  ".join(problems))


if __name__ == "__main__":
    run(main)
