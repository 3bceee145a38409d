#!/usr/bin/env bash
# No file's size is the build's memory, and vorb reads back whatever it wrote: a large asset costs
# the build a bounded amount of memory; projects whose build holds long values or many entries
# build twice into one output folder (and the default .vorb); names as long as the file system
# allows build, whether a page or a file uses them or not; and every file the build leaves out is
# named with its reason (pipes, devices, links to them), never dropped in silence.
source "$(dirname "$0")/testlib.sh"

export QUARTO_PATH="$VORB_SOURCE_DIR/tools/quarto/quarto"
export TMPDIR="$work/tmp"
mkdir -p "$TMPDIR"

# project DIR: a project of one page with the extension in place.
project() {
  mkdir -p "$1"
  printf 'project:\n  type: website\n' >"$1/_quarto.yml"
  printf '[project]\nslug = "p"\ntitle = "P"\n' >"$1/vorb.toml"
  printf -- '---\ntitle: Index\n---\n\nText.\n' >"$1/index.qmd"
  "$VORB" sync-extension "$1" 2>/dev/null || fail "sync-extension $1"
}

# --- A large asset is streamed through every step ---
# A sparse file of 64 MiB beside the same project without it: the build's peak memory grows by far
# less than the file (a step holding it whole would add all of it).
mkdir -p "$work/bin"
quick_quarto "$work/bin/quick"
marker_project "$work/asset"
# peak_build DIR OUT: builds DIR into OUT with the quick renderer; sets rc and peak_mb.
peak_build() {
  read -r rc peak_mb < <(QUARTO_PATH="$work/bin/quick" /usr/bin/python3 - "$VORB" "$@" <<'PY'
import os, subprocess, sys
proc = subprocess.Popen([sys.argv[1], "build", sys.argv[2], "--out", sys.argv[3]],
                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
_, status, usage = os.wait4(proc.pid, 0)
print(os.waitstatus_to_exitcode(status), usage.ru_maxrss // 1024)
PY
)
}
peak_build "$work/asset" "$work/out-plain"
expect_rc 0 "a build without the large asset"
plain_mb=$peak_mb
truncate -s 64M "$work/asset/big.bin"
peak_build "$work/asset" "$work/out-asset"
expect_rc 0 "a build with a 64 MiB asset"
expect_eq "$(stat -c %s "$work/out-asset/build/assets/big.bin")" 67108864 "the asset is in the build"
if [ -n "${VORB_SANITIZED:-}" ]; then
  echo "skip: peak memory (a sanitized build holds freed memory back)"
else
  checks=$((checks + 1))
  [ "$peak_mb" -lt $((plain_mb + 24)) ] ||
    fail "a 64 MiB asset: peak memory $peak_mb MB beside $plain_mb MB without it"
fi
rm -rf "$work/asset" "$work/out-plain" "$work/out-asset"

# twice NAME DIR [default]: builds DIR twice into one folder; with "default", into its .vorb.
twice() {
  local dest=(--out "$work/out-$1")  # not `out`, which run sets
  [ "${3:-}" = default ] && dest=()
  for round in first second; do
    run build "$2" "${dest[@]}"
    expect_rc 0 "$1: $round build into one folder"
  done
}

# --- A table of projects whose builds hold long values or many entries ---
p="$work/glossary-long"
project "$p"
python3 - "$p" <<'PY'
import sys
root = sys.argv[1]
with open(root + "/glossary.yml", "w") as f:
    f.write("long:\n  term: Long\n  definition: " + "word " * 400000 + "\n")
with open(root + "/index.qmd", "a") as f:
    f.write("\nA [long]{.term} term.\n")
PY
twice "a glossary definition of 2 MB" "$p" default
expect_contains "$(head -c 300 <(grep -o '"html": "<p>word word' "$p/.vorb/build/manifest.json"))" \
  '"html": "<p>word word' "a 2 MB definition: in the manifest"

# A page of 2 MB whose record holds a title and a heading of 1 MB each, from a renderer that
# writes it directly (pandoc takes minutes over such a page).
cat >"$work/page-quarto" <<'SH'
#!/bin/sh
if [ "$1" = "--version" ]; then echo 1.8.26; exit 0; fi
out=""
while [ $# -gt 0 ]; do [ "$1" = "--output-dir" ] && out="$2"; shift; done
mkdir -p "$out"
exec python3 -c '
import json, os, sys
long = "word " * 200000
record = {"title": long, "sections": [{"id": "h", "title": long, "level": 1}]}
with open(sys.argv[1] + "/index.html", "w") as f:
    f.write("<article class=\"vorb-article\"><h1 id=\"h\">" + long + "</h1><p>" + long +
            "</p><script type=\"application/json\" id=\"vorb-page\" data-vorb-key=\"" +
            os.environ["VORB_RECORD_KEY"] + "\">" + json.dumps(record) +
            "</script></article>")
' "$out"
SH
chmod +x "$work/page-quarto"
p="$work/page-long"
project "$p"
QUARTO_PATH="$work/page-quarto" twice "a page of 2 MB" "$p"

p="$work/glossary-many"
project "$p"
python3 - "$p" <<'PY'
import sys
root = sys.argv[1]
with open(root + "/glossary.yml", "w") as f:
    for i in range(50000):
        f.write("term-%d:\n  term: Term %d\n  definition: The meaning of term %d.\n" % (i, i, i))
with open(root + "/index.qmd", "a") as f:
    f.write("\nA [term-7]{.term} term.\n")
PY
twice "50,000 glossary terms" "$p"

p="$work/assets-many"
project "$p"
python3 - "$p" <<'PY'
import os, sys
root = sys.argv[1]
for d in range(20):
    os.makedirs("%s/data/d%d" % (root, d))
    for i in range(1000):
        open("%s/data/d%d/f%d.csv" % (root, d, i), "w").write("%d,%d\n" % (d, i))
with open(root + "/_quarto.yml", "a") as f:
    f.write("  resources:\n    - data\n")
PY
twice "an asset list of 20,000 files" "$p"
expect_eq "$(find "$work/out-an asset list of 20,000 files/build/assets" -type f | wc -l)" 20000 \
  "20,000 assets: all in the build"

# --- Names as long as the file system allows ---
p="$work/names"
project "$p"
long250=$(printf 'n%.0s' {1..246}).csv  # 250 bytes
long255=$(printf 'm%.0s' {1..251}).csv  # 255 bytes
page250=$(printf 'q%.0s' {1..246}).qmd  # 250 bytes; its page file is 251
echo "used" >"$p/$long250"
echo "unused" >"$p/$long255"
printf -- '---\ntitle: Long\n---\n\nA page with a long name.\n' >"$p/$page250"
printf '\n[data](%s)\n' "$long250" >>"$p/index.qmd"
mkdir -p "$p/deep"
echo "unused too" >"$p/deep/$long255"
page255=$(printf 'r%.0s' {1..251}).qmd  # its page file would be 256 bytes
printf -- '---\ntitle: Longest\n---\n' >"$p/$page255"
twice "names of 250 and 255 bytes" "$p"
expect_contains "$err" "warning: $page255: name is too long to make its .html page (over 255 bytes); left out of the build" \
  "a page whose page file cannot be named"
out="$work/out-names of 250 and 255 bytes/build"
expect_eq "$(cat "$out/assets/$long250")" "used" "a used file of 250 bytes: an asset of the build"
expect_eq "$(test -f "$out/pages/${page250%.qmd}.html" && echo yes)" "yes" \
  "a page of 250 bytes: a page of the build"
expect_eq "$(find "$p" -name '*.vorb-*' | wc -l)" 0 "no temporary left in the project"

# --- Files the build leaves out, each named with its reason ---
p="$work/special"
project "$p"
printf '  resources:\n    - data.fifo\n' >>"$p/_quarto.yml"
if mkfifo "$p/data.fifo" "$work/outside.fifo" 2>/dev/null; then
  ln -s data.fifo "$p/fifo-link.csv"
  ln -s "$work/outside.fifo" "$p/outside-fifo.csv"
  run build "$p" --out "$work/out-special"
  expect_rc 0 "a project holding pipes"
  expect_contains "$err" "warning: data.fifo: named pipe (FIFO), not a regular file; left out of the build" \
    "a FIFO listed in resources"
  expect_contains "$err" "warning: fifo-link.csv: named pipe (FIFO), not a regular file; left out of the build" \
    "a link to a FIFO"
  expect_contains "$err" "warning: outside-fifo.csv: symbolic link leads outside the project; not followed" \
    "a link to a FIFO outside"
else
  echo "skip: no FIFO can be made here"
fi
# A device the test makes itself (mknod needs privilege), and a link to it from the project.
if mknod "$work/zero" c 1 5 2>/dev/null; then
  ln -s "$work/zero" "$p/zero-link.bin"
  run build "$p" --out "$work/out-special"
  expect_rc 0 "a project holding a link to a device"
  expect_contains "$err" "warning: zero-link.bin: symbolic link leads outside the project; not followed" \
    "a link to a device outside"
  rm "$p/zero-link.bin"
  mknod "$p/zero" c 1 5
  run build "$p" --out "$work/out-special"
  expect_rc 0 "a project holding a device"
  expect_contains "$err" "warning: zero: character device, not a regular file; left out of the build" \
    "a device in the project"
else
  echo "skip: no device can be made here"
fi

finish
