"""What the documents' checks read from Markdown: headings, their anchors as
GitHub makes them, and links."""

import re
import unicodedata

FENCE = re.compile(r"^ {0,3}(```|~~~)")
HEADING = re.compile(r"^ {0,3}(#{1,6})[ \t]+(.*?)[ \t#]*$")
CODE_SPAN = re.compile(r"(`+)(.+?)\1")
# [text](target) and ![alt](target); the target ends at a space (a title may follow).
LINK = re.compile(r"!?\[(?:[^\[\]]|\[[^\[\]]*\])*\]\(\s*<?([^)\s>]*)>?(?:\s+\"[^\"]*\")?\s*\)")
HTML_TARGET = re.compile(r"""<(?:a|img)\b[^>]*?\b(?:href|src)\s*=\s*["']([^"']*)["']""", re.I)


def lines_outside_code(text):
    """(line number, line) of the lines outside fenced code blocks."""
    fence = None
    for number, line in enumerate(text.splitlines(), 1):
        match = FENCE.match(line)
        if fence:
            if match and match[1] == fence:
                fence = None
        elif match:
            fence = match[1]
        else:
            yield number, line


def headings(text):
    """[(level, text as shown)] of the ATX headings, in order."""
    found = []
    for _, line in lines_outside_code(text):
        match = HEADING.match(line)
        if match:
            found.append((len(match[1]), shown(match[2])))
    return found


def shown(inline):
    """A heading's text as rendered: code spans, links and emphasis unwrapped."""
    inline = CODE_SPAN.sub(lambda match: match[2].strip(), inline)
    inline = re.sub(r"!?\[([^\]]*)\]\([^)]*\)", r"\1", inline)
    return re.sub(r"(?<!\w)[*_]+|[*_]+(?!\w)", "", inline).strip()


def kept(character):
    """Whether GitHub keeps a character of a heading in its anchor: a letter, a
    mark or a decimal digit of any script, a connector (the underscore), a
    hyphen or a space."""
    category = unicodedata.category(character)
    return category[0] in "LM" or category in ("Nd", "Pc") or character in "- "


def anchor(heading):
    """The anchor GitHub gives a heading, before duplicates are numbered."""
    return "".join(filter(kept, heading.lower())).replace(" ", "-")


def anchors(text):
    """Every anchor of a document: a repeated one gets -1, -2, ... as on GitHub."""
    seen = {}
    found = set()
    for _, heading in headings(text):
        base = anchor(heading)
        name = base
        while name in found:
            seen[base] = seen.get(base, 0) + 1
            name = f"{base}-{seen[base]}"
        found.add(name)
    return found


def links(text):
    """(line number, target) of each link and image outside code."""
    for number, line in lines_outside_code(text):
        line = CODE_SPAN.sub("", line)
        for match in LINK.finditer(line):
            yield number, match[1]
        for match in HTML_TARGET.finditer(line):
            yield number, match[1]
