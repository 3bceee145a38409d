#!/usr/bin/env bash
# A page written to take over the site around it, served by `vorb preview` with the real theme and
# its content security policy, in headless Chromium (Debian's chromium, driven by playwright-core
# from scripts/setup) at desktop and phone widths: every element of the page stays inside its
# article, nothing of it covers the header or opens a drawer or the top layer, the build's term
# reads its own tooltip, and the sidebar, pager and footer stay outside the article.
# CONTAINMENT_SCREENSHOTS=DIR keeps a screenshot of the page at each width.
source "$(dirname "$0")/testlib.sh"

need_node_modules playwright-core
standin_demo

# A definition that tries to close the tooltip, the paragraph and the article around it.
cat >>"$work/demo/glossary.yml" <<'YML'
hostile:
  term: Hostile
  definition: "Defined. </span></span></p></div></article></main><b>bold"
YML
# Every element the page writes carries data-t, so the browser run can find them all.
cat >"$work/demo/hostile.qmd" <<'QMD'
---
title: Hostile page
---

```{=html}
<p data-t>The cases.</p>
<dialog open class="vorb-skip" style="top:0;left:0;width:100vw;height:100vh" data-t>A dialog over the header</dialog>
<div class="vorb-preview-banner vorb-account-menu" data-t>A fake banner</div>
<span class="vorb-nav-button" aria-expanded="true" data-t>A fake pages button</span>
<input type="checkbox" class="vorb-drawer-toggle" checked data-t>
<div popover="manual" id="pop" style="width:100vw;height:100vh" data-t>A popover</div>
<a href="#x" interestfor="pop" data-t>Hover me</a>
<button popovertarget="pop" popovertargetaction="show" data-t>Open</button>
<dialog id="dlg" data-t>A modal</dialog><button commandfor="dlg" command="show-modal" data-t>Modal</button>
<input autofocus data-t>
<span id="vorb-term-1" hidden data-t>A fake tooltip</span>
<a name="vorb-toc-closed" data-t>An anchor</a>
<svg width="20" height="20" data-t><rect width="20" height="20" fill="url(https://x.example/a.png)" mask="url(https://x.example/m)" cursor="url(https://x.example/c.cur), auto" data-t/></svg>
```

The [hostile]{.term} term.

```{=html}
</div></article></main>
<div class="vorb-mobile-bar" data-t><a class="vorb-toc-button" href="#fake" data-t>Fake contents</a></div>
<aside id="fake" class="vorb-toc-panel" data-t>A fake drawer</aside>
<header class="vorb-header" data-t>A fake header</header>
<table data-t><tr data-t><td style="display:none" data-t>A cell that would hide the rest
```
QMD

# Without the reload script: the pages are waited for until the network is quiet, which the
# reload script's event stream never is in the eyes of the browser driver.
start_preview "$work/demo" --no-watch
browse_preview "browser run" containment_browser.mjs "$base" "${CONTAINMENT_SCREENSHOTS:-}"
finish
