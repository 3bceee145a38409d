#!/usr/bin/env bash
# `vorb init`: the files of each template, their messages, the .gitignore merge, the extension, a
# second run that keeps everything, titles that need escaping, and refusals before any write.
set -euo pipefail
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
PY=/usr/bin/python3  # Debian's python3, which has PyYAML

# Prints the value of a dotted key of a TOML file, read by tomllib.
toml_get() {
  "$PY" - "$1" "$2" <<'EOF'
import sys, tomllib
value = tomllib.load(open(sys.argv[1], "rb"))
for key in sys.argv[2].split("."):
    value = value[key]
sys.stdout.write(str(value))
EOF
}
# Prints the value of a dotted key of a YAML file, or of a page's front matter.
yaml_get() {
  "$PY" - "$1" "$2" <<'EOF'
import sys, yaml
text = open(sys.argv[1], encoding="utf-8").read()
if sys.argv[1].endswith(".qmd"):
    text = text.split("---\n")[1]
value = yaml.safe_load(text)
for key in sys.argv[2].split("."):
    value = value[key]
sys.stdout.write(str(value))
EOF
}
# A digest of every file below a directory, to see that nothing changed.
tree_digest() { (cd "$1" && find . -type f -print0 | sort -z | xargs -0 sha256sum | sha256sum); }

# ---- A new note project in directories that do not exist yet ----
cd "$work"
err=$("$VORB" init notes/my-first_project 2>&1 >/dev/null) || fail "init exit status $?"
expected="✓ wrote vorb.toml
✓ wrote glossary.yml
✓ wrote _quarto.yml
✓ wrote references.bib
✓ wrote index.qmd
✓ added /.quarto/ /_site/ /.vorb/ **/*.quarto_ipynb to .gitignore
✓ wrote _extensions/vorb (vorb-html 0.1.1)
✓ ready: run \`vorb preview\` in notes/my-first_project"
[ "$err" = "$expected" ] || fail "messages: $err"
p=notes/my-first_project
[ "$(toml_get $p/vorb.toml project.slug)" = my-first-project ] || fail slug
[ "$(toml_get $p/vorb.toml project.title)" = "My First Project" ] || fail title
[ "$(toml_get $p/vorb.toml project.kind)" = project ] || fail kind
[ "$(yaml_get $p/_quarto.yml website.title)" = "My First Project" ] || fail "quarto title"
[ "$(printf '/.quarto/\n/_site/\n/.vorb/\n**/*.quarto_ipynb\n')" = "$(cat $p/.gitignore)" ] ||
  fail ".gitignore"
grep -q '^version: 0.1.1' $p/_extensions/vorb/_extension.yml || fail "extension"

# A second run keeps every file and changes nothing.
before=$(tree_digest $p)
err=$("$VORB" init $p 2>&1 >/dev/null) || fail "second run"
expected="  kept vorb.toml (already exists)
  kept glossary.yml (already exists)
✓ wrote _extensions/vorb (vorb-html 0.1.1)
note: left _quarto.yml as it is; \`vorb preview\` renders with vorb-html regardless of its format
✓ ready: run \`vorb preview\` in $p"
[ "$err" = "$expected" ] || fail "second messages: $err"
[ "$before" = "$(tree_digest $p)" ] || fail "second run changed files"

# ---- Each template gives files that TOML and YAML readers take ----
for t in note blog thesis; do
  "$VORB" init "$work/t-$t" --template "$t" 2>/dev/null || fail "template $t"
  d="$work/t-$t"
  "$PY" - "$d" "$t" <<'EOF' || fail "template $t does not parse"
import datetime, glob, os, sys, tomllib, yaml
root, template = sys.argv[1], sys.argv[2]
settings = tomllib.load(open(os.path.join(root, "vorb.toml"), "rb"))
assert settings["project"]["kind"] == ("blog" if template == "blog" else "project"), settings
assert settings["project"]["title"] == "T " + template.capitalize(), settings
assert settings["access"]["tier"] == "private" and settings["build"]["timeout"] == "30m"
quarto = yaml.safe_load(open(os.path.join(root, "_quarto.yml")))
assert quarto["format"] == "vorb-html" and quarto["bibliography"] == "references.bib"
assert quarto.get("number-sections") == (True if template == "thesis" else None), quarto
glossary = yaml.safe_load(open(os.path.join(root, "glossary.yml")))
assert glossary["entropy"]["aliases"] == ["Shannon entropy"]
pages = sorted(glob.glob(os.path.join(root, "**", "*.qmd"), recursive=True))
expected = {"note": ["index.qmd"], "blog": ["index.qmd", "posts/first-post.qmd"],
            "thesis": ["chapters/01-introduction.qmd", "chapters/02-methods.qmd",
                       "chapters/03-results.qmd", "index.qmd"]}[template]
assert [os.path.relpath(p, root) for p in pages] == expected, pages
for page in pages:
    front = yaml.safe_load(open(page).read().split("---\n")[1])
    assert front["title"], page
if template == "blog":
    front = yaml.safe_load(open(os.path.join(root, "posts/first-post.qmd")).read().split("---\n")[1])
    assert front["date"] == datetime.datetime.now(datetime.timezone.utc).date(), front
if template == "thesis":
    orders = [yaml.safe_load(open(p).read().split("---\n")[1]).get("order") for p in pages]
    assert orders == [1, 2, 3, None], orders
EOF
  # The new project builds at once, through the Quarto stand-in, with no error diagnostic.
  build_err=$(QUARTO_PATH="$VORB_SOURCE_DIR/tools/quarto/quarto" "$VORB" build "$d" 2>&1 >/dev/null) ||
    fail "template $t does not build: $build_err"
  case "$build_err" in *"error:"*) fail "template $t build reports an error: $build_err" ;; esac
  [ -f "$d/.vorb/build.tar.zst" ] || fail "template $t built no package"
done

# ---- Titles that need escaping read back unchanged ----
title=$'Say "hi" to C:\\notes\tand \\'
"$VORB" init "$work/esc" --title "$title" 2>/dev/null || fail "escaped title"
[ "$(toml_get "$work/esc/vorb.toml" project.title)" = "$title" ] || fail "toml title"
[ "$(yaml_get "$work/esc/_quarto.yml" website.title)" = "$title" ] || fail "yaml title"
[ "$(yaml_get "$work/esc/index.qmd" title)" = "$title" ] || fail "page title"
grep -qF 'title = "Say \"hi\" to C:\\notes\tand \\"' "$work/esc/vorb.toml" || fail "toml text"

# ---- Refusals come before any file is written ----
if err=$("$VORB" init "$work/bad" --slug My_Notes 2>&1); then fail "bad slug accepted"; fi
[ "$err" = "error: project.slug \`My_Notes\` must be lowercase letters, digits and hyphens" ] ||
  fail "slug error: $err"
[ -z "$(ls -A "$work/bad")" ] || fail "files written for a bad slug"
if err=$("$VORB" init "$work/---" 2>&1); then fail "empty title accepted"; fi
[ "$err" = "error: project.title is empty" ] || fail "title error: $err"
[ -z "$(ls -A "$work/---")" ] || fail "files written for an empty title"
if err=$("$VORB" init "$work/blank" --title "  " 2>&1); then fail "blank title accepted"; fi
[ "$err" = "error: project.title is empty" ] || fail "blank title error: $err"
touch "$work/plainfile"
if err=$("$VORB" init "$work/plainfile/sub" 2>&1); then fail "init under a file"; fi
[ "$err" = "error: creating $work/plainfile/sub: Not a directory" ] || fail "creating: $err"

# A write that fails names the file and leaves no temporary file behind.
if err=$( (ulimit -f 0; trap '' XFSZ; "$VORB" init "$work/full") 2>&1); then fail "write limit"; fi
[ "$err" = "error: writing vorb.toml: File too large" ] || fail "write error: $err"
[ -z "$(ls -A "$work/full")" ] || fail "left after a failed write: $(ls -A "$work/full")"

# ---- Adopting a Quarto project ----
mkdir "$work/adopt"
printf 'project:\n  type: website\nwebsite:\n  title: Group Notes\n' > "$work/adopt/_quarto.yml"
printf '  /_site/  \n/.quarto' > "$work/adopt/.gitignore"
err=$(cd "$work/adopt" && "$VORB" init 2>&1 >/dev/null) || fail "adopt"
expected="✓ wrote vorb.toml
✓ wrote glossary.yml
✓ added /.quarto/ /.vorb/ **/*.quarto_ipynb to .gitignore
✓ wrote _extensions/vorb (vorb-html 0.1.1)
note: left _quarto.yml as it is; \`vorb preview\` renders with vorb-html regardless of its format
✓ ready: run \`vorb preview\` in ."
[ "$err" = "$expected" ] || fail "adopt messages: $err"
[ "$(toml_get "$work/adopt/vorb.toml" project.title)" = "Group Notes" ] || fail "adopted title"
[ "$(toml_get "$work/adopt/vorb.toml" project.slug)" = adopt ] || fail "adopted slug"
[ ! -e "$work/adopt/index.qmd" ] || fail "pages written into an adopted project"
[ "$(cat "$work/adopt/.gitignore")" = "$(printf '  /_site/  \n/.quarto\n/.quarto/\n/.vorb/\n**/*.quarto_ipynb')" ] ||
  fail "merged .gitignore: $(cat "$work/adopt/.gitignore")"
"$VORB" init "$work/adopt" --title Other 2>/dev/null || fail "adopt again"
[ "$(toml_get "$work/adopt/vorb.toml" project.title)" = "Group Notes" ] || fail "vorb.toml replaced"

# ---- A symbolic-linked _extensions is left alone ----
mkdir -p "$work/shared-ext" "$work/linked"
ln -s "$work/shared-ext" "$work/linked/_extensions"
err=$("$VORB" init "$work/linked" 2>&1 >/dev/null) || fail "linked extensions"
case "$err" in *"wrote _extensions"*) fail "claimed an extension install: $err" ;; esac
[ -z "$(ls -A "$work/shared-ext")" ] || fail "wrote through the _extensions link"
echo ok
