#!/usr/bin/env python3
"""Fails when a link or picture of the README or of docs/ leads nowhere.

    python3 tools/check_doc_links.py [repository folder, default this one]

Every `[text](target)` and `![text](target)` outside code in README.md and
docs/*.md is checked: a relative target must name a file or folder that
exists, relative to the page, and a `#fragment` must name a heading of the
page it points at, as GitHub turns headings into fragments. Web addresses
are not fetched. Prints one line per broken link and exits 1 when there is
one.
"""
import os
import re
import sys

LINK = re.compile(r"!?\[[^\]]*\]\(([^)\s]+)(?:\s+\"[^\"]*\")?\)")
FENCE = re.compile(r"^\s*(```|~~~)")
INLINE_CODE = re.compile(r"`[^`]*`")
HEADING = re.compile(r"^#{1,6}\s+(.*?)\s*#*\s*$")


def prose(text, code=False):
    """The page outside fenced code, with inline code blanked unless `code`;
    line breaks stay where they were, so a link that wraps is still one link
    and every offset keeps its line."""
    out = []
    fenced = False
    for line in text.split("\n"):
        if FENCE.match(line):
            fenced = not fenced
            out.append("")
        else:
            out.append("" if fenced else line)
    body = "\n".join(out)
    return body if code else INLINE_CODE.sub(lambda m: "\n" * m.group(0).count("\n"), body)


def slug(heading):
    """GitHub's fragment for a heading: lower case, punctuation dropped
    (hyphens and underscores stay), spaces turned into hyphens."""
    text = re.sub(r"[`*]", "", heading).strip().lower()
    text = re.sub(r"[^\w\- ]", "", text)
    return text.replace(" ", "-")


def fragments(path):
    """Every fragment the page's headings give, repeated ones numbered."""
    seen = {}
    out = set()
    with open(path, encoding="utf-8") as f:
        for line in prose(f.read(), code=True).split("\n"):
            match = HEADING.match(line)
            if not match:
                continue
            base = slug(match.group(1))
            count = seen.get(base, 0)
            seen[base] = count + 1
            out.add(base if count == 0 else f"{base}-{count}")
    return out


def pages(root):
    found = [os.path.join(root, "README.md")]
    docs = os.path.join(root, "docs")
    if os.path.isdir(docs):
        found += sorted(os.path.join(docs, n) for n in os.listdir(docs) if n.endswith(".md"))
    return [p for p in found if os.path.isfile(p)]


def broken_links(root):
    """(page, line, target, why) for every link that leads nowhere."""
    for page in pages(root):
        with open(page, encoding="utf-8") as f:
            text = f.read()
        body = prose(text)
        for match in LINK.finditer(body):
            number = body.count("\n", 0, match.start()) + 1
            target = match.group(1)
            if re.match(r"^[a-z][a-z0-9+.-]*:", target):
                continue  # a web address or mailto:
            path, _, fragment = target.partition("#")
            where = os.path.normpath(os.path.join(os.path.dirname(page), path)) if path else page
            if not os.path.exists(where):
                yield page, number, target, "no such file"
            elif fragment and where.endswith(".md") and fragment not in fragments(where):
                yield page, number, target, "no such heading"


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else os.path.dirname(
        os.path.dirname(os.path.abspath(__file__)))
    bad = list(broken_links(root))
    for page, number, target, why in bad:
        print(f"{os.path.relpath(page, root)}:{number}: {target}: {why}")
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main())
