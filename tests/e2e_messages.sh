#!/usr/bin/env bash
# What a newcomer's common mistakes print, on projects made from each of the three templates: the
# lines that are ours are compared whole; Quarto's progress lines must show once each.
source "$(dirname "$0")/testlib.sh"

export QUARTO_PATH="$VORB_SOURCE_DIR/tools/quarto/quarto"
export TMPDIR="$work/tmp"
mkdir -p "$TMPDIR"

# ours: standard error without Quarto's progress lines ("  [k/n] file").
ours() { grep -v -E '^  \[ *[0-9]+/[0-9]+\] ' <<<"$err"; }

# progress_once CONTEXT: every progress line of the run shows exactly once.
progress_once() {
  checks=$((checks + 1))
  local repeated
  repeated=$(grep -E '^  \[ *[0-9]+/[0-9]+\] ' <<<"$err" | sort | uniq -d)
  [ -z "$repeated" ] || fail "$1: progress lines repeated: $repeated"
  [ -n "$(grep -E '^  \[ *[0-9]+/[0-9]+\] ' <<<"$err")" ] || fail "$1: no progress list"
}

png_4x3() {
  /usr/bin/python3 - "$1" <<'PY'
import struct, sys, zlib
def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
rows = b"".join(b"\x00" + b"\xff\x00\x00" * 4 for _ in range(3))
with open(sys.argv[1], "wb") as f:
    f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", 4, 3, 8, 2, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))
PY
}

takes="takes the project folder, the one that holds _quarto.yml"

for template in note blog thesis; do
  project="$work/$template"
  run init --template "$template" "$project"
  expect_rc 0 "$template: init"

  # A page with an image that has no alt text, outside any figure.
  mkdir -p "$project/notes/figures"
  png_4x3 "$project/notes/figures/gradient.png"
  printf -- '---\ntitle: Notes\n---\n\nA gradient: ![](figures/gradient.png) inline.\n' \
    >"$project/notes/page.qmd"
  run check "$project"
  expect_rc 0 "$template: missing alt text"
  pages=$(find "$project" -name '*.qmd' -not -path '*/_*' | wc -l)
  expect_eq "$(ours)" "warning: notes/page.qmd: image \`figures/gradient.png\` has no alt text
✓ $pages pages, 0 errors, 1 warning" "$template: missing alt text"
  progress_once "$template: missing alt text"

  # A page whose front matter has an unclosed quote: one error line naming the page and the first
  # line of Quarto's reason, then the last lines of the cause under it; all of Quarto's output
  # with --verbose.
  printf -- '---\ntitle: "Broken\n---\n\nBody.\n' >"$project/broken-yaml.qmd"
  for command in check build; do
    run "$command" "$project"
    expect_rc 1 "$template: $command, broken front matter"
    progress_once "$template: $command, broken front matter"
    [[ "$(ours | head -n 1)" == "error: quarto render failed on broken-yaml.qmd: YAML parse exception at line "*", column "*" (--verbose shows all of Quarto's output)" ]] ||
      fail "$template: $command, broken front matter: $(ours)"
    expect_eq "$(ours | tail -n +2)" "  while scanning a quoted scalar:
  found unexpected document indicator
  ERROR: pandoc failed on broken-yaml.qmd (exit 64)" "$template: $command, broken front matter: the cause"
  done
  run build "$project" --verbose
  expect_rc 1 "$template: build --verbose, broken front matter"
  expect_contains "$err" "  ERROR: pandoc failed on broken-yaml.qmd (exit 64)" \
    "$template: build --verbose shows Quarto's own lines"
  [[ "$(tail -n 1 <<<"$err")" == "error: quarto render failed on broken-yaml.qmd: YAML parse exception at line "*", column "*[0-9] ]] ||
    fail "$template: build --verbose, last line: $(tail -n 1 <<<"$err")"
  rm "$project/broken-yaml.qmd"

  # A page, or a folder inside the project, instead of the project folder.
  cd "$project" || exit 1
  while IFS='|' read -r args expected; do
    # shellcheck disable=SC2086
    run $args
    expect_rc 1 "$template: vorb $args"
    expect_eq "$err" "$expected" "$template: vorb $args"
  done <<EOF
check notes/page.qmd|error: notes/page.qmd is a file; \`vorb check\` $takes: run \`vorb check .\`
build notes/figures/gradient.png|error: notes/figures/gradient.png is a file; \`vorb build\` $takes: run \`vorb build .\`
preview index.qmd|error: index.qmd is a file; \`vorb preview\` $takes: run \`vorb preview .\`
check notes|error: notes has no _quarto.yml; \`vorb check\` $takes: run \`vorb check .\`
EOF
  cd "$project/notes" || exit 1
  run build page.qmd
  expect_rc 1 "$template: build from a subfolder"
  expect_eq "$err" "error: page.qmd is a file; \`vorb build\` $takes: run \`vorb build ..\`" \
    "$template: build from a subfolder"
  cd "$work" || exit 1
  run check "$template/notes/page.qmd"
  expect_eq "$err" "error: $template/notes/page.qmd is a file; \`vorb check\` $takes: run \`vorb check $template\`" \
    "$template: check from above the project"
done
no_work_dirs "templates"

# A file outside any project.
mkdir -p "$work/loose"
echo "# Loose" >"$work/loose/file.qmd"
cd "$work/loose" || exit 1
run build file.qmd
expect_rc 1 "build file.qmd outside any project"
expect_eq "$err" "error: file.qmd is a file; \`vorb build\` $takes, and no folder above it has one; \`vorb init\` makes a folder a project" \
  "build file.qmd outside any project"
cd "$work" || exit 1

# A mistyped option gets a tip; a hidden one is never offered.
run build --verbos
expect_rc 2 "build --verbos"
expect_eq "$err" "error: unexpected argument '--verbos' found

  tip: a similar option exists: '--verbose'

Usage: vorb build [OPTIONS] [DIR]

For more information, try '--help'." "build --verbos"
while IFS='|' read -r args tip; do
  # shellcheck disable=SC2086
  run $args
  expect_rc 2 "vorb $args"
  if [ -n "$tip" ]; then
    expect_contains "$err" "  tip: a similar option exists: '$tip'" "vorb $args"
  else
    expect_lacks "$err" "tip:" "vorb $args"
  fi
done <<'EOF'
check --strct|--strict
preview --prot 5000|--port
init --tempalte blog|--template
publish --draft --shar a|--share
build --image-diges x|
build --git-sah x|
--verison|--version
check --hepl|--help
check -strict|--strict
check -x|
EOF
run --verbose build
expect_rc 2 "vorb --verbose build"
expect_contains "$err" "  tip: give '--verbose' after the subcommand's name" "vorb --verbose build"

# Quarto's filters cannot find vorb (a copy under another name, with no vorb on PATH): the error
# says why the filter failed, not only that it did.
mkdir -p "$work/elsewhere"
cp "$VORB" "$work/elsewhere/vorb-copy"
err=$(cd "$work" && PATH=/usr/bin:/bin "$work/elsewhere/vorb-copy" check note 2>&1 >/dev/null)
expect_contains "$(grep -v '^  \[' <<<"$err")" "Error running filter _extensions/vorb/vorb-pre.lua (--verbose shows all of Quarto's output)
  PandocFilterError \"vorb\" \"Could not find executable vorb\"" "a filter that cannot run says why"

# Every option and positional argument has a line of text; the texts that were fixed stay.
run check --help
expect_rc 0 "check --help"
expect_eq "$out" "Build and report problems: Quarto errors, broken links, missing alt text, unknown terms

Usage: vorb check [OPTIONS] [DIR]

Arguments:
  [DIR]
          Project directory [default: .]

Options:
      --strict
          Fail on warnings too

  -v, --verbose
          Show all of Quarto's output

  -h, --help
          Print help" "check --help"

finish
