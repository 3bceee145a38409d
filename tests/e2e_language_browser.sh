#!/usr/bin/env bash
# Pages in their own language and the build's tooltips under an author's styles, in headless
# Chromium (playwright-core from scripts/setup), served by `vorb preview` from a copy of the demo
# with more pages: one in Arabic, one in Japanese and three whose direction is `auto`
# (tests/data/language), and one whose author divisions each set one of the theme's custom
# properties, or an inherited property, around a glossary term. language_browser.mjs checks the
# article's language and direction, the chrome's, the localised figure label and callout title,
# the build's English words marked English, the tooltip's place and style under every such
# division at 390 pixels, and axe in light and dark. LANGUAGE_SCREENSHOTS=DIR keeps screenshots.
source "$(dirname "$0")/testlib.sh"

need_node_modules playwright-core axe-core
standin_demo
cp "$VORB_TEST_DATA/language/arabic.qmd" "$VORB_TEST_DATA/language/japanese.qmd" \
  "$VORB_TEST_DATA/language/auto.qmd" "$VORB_TEST_DATA/language/auto-callout.qmd" \
  "$VORB_TEST_DATA/language/auto-figure.qmd" "$work/demo/"

# Every custom property the theme names, each set on an author division around a term with the
# two values that moved the phone's tooltip, then the inherited properties an author may set.
{
  printf -- '---\ntitle: Tooltips under author styles\n---\n\nTap [entropy]{.term} here.\n\n'
  n=0
  for name in $(grep -ohE -- '--vorb-[a-z0-9-]+' "$VORB_SOURCE_DIR"/web/design/css/*.css | sort -u); do
    for value in 'calc(141.67% - 433px)' 'calc(100vh - 50px)'; do
      n=$((n + 1))
      printf '::: {#custom-%d .author data-sets="%s" style="%s: %s"}\nTap [entropy]{.term} here.\n:::\n\n' "$n" "$name" "$name" "$value"
    done
  done
  n=0
  while IFS= read -r style; do
    n=$((n + 1))
    printf '::: {#inherited-%d .author data-sets="%s" style="%s"}\nTap [entropy]{.term} here.\n:::\n\n' "$n" "$style" "$style"
  done <<'STYLES'
font-size: 40px; line-height: 5
letter-spacing: 1em; word-spacing: 3em
text-transform: uppercase; text-indent: 60%; text-align: justify; text-align-last: right
font-variant: small-caps; font-stretch: 50%; font-weight: 900; font-style: italic
text-shadow: 0 0 8px red; font-feature-settings: 'smcp'; word-break: break-all
writing-mode: vertical-rl; text-orientation: upright
color: transparent; cursor: wait
STYLES
  printf '<div style="--vorb-space-3: calc(141.67%% - 433px)">Tap [entropy]{.term} here, as written in HTML.</div>\n'
} >"$work/demo/tips.qmd"

start_preview "$work/demo"
[ -n "$base" ] || { fail "no serving line: $(cat "$work/preview.err")"; finish; exit 1; }

browser_checks language_browser.mjs "${LANGUAGE_SCREENSHOTS:-}" "language and tooltip checks in the browser" "$base"
finish
