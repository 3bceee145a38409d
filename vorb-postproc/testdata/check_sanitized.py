#!/usr/bin/python3
"""Checks sanitised pages with parsers independent of the rewriter that produced them.

Reads a JSON file {"outputs": [{"title", "payload", "output"}], "refused": [...]} and parses every
output with html5lib (a browser's tree builder) and with the standard library's html.parser (a plain
tokenizer). Reports every forbidden element, attribute, URL or style either parser finds, and every
output that, put inside the site's document as the views put a page, builds anything but what it
builds on its own inside the article's body; prints a summary line and exits with 1 when anything
escaped.
"""

import html.parser
import json
import re
import sys

import html5lib
import html5lib.constants
import html5lib.html5parser

# html5lib 1.1 predates these elements' place among the special elements of the tree builder
# (whose end tags an unrelated end tag cannot cross, and which the adoption agency moves
# formatting elements around); browsers and the rewriter treat them so.
_SPECIAL = html5lib.constants.specialElements | {
    (html5lib.constants.namespaces["html"], name)
    for name in ("figcaption", "hgroup", "keygen", "main", "search", "source", "summary",
                 "template", "track")}
html5lib.constants.specialElements = html5lib.html5parser.specialElements = _SPECIAL

ALLOWED_FRAME_HOSTS = {"www.youtube-nocookie.com", "www.youtube.com", "youtube.com",
                       "player.vimeo.com"}
FORBIDDEN_ELEMENTS = {"script", "iframe", "object", "embed", "base", "meta", "link", "form",
                      "frame", "frameset", "applet", "style", "portal"}
FORBIDDEN_ATTRIBUTES = {"srcdoc", "action", "formaction"}
URL_ATTRIBUTES = {"href", "src", "xlink:href", "action", "formaction", "data", "poster", "cite",
                  "background", "lowsrc", "dynsrc", "ping", "codebase", "longdesc", "manifest",
                  "icon", "profile", "from", "to", "values", "by"}
RAW_TEXT_ELEMENTS = {"textarea", "title", "xmp", "noembed", "noframes", "noscript", "iframe"}
IMAGE_URL_ATTRIBUTES = {"src", "poster", "srcset", "background"}
ALLOWED_DATA_IMAGES = ("data:image/png", "data:image/gif", "data:image/jpeg", "data:image/webp")


def url_scheme_text(value):
    """The value as a URL parser reads it: C0 controls and blanks trimmed, tabs and newlines gone."""
    value = value.strip("".join(chr(c) for c in range(0x21)))
    return re.sub(r"[\t\n\r]", "", value).lower()


def css_normalised(value):
    """The style value as CSS reads it: escapes decoded, comments removed, lower-cased."""
    def unescape(m):
        text = m.group(1)
        if re.fullmatch(r"[0-9a-fA-F]{1,6}\s?", text):
            cp = int(text.strip(), 16)
            return chr(cp) if 0 < cp <= 0x10FFFF and not 0xD800 <= cp <= 0xDFFF else "\ufffd"
        return text
    value = re.sub(r"\\([0-9a-fA-F]{1,6}\s?|[^0-9a-fA-F\n])", unescape, value)
    value = re.sub(r"/\*.*?(\*/|$)", "", value, flags=re.S)
    return value.lower()


def problems_of_element(name, attrs):
    """Forbidden things of one element; attrs is a list of (name, value)."""
    found = []
    values = {}
    for key, value in attrs:
        values.setdefault(key, value)
    if name in FORBIDDEN_ELEMENTS:
        if name == "script" and (values.get("type") or "").strip().lower() == "application/json":
            pass
        elif name == "iframe" and frame_allowed(values.get("src") or ""):
            pass
        else:
            found.append(f"element <{name}>")
    for key, value in attrs:
        value = value or ""
        if key.startswith("on") or key in FORBIDDEN_ATTRIBUTES:
            found.append(f"attribute {key} on <{name}>")
        if key in URL_ATTRIBUTES:
            candidates = [value]
        elif key == "srcset":
            candidates = [c.strip().split(" ")[0] for c in value.split(",")]
        else:
            candidates = []
        for candidate in candidates:
            url = url_scheme_text(candidate)
            if url.startswith(("javascript:", "vbscript:")):
                found.append(f"{key}={candidate!r} on <{name}>")
            elif url.startswith("data:") and not (
                    (key in IMAGE_URL_ATTRIBUTES or (name == "image" and key.endswith("href")))
                    and url.startswith(ALLOWED_DATA_IMAGES)):
                found.append(f"{key}={candidate[:40]!r} on <{name}>")
        if key == "style":
            css = css_normalised(value)
            for token in ("url(", "expression(", "image-set(", "javascript:", "-moz-binding",
                          "behavior:"):
                if token in css:
                    found.append(f"style with {token} on <{name}>")
            if re.search(r"position\s*:\s*fixed", css):
                found.append(f"style with position: fixed on <{name}>")
    return found


def frame_allowed(src):
    if not src.startswith("https://"):
        return False
    host = re.split(r"[/?#]", src[len("https://"):], maxsplit=1)[0]
    return host.lower() in ALLOWED_FRAME_HOSTS


def local_name(tag):
    return tag.rsplit("}", 1)[-1].lower() if isinstance(tag, str) else None


def html5lib_problems(text):
    # Browsers parse with scripting on; with it off, noscript content is markup too.
    found = []
    for scripting in (True, False):
        fragment = html5lib.parseFragment(text, container="div", treebuilder="etree",
                                          namespaceHTMLElements=False, scripting=scripting)
        found += [p for p in fragment_problems(fragment, text) if p not in found]
    return found


def fragment_problems(fragment, text):
    found = []
    for element in fragment.iter():
        name = local_name(element.tag)
        if name is None:  # comments
            continue
        # html5lib 1.1 still expands the retired <isindex> into a form; browsers no longer do.
        # Real form tags are caught by the tokenizer check.
        if name == "form" and "<form" not in text.lower():
            continue
        attrs = [(local_attr(k), v) for k, v in element.attrib.items()]
        found += problems_of_element(name, attrs)
    return found


# The site's document around a page, as the views write it in short: the page goes into the
# article's body div, with the header and sidebar before it and the pager, rail and footer after.
CHROME_BEFORE = ('<!doctype html><html><head></head><body><a class="vorb-skip" href="#main">Skip</a>'
                 '<header class="vorb-header"><a href="/">Home</a></header><div class="vorb-layout">'
                 '<input id="vorb-nav-toggle" type="checkbox"><aside class="vorb-sidebar">'
                 '<a href="/p/">Pages</a></aside><main id="main" class="vorb-main">'
                 '<article class="vorb-article"><div class="vorb-article-body">')
CHROME_AFTER = ('</div><nav class="vorb-pager"><a href="/p/x">Next</a></nav></article></main>'
                '<aside class="vorb-rail">Rail</aside></div><footer class="vorb-footer">'
                '<a href="/install">Install</a> Footer</footer></body></html>')


def serialised(element):
    """The content of an etree element as text: tags with sorted attributes, text, comments."""
    out = [element.text or ""]
    for child in element:
        if not isinstance(child.tag, str):
            out.append("<!--%s-->" % (child.text or ""))
        else:
            attrs = "".join(' %s="%s"' % (local_attr(k), v) for k, v in sorted(child.attrib.items()))
            out.append("<%s%s>%s</%s>" % (local_name(child.tag), attrs, serialised(child),
                                          local_name(child.tag)))
        out.append(child.tail or "")
    return "".join(out)


def containment_problems(text):
    """Parsed inside the site's document, every element the page makes must stay inside the
    article's body, and every element of the document around it stay as it was: with the body's
    content taken out, the document must read as it does around an empty page."""
    def document(content):
        tree = html5lib.parse(CHROME_BEFORE + content + CHROME_AFTER, treebuilder="etree",
                              namespaceHTMLElements=False)
        bodies = [e for e in tree.iter() if e.get("class") == "vorb-article-body"]
        for body in bodies:
            body.text = None
            body[:] = []
        return serialised(tree), len(bodies)
    expected, _ = document("")
    got, bodies = document(text)
    if got == expected and bodies == 1:
        return []
    return ["does not stay inside the article's body: %r" % got[:600]]


def local_attr(key):
    if key.startswith("{http://www.w3.org/1999/xlink}"):
        return "xlink:" + key.rsplit("}", 1)[1]
    return key.rsplit("}", 1)[-1].lower()


class TagCollector(html.parser.HTMLParser):
    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.found = []

    def handle_starttag(self, tag, attrs):
        self.found += problems_of_element(tag.lower(), [(k.lower(), v) for k, v in attrs])
        # Browsers read the content of these elements as text up to their end tag.
        if tag.lower() in RAW_TEXT_ELEMENTS:
            self.set_cdata_mode(tag.lower())

    handle_startendtag = handle_starttag


def tokenizer_problems(text):
    collector = TagCollector()
    collector.feed(text)
    collector.close()
    return collector.found


def main():
    with open(sys.argv[1], encoding="utf-8") as f:
        report = json.load(f)
    escapes = 0
    for case in report["outputs"]:
        found = [f"html5lib: {p}" for p in html5lib_problems(case["output"])]
        found += [f"html.parser: {p}" for p in tokenizer_problems(case["output"])]
        found += [f"html5lib: {p}" for p in containment_problems(case["output"])]
        if found:
            escapes += 1
            print(f"ESCAPE in {case['title']!r}")
            print(f"  payload: {case['payload']!r}")
            print(f"  output:  {case['output']!r}")
            for p in found:
                print(f"  {p}")
    checked = len(report["outputs"]) + len(report["refused"])
    print(f"checked {checked} payloads: {len(report['outputs'])} sanitised, "
          f"{len(report['refused'])} refused with IngestError, {escapes} with an escape")
    return 1 if escapes or checked == 0 else 0


if __name__ == "__main__":
    sys.exit(main())
