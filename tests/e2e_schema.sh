#!/usr/bin/env bash
# `vorb schema`: the three schemas are valid draft 2020-12 documents, stable across runs, and an
# unknown name fails with the fixed message.
set -euo pipefail

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

for name in config manifest glossary; do
  "$VORB" schema "$name" >"$work/$name.json" 2>"$work/$name.err" || fail "schema $name exited $?"
  [ -s "$work/$name.err" ] && fail "schema $name wrote to stderr: $(cat "$work/$name.err")"
  "$VORB" schema "$name" >"$work/$name.again"
  cmp -s "$work/$name.json" "$work/$name.again" || fail "schema $name differs between runs"
  [ "$(tail -c 1 "$work/$name.json" | od -An -c | tr -d ' ')" = '\n' ] || fail "no final line feed"
  [ "$(tail -c 2 "$work/$name.json" | od -An -c | tr -d ' ')" != '\n\n' ] || fail "two line feeds"
done

/usr/bin/python3 - "$work" <<'PY'
import json, sys, jsonschema
work = sys.argv[1]
schemas = {n: json.load(open(f"{work}/{n}.json")) for n in ("config", "manifest", "glossary")}
for name, schema in schemas.items():
    jsonschema.Draft202012Validator.check_schema(schema)

def check(name, document, ok):
    valid = jsonschema.Draft202012Validator(schemas[name]).is_valid(document)
    assert valid == ok, (name, document, valid)

check("config", {"project": {"slug": "notes", "title": "Notes"}}, True)
check("config", {"project": {"slug": "n", "title": "T"}, "build": {"timeout": "90s", "image": "cuda"},
                 "access": {"tier": "public", "grants": {"users": ["a"]}},
                 "math": {"macros": {"R": "\\mathbb{R}"}, "macros_file": None}}, True)
check("config", {}, False)
check("config", {"project": {"slug": "n", "title": "T"}, "site": {}}, False)
check("config", {"project": {"slug": "n", "title": "T"}, "build": {"timout": "1h"}}, False)
for timeout, ok in (("90s", True), ("30m", True), ("2h", True), ("1h30m", False), ("90", False),
                    ("90 s", False)):
    check("config", {"project": {"slug": "n", "title": "T"}, "build": {"timeout": timeout}}, ok)
check("config", {"project": {"slug": "n", "title": "T"}, "access": {"tier": "Public"}}, False)

manifest = {
    "schema": 1, "project": "notes", "title": "Notes", "kind": "project",
    "access": {"tier": "private"}, "resources": {},
    "renderer": {"name": "quarto", "version": "1.8.25", "extension": "vorb-html@0.1.1"},
    "vorb_version": "0.1.1",
    "nav": [{"title": "A", "children": [{"title": "B", "path": "b"}]}],
    "pages": [{"path": "", "file": "index.html", "source": "index.qmd", "title": None,
               "authors": [], "tags": [], "order": 2.0, "access": {"tier": None},
               "sections": [{"id": "s", "title": "S", "level": 1}], "crossrefs": [],
               "terms": [], "refs": [], "islands": [], "assets": [], "includes": [],
               "content_hash": "blake3:" + "0" * 64, "extra": 1}],
    "assets": [{"path": "a.png", "size": 3, "hash": "blake3:" + "0" * 64, "width": 1}],
}
check("manifest", manifest, True)
bad = json.loads(json.dumps(manifest)); bad["pages"][0]["access"]["x"] = 1
check("manifest", bad, False)
bad = json.loads(json.dumps(manifest)); bad["pages"][0]["sections"][0]["level"] = 256
check("manifest", bad, False)
bad = json.loads(json.dumps(manifest)); del bad["pages"][0]["content_hash"]
check("manifest", bad, False)

check("glossary", {"kl": {"definition": "d", "term": None}, "x": {"definition": "e"}}, True)
check("glossary", {"kl": {"definition": "d", "key": "kl"}}, False)
check("glossary", {"kl": {"term": "KL"}}, False)
PY

set +e
"$VORB" schema Config >"$work/out" 2>"$work/err"
status=$?
set -e
[ "$status" -eq 1 ] || fail "unknown schema exited $status"
[ -s "$work/out" ] && fail "unknown schema wrote to stdout"
expected='error: unknown schema `Config`; expected one of config, manifest, glossary'
[ "$(cat "$work/err")" = "$expected" ] || fail "stderr was: $(cat "$work/err")"
echo "ok"
