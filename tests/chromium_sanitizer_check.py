#!/usr/bin/python3
"""Serves the ingest pass's outputs to headless Chromium and reports any script that runs.

Not part of `make test` (it needs a browser). Usage, from the source tree after a build:

    python3 tests/chromium_sanitizer_check.py [BUILD_DIR]

The sanitiser tests write their outputs (the DOMPurify payloads, the tree-construction cases and
the generated fragments) as JSON; each output is embedded in a page of its own, as the site's views
embed a page, inside an iframe of a loopback test page. Script that runs in an output calls one of
the functions a payload uses to show itself (alert, confirm, prompt, print) or sets the marker
variable; the page records which outputs did, and Chromium's DOM dump shows them. Chromium is
installed from Debian when it is missing. Exits 1 when any output ran script.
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
<pre id="ran"></pre>
<script>
window.addEventListener('message', function (e) {
  if (typeof e.data === 'string' && e.data.indexOf('ran:') === 0) {
    document.getElementById('ran').textContent += e.data + '\\n';
  }
});
</script>
%s
</body></html>"""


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
                   + (PRELUDE % i) + "<main><div class=\"page\">" + outputs[i][3]
                   + "</div></main></body></html>")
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
    return {int(line[4:]) for line in text.split() if line.startswith("ran:")}


def main():
    build_dir = sys.argv[1] if len(sys.argv) > 1 else "build"
    browser = chromium()
    with tempfile.TemporaryDirectory(prefix="vorb-chromium-") as scratch:
        outputs = sanitised_outputs(build_dir, scratch)
        root = os.path.join(scratch, "site")
        os.mkdir(root)
        pages = write_pages(outputs, root)
        server = serve(root)
        ran = set()
        try:
            # A control page first: the detection itself must see a script that runs.
            control = [("control", "control", "", "<img src=x onerror=alert(1)>")]
            write_pages(control, root)
            os.rename(os.path.join(root, "batch0.html"), os.path.join(root, "control.html"))
            pages = write_pages(outputs, root)
            port = server.server_address[1]
            profile = os.path.join(scratch, "profile")
            if ran_in(browser, "http://127.0.0.1:%d/control.html" % port, profile) != {0}:
                print("the control page's script did not show up: detection is broken")
                return 2
            for page in pages:
                ran |= ran_in(browser, "http://127.0.0.1:%d/%s" % (port, page), profile)
        finally:
            server.shutdown()
    for i in sorted(ran):
        source, title, payload, output = outputs[i]
        print("RAN in %s %r\n  payload: %r\n  output:  %r" % (source, title, payload, output))
    print("chromium: %d sanitised outputs in %d pages, %d ran script"
          % (len(outputs), len(pages), len(ran)))
    return 1 if ran else 0


if __name__ == "__main__":
    sys.exit(main())
