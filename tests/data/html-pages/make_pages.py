#!/usr/bin/env python3
"""Writes the test pages of this folder. Run it from anywhere; it needs pandoc.

pandoc-docs.html and pandoc-demo.html are pandoc renderings of the project's own documents;
generated.html is built here, with the shapes a rewriter must carry through: many attributes, deep
nesting, MathML and SVG (with foreignObject and CDATA), scripts and styles holding markup-like text,
named and numeric character references, comments, raw text elements and a template.
"""
import html
import pathlib
import subprocess

HERE = pathlib.Path(__file__).resolve().parent
ROOT = HERE.parents[2]


def pandoc(sources, out, *extra):
    text = "\n\n".join(p.read_text(encoding="utf-8") for p in sources)
    subprocess.run(["pandoc", "--quiet", "-f", "markdown", "-t", "html5", "--standalone", "--mathml", "--toc",
                    "--metadata", "title=" + out.stem, *extra, "-o", str(out)],
                   input=text.encode(), check=True)


def generated():
    parts = ['<!DOCTYPE html>\n<html lang="en" dir="ltr" data-theme=light>\n<head>\n'
             '<meta charset="utf-8">\n<meta name="viewport" content="width=device-width">\n'
             '<meta name=description content="A page made for the rewriter\'s tests">\n'
             '<title>Generated &amp; nested &mdash; test page</title>\n'
             '<link rel="stylesheet" href="style.css">\n<link rel=icon href=/favicon.ico>\n'
             '<style>\n/* </p> <b> inside a style stays text */\n'
             'body > div[data-x="1"] { color: #333 }\na::after { content: "<&>" }\n</style>\n'
             '<script>\nvar s = "</div><p>not markup</p>"; if (1 < 2 && 3 > 2) { s += "<!--"; }\n'
             'document.write("<scr" + "ipt>x</scr" + "ipt>");\n</script>\n'
             '<script type="application/ld+json">{"@context": "https://schema.org", "name": "a &amp; b"}'
             '</script>\n</head>\n<body class="page home" id=top>\n']
    parts.append('<header class=site-header><nav aria-label="main"><ul>\n')
    for i in range(12):
        parts.append(f'<li class="nav-item n{i}"><a href="/section/{i}/" data-index="{i}" '
                     f'title="Section {i} &lt;{i}&gt;"><span>Section&nbsp;{i}</span></a></li>\n')
    parts.append('</ul></nav><button type=button aria-expanded=false onclick="toggle()">Menu</button>'
                 '</header>\n<!-- a comment with <tags> & entities -->\n')
    # Many attributes on one element, quoted every way, with duplicates and odd names.
    attrs = " ".join(f'data-a{i}="v{i} &amp; {i}"' if i % 3 == 0 else
                     (f"data-a{i}='v{i}'" if i % 3 == 1 else f"data-a{i}=v{i}") for i in range(120))
    parts.append(f'<div class="x many" id=main {attrs} hidden data-a0="duplicate" :weird="1" '
                 f'@click.prevent="go" aria-label="&quot;quoted&quot;">\n')
    # Deep nesting of block and inline elements.
    depth = 300
    for i in range(depth):
        parts.append(f'<div class="d{i % 7}" data-depth="{i}">' if i % 2 == 0 else
                     f'<section id="s{i}"><span class="level">{i}</span>')
    parts.append('<p>deepest &#x1F600; &#128512; &copy; &notin; &amp &lt;b&gt;</p>')
    for i in reversed(range(depth)):
        parts.append('</div>' if i % 2 == 0 else '</section>')
    parts.append('\n</div>\n')
    # A grid of cards: runs of directly nested divs.
    parts.append('<div class=grid>' + ''.join(
        f'<div class=row><div class="col c{i}"><div class=card><div class=body><p>Card {i}</p>'
        '</div></div></div></div>' for i in range(8)) + '</div>\n')
    # Text with references of every kind, and formatting elements.
    for i in range(60):
        parts.append(f'<p class=para>Paragraph {i}: &alpha;&beta;&gamma; &#60;tag&#62; &AMP; &Eacute;t&eacute; '
                     f'<b>bold</b> <i>italic <b>nested</b></i> <strong>{html.escape("<&>")}</strong> '
                     f'<em>em</em> <a href="https://example.org/?a=1&amp;b={i}" target=_blank '
                     f'rel="noopener">link {i}</a><br>line two<br/>\n')
    parts.append('<hr>\n<img src="figures/a.png" alt="A &quot;figure&quot;" width=10 height="20">\n')
    # MathML, with annotations and a nested mtable.
    parts.append('<p>Inline <math xmlns="http://www.w3.org/1998/Math/MathML"><mi>x</mi><mo>&lt;</mo>'
                 '<msup><mi>y</mi><mn>2</mn></msup></math> and display:</p>\n'
                 '<math display="block"><semantics><mrow><mfrac><mn>1</mn><mrow><mi>n</mi><mo>+</mo>'
                 '<mn>1</mn></mrow></mfrac><mo>&#x2211;</mo><mtable><mtr><mtd><mi>a</mi></mtd><mtd>'
                 '<mi>b</mi></mtd></mtr></mtable></mrow><annotation encoding="application/x-tex">'
                 '\\frac{1}{n+1} &lt; x</annotation><annotation-xml encoding="text/html"><span>x</span>'
                 '</annotation-xml></semantics></math>\n')
    # SVG, with camel-case names, CDATA, a style and a foreignObject holding HTML.
    parts.append('<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 100 100" width=100>'
                 '<defs><linearGradient id=g gradientUnits="userSpaceOnUse"><stop offset=0 /></linearGradient>'
                 '</defs><style><![CDATA[ path { fill: url(#g) } /* <p> */ ]]></style>'
                 '<g transform="translate(1 1)"><path d="M0 0L10 10z"/><circle cx=5 cy=5 r=2 /></g>'
                 '<foreignObject width=50 height=50><div><p>HTML <b>inside</b> SVG</p></div>'
                 '</foreignObject><text x=1 y=9>&lt;svg text&gt;</text></svg>\n')
    # Raw text elements, a template, a table and a form.
    parts.append('<textarea name=t>&lt;not a tag&gt; </textarea> </textarea>\n'
                 '<template id=tpl><tr><td>in a template</td></tr></template>\n'
                 '<table><caption>t</caption><tbody>')
    for r in range(20):
        parts.append('<tr>' + ''.join(f'<td headers="h{c}">{r}.{c}</td>' for c in range(5)) + '</tr>')
    parts.append('</tbody></table>\n<form action="/search" method=get><input type=hidden name=q '
                 'value="a&quot;b"><input type="text" name="r" disabled><select><option selected>1'
                 '</option></select></form>\n<pre>  keep\n  spacing &amp; </pre>\n'
                 '<footer><p>&copy; 2026 <a href="/about">About</a> &middot; '
                 '<a href="mailto:x@example.org">Mail</a></p></footer>\n'
                 '<script src="app.js" defer></script>\n<script>if (a </b) {}</script>\n'
                 '</body>\n</html>\n')
    (HERE / "generated.html").write_text("".join(parts), encoding="utf-8")


def main():
    pandoc([ROOT / "README.md", ROOT / "vorb-filter" / "testdata" / "every_element.md"],
           HERE / "pandoc-docs.html", "--highlight-style=pygments")
    demo = ROOT / "examples" / "demo"
    pandoc([demo / "index.qmd", demo / "methods" / "index.qmd", demo / "methods" / "sampling.qmd",
            ROOT / "html-rewriter" / "testdata" / "mathml-svg.md"], HERE / "pandoc-demo.html",
           "--number-sections")
    generated()


if __name__ == "__main__":
    main()
