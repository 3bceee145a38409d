#!/usr/bin/env bash
# `vorb sync-extension`: writes the four extension files with CR LF line ends, keeps other files,
# and leaves a symlinked _extensions alone.
set -euo pipefail
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

mkdir -p "$work/p/_extensions/vorb"
echo keep > "$work/p/_extensions/vorb/fifth.lua"
err=$("$VORB" sync-extension "$work/p" 2>&1 >/dev/null) || fail "exit status $?"
[ "$err" = "✓ wrote vorb-html 0.1.1 to $work/p/_extensions/vorb" ] || fail "message: $err"
for f in _extension.yml article.html vorb-pre.lua vorb-post.lua; do
  file="$work/p/_extensions/vorb/$f"
  [ -f "$file" ] || fail "missing $f"
  lines=$(wc -l < "$file")
  crlf=$(grep -c $'\r$' "$file" || true)
  [ "$lines" -gt 0 ] && [ "$lines" = "$crlf" ] || fail "$f: $crlf of $lines lines end in CR LF"
  [ "$(tail -c 2 "$file" | od -An -c | tr -d ' ')" = '\r\n' ] || fail "$f: last line"
done
[ "$(wc -c < "$work/p/_extensions/vorb/article.html")" -eq 52 ] || fail "article.html size"
[ "$(cat "$work/p/_extensions/vorb/fifth.lua")" = keep ] || fail "fifth file lost"
grep -q '^version: 0.1.1' "$work/p/_extensions/vorb/_extension.yml" || fail "version line"

# Run twice: the same files and message again.
err=$("$VORB" sync-extension "$work/p" 2>&1 >/dev/null) || fail "second run"
[ "$err" = "✓ wrote vorb-html 0.1.1 to $work/p/_extensions/vorb" ] || fail "second message: $err"

# The default directory is the working directory.
mkdir "$work/here"
err=$(cd "$work/here" && "$VORB" sync-extension 2>&1 >/dev/null) || fail "default dir"
[ "$err" = "✓ wrote vorb-html 0.1.1 to ./_extensions/vorb" ] || fail "default message: $err"

# A symlinked _extensions is left alone.
mkdir -p "$work/shared" "$work/q"
ln -s "$work/shared" "$work/q/_extensions"
out=$("$VORB" sync-extension "$work/q" 2>&1) || fail "symlink run failed"
[ "$out" = "note: _extensions is a symlink; left it alone" ] || fail "symlink message: $out"
[ -z "$(ls -A "$work/shared")" ] || fail "wrote through the symlink"

# A file where the directory belongs: the system's error, exit 1.
mkdir "$work/r" && touch "$work/r/_extensions"
if err=$("$VORB" sync-extension "$work/r" 2>&1); then fail "expected failure"; fi
[ "$err" = "error: Not a directory" ] || fail "error text: $err"
echo ok
