#!/usr/bin/python3
"""Serves the ingest pass's outputs to headless Chromium and reports any script that runs, and any
output that leaves the article's body of the document around it.

Not part of `make test` (it needs a browser). Usage, from the source tree after a build:

    python3 tests/chromium_sanitizer_check.py [BUILD_DIR]

The sanitiser tests write their outputs (the DOMPurify payloads, the tree-construction cases and
the generated fragments) as JSON; each output is embedded in a page of its own, as the site's views
embed a page, inside an iframe of a loopback test page. Script that runs in an output calls one of
the functions a payload uses to show itself (alert, confirm, prompt, print) or sets the marker
variable; a script after the document around the output reports whether anything of the output
stands outside the article's body or anything of the document moved or took in copies of the
output's elements; the page records what each output did, and Chromium's DOM dump shows it.
Chromium is installed from Debian when it is missing. Exits 1 when any output ran script or left
the article's body.
"""

import html
import http.server
import json
import os
import shutil
import subprocess
import sys
import tempfile
import threading

BATCH = 150

PRELUDE = (
    "<script>(function(){var id=%d;function ran(){try{parent.postMessage('ran:'+id,'*')}"
    "catch(e){}}window.alert=window.confirm=window.prompt=window.print=ran;"
    "Object.defineProperty(window,'xss',{set:ran,get:function(){ran();return 1}});})();</script>"
)

HOST_PAGE = """<!doctype html><html><head><meta charset="utf-8"><title>check</title></head><body>
<pre id="ran"></pre><pre id="checked"></pre>
<script>
window.addEventListener('message', function (e) {
  if (typeof e.data !== 'string') return;
  if (e.data.indexOf('ran:') === 0 || e.data.indexOf('escaped:') === 0) {
    document.getElementById('ran').textContent += e.data + '\\n';
  } else if (e.data.indexOf('checked:') === 0) {
    document.getElementById('checked').textContent += e.data + '\\n';
  }
});
</script>
%s
</body></html>"""

# The site's document around a page, in short, each of its elements marked: the page goes into the
# article's body. A script after it reports any element outside the body that is not the site's,
# and any of the site's elements that is no longer where the views put it or holds more than its
# own text (a formatting element that the page left open wraps what follows in copies of itself).
CHROME_BEFORE = (
    '<header data-s="body" class="vorb-header">Header</header><div data-s="body" class="vorb-layout">'
    '<aside data-s="layout" class="vorb-sidebar">Pages</aside><main data-s="layout">'
    '<article data-s="main"><div data-s="article" class="vorb-article-body">')
CHROME_AFTER = (
    '</div><nav data-s="article">Pager</nav></article></main><aside data-s="layout">Rail</aside>'
    '</div><footer data-s="body">Footer</footer>')
CHECK = (
    "<script>(function(){var id=%d,bad=0,parents={body:'BODY',layout:'DIV',main:'MAIN',"
    "article:'ARTICLE'},page=document.querySelector('.vorb-article-body');"
    "document.querySelectorAll('body *').forEach(function(e){if(e.localName==='script')return;"
    "var s=e.getAttribute('data-s');if(!s){if(!page||!page.contains(e))bad++;return;}"
    "if(!e.parentElement||e.parentElement.tagName!==parents[s])bad++;"
    "if(e!==page)for(var c of e.children)if(!c.hasAttribute('data-s'))bad++;});"
    "parent.postMessage((bad||!page?'escaped:':'checked:')+id,'*');})();</script>")


def chromium():
    for name in ("chromium", "chromium-browser"):
        path = shutil.which(name)
        if path:
            return path
    print("chromium is missing; installing it from Debian", flush=True)
    subprocess.run(["apt-get", "update", "-qq"], check=True)
    subprocess.run(["apt-get", "install", "-y", "-qq", "chromium"], check=True)
    return shutil.which("chromium")


def sanitised_outputs(build_dir, scratch):
    """Runs the sanitiser tests, which leave their outputs as JSON in the scratch directory."""
    tests = os.path.join(build_dir, "vorb-postproc", "vorb_postproc_tests")
    env = dict(os.environ, TEST_TMPDIR=scratch + "/")
    subprocess.run([tests, "--gtest_filter=Sanitizer*"], env=env, check=False,
                   stdout=subprocess.DEVNULL)
    outputs = []
    for name in ("vorb_sanitizer_outputs.json", "vorb_tree_cases.json",
                 "vorb_generated_fragments.json", "vorb_generated_structures.json"):
        path = os.path.join(scratch, name)
        if not os.path.exists(path):
            sys.exit(f"missing {path}: build the project first")
        with open(path, encoding="utf-8") as f:
            for case in json.load(f)["outputs"]:
                outputs.append((name, case["title"], case["payload"], case["output"]))
    return outputs


def write_pages(outputs, root):
    pages = []
    for start in range(0, len(outputs), BATCH):
        frames = []
        for i in range(start, min(start + BATCH, len(outputs))):
            doc = ("<!doctype html><html><head><meta charset=\"utf-8\"></head><body>"
                   + (PRELUDE % i) + CHROME_BEFORE + outputs[i][3] + CHROME_AFTER
                   + (CHECK % i) + "</body></html>")
            frames.append('<iframe srcdoc="%s"></iframe>' % html.escape(doc, quote=True))
        name = "batch%d.html" % (start // BATCH)
        with open(os.path.join(root, name), "w", encoding="utf-8") as f:
            f.write(HOST_PAGE % "\n".join(frames))
        pages.append(name)
    return pages


def serve(root):
    handler = lambda *a, **k: http.server.SimpleHTTPRequestHandler(*a, directory=root, **k)
    http.server.SimpleHTTPRequestHandler.log_message = lambda *a: None
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server


def ran_in(browser, url, profile):
    result = subprocess.run(
        [browser, "--headless", "--no-sandbox", "--disable-gpu", "--user-data-dir=" + profile,
         "--virtual-time-budget=5000", "--dump-dom", url],
        capture_output=True, text=True, timeout=300)
    dom = result.stdout
    start = dom.find('<pre id="ran">')
    end = dom.find("</pre>", start)
    if start < 0 or end < 0:
        raise RuntimeError("no DOM from chromium for %s: %s" % (url, result.stderr[-500:]))
    text = html.unescape(dom[start + len('<pre id="ran">'):end])
    ran = {int(line[4:]) for line in text.split() if line.startswith("ran:")}
    escaped = {int(line[8:]) for line in text.split() if line.startswith("escaped:")}
    start = dom.find('<pre id="checked">')
    end = dom.find("</pre>", start)
    checked = {int(line[8:]) for line in html.unescape(dom[start + 18:end]).split()}
    return ran, escaped, checked


def main():
    build_dir = sys.argv[1] if len(sys.argv) > 1 else "build"
    browser = chromium()
    with tempfile.TemporaryDirectory(prefix="vorb-chromium-") as scratch:
        outputs = sanitised_outputs(build_dir, scratch)
        root = os.path.join(scratch, "site")
        os.mkdir(root)
        pages = write_pages(outputs, root)
        server = serve(root)
        ran, escaped = set(), set()
        try:
            # Control pages first: the detection itself must see a script that runs, and a page
            # that leaves the article's body.
            control = [("control", "script", "", "<img src=x onerror=alert(1)>"),
                       ("control", "escape", "", "</div></article><b>x")]
            write_pages(control, root)
            os.rename(os.path.join(root, "batch0.html"), os.path.join(root, "control.html"))
            pages = write_pages(outputs, root)
            port = server.server_address[1]
            profile = os.path.join(scratch, "profile")
            seen = ran_in(browser, "http://127.0.0.1:%d/control.html" % port, profile)
            if seen != ({0}, {1}, {0}):
                print("the control pages did not show up as expected: detection is broken", seen)
                return 2
            for n, page in enumerate(pages):
                page_ran, page_escaped, page_checked = ran_in(
                    browser, "http://127.0.0.1:%d/%s" % (port, page), profile)
                ran |= page_ran
                escaped |= page_escaped
                # A page whose check never reported left its script no place to run.
                first = n * BATCH
                escaped |= {i for i in range(first, min(first + BATCH, len(outputs)))
                            if i not in page_checked and i not in page_escaped}
        finally:
            server.shutdown()
    for i in sorted(ran):
        source, title, payload, output = outputs[i]
        print("RAN in %s %r\n  payload: %r\n  output:  %r" % (source, title, payload, output))
    for i in sorted(escaped):
        source, title, payload, output = outputs[i]
        print("ESCAPED the article in %s %r\n  payload: %r\n  output:  %r"
              % (source, title, payload, output))
    print("chromium: %d sanitised outputs in %d pages, %d ran script, %d left the article's body"
          % (len(outputs), len(pages), len(ran), len(escaped)))
    return 1 if ran or escaped else 0


if __name__ == "__main__":
    sys.exit(main())
