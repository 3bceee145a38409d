"""Checks that every golden document (or fragment) parses as HTML with balanced elements.

html.parser must see every non-void element closed in order; html5lib must build the document
with no parse error other than the one the empty marker "<!>" stands for (an empty bogus comment).
Usage: check_html.py FOLDER
"""
import pathlib
import sys
from html.parser import HTMLParser

import html5lib

VOID = {"area", "base", "br", "col", "embed", "hr", "img", "input", "link", "meta", "source",
        "track", "wbr"}


class Balance(HTMLParser):
    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.stack = []
        self.problems = []

    def handle_starttag(self, tag, attrs):
        if tag not in VOID:
            self.stack.append((tag, self.getpos()))

    def handle_endtag(self, tag):
        if not self.stack or self.stack[-1][0] != tag:
            self.problems.append(f"{self.getpos()}: </{tag}> closes {self.stack[-1:]}")
            return
        self.stack.pop()


def check(path):
    text = path.read_text(encoding="utf-8")
    problems = []
    balance = Balance()
    balance.feed(text)
    balance.close()
    problems += balance.problems
    problems += [f"unclosed <{tag}> at {pos}" for tag, pos in balance.stack]

    parser = html5lib.HTMLParser(tree=html5lib.getTreeBuilder("etree"), namespaceHTMLElements=False)
    whole = text.startswith("<!doctype html>")
    tree = parser.parse(text) if whole else parser.parseFragment(text)
    for pos, code, data in parser.errors:
        if code != "expected-dashes-or-doctype":  # the "<!>" marker
            problems.append(f"html5lib {pos}: {code} {data}")
    if whole and (tree.find("body") is None or tree.find("head") is None):
        problems.append("html5lib built no head and body")
    return problems


def main():
    folder = pathlib.Path(sys.argv[1])
    files = sorted(folder.glob("*.html"))
    if not files:
        print(f"no documents in {folder}")
        return 1
    failed = False
    for path in files:
        problems = check(path)
        for p in problems:
            print(f"{path.name}: {p}")
        failed |= bool(problems)
    print(f"checked {len(files)} documents")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
