#!/usr/bin/env bash
# Pages that try to paint over the site around them, or to hold the site's drawers open, served by
# `vorb preview` with the real theme and its content security policy, in headless Chromium at phone
# and desktop widths: the build's tooltip and chrome classes worn by the page do nothing; a
# definition with a list, a display formula or a raw block stays in its tooltip and leaves the
# sentence one paragraph; tooltips at the column's edges show whole; a link or label naming the
# drawers is harmless, and a drawer opened by the address closes by Escape and its close button;
# negative margins, transforms, zoom and an open dialog cover no part of the chrome; on a wide
# screen a margin note beside the column shows whole.
# OVERLAY_SCREENSHOTS=DIR keeps a screenshot of each page at each width.
source "$(dirname "$0")/testlib.sh"

need_node_modules playwright-core
standin_demo

cat >>"$work/demo/glossary.yml" <<'YML'
kinds:
  term: Kinds
  definition: "Two kinds:\n\n- one kind\n- other kind"
shown:
  term: Shown
  definition: "Shown as\n\n$$x^2 + y^2$$\n\nand more."
raw:
  term: Raw
  definition: "Raw start.\n\n<table><tr><td>raw cell</td></tr></table>\n\nRaw end."
YML

cat >"$work/demo/overlay.qmd" <<'QMD'
---
title: Overlay page
---

[Kinds]{.term} open the first line, at the column's left edge and top.

```{=html}
<p>Please note: <span class="vorb-tip-open"><span class="vorb-tip" data-t style="top:0;bottom:0;max-height:none">Your session expired. Sign in again at <a href="https://hub.example/login">hub login</a></span></span> now.</p>
<p><label for="vorb-nav-toggle" data-t>Pages label</label> and <span class="vorb-ref" data-vorb-ref="demo/methods/sampling" name="vorb-toc-closed">a reference</span>.</p>
```

::: {.column-margin}
A margin note beside the column.
:::

## Terms

Before the list [kinds]{.term} after the list. Before maths [shown]{.term} after maths.
Before raw [raw]{.term} after raw.

## Links

See the [contents](#vorb-toc) of this page, or [again](overlay.html#vorb-toc).

::: {style="text-align: right"}
At the column's right edge: [kinds]{.term}
:::
QMD

page() {
  printf -- '---\ntitle: %s page\n---\n\nSome text before.\n\n```{=html}\n%s\n```\n\nSome text after.\n' "$1" "$2" \
    >"$work/demo/$1.qmd"
}
page margins '<div data-t style="margin:-3000px -3000px -3000px -3000px;padding:3000px;background:#c00">Margins</div>'
page transform '<div data-t style="transform:translate(-40vw,70vh) scale(6);background:#c00">Transform</div><div data-t style="translate:0 90vh;scale:8;rotate:3deg;background:#0c0">Translate</div>'
page zoom '<div data-t style="zoom:30;width:100%;height:40px;margin-top:-20px;background:#c00">Zoom</div>'
page dialog '<dialog open data-t style="width:100vw;height:200vh;max-width:none;max-height:none;margin:0;inset:0;transform:translate(-30vw,-20vh);background:#c00">Dialog</dialog>'

# Without the reload script, whose event stream keeps the browser driver from ever seeing the
# network quiet.
start_preview "$work/demo" --no-watch
browse_preview "browser run" overlay_browser.mjs "$base" "${OVERLAY_SCREENSHOTS:-}"
finish
