#!/usr/bin/env bash
# The command line of the built program: streams, exit statuses, help listings, usage errors,
# environment fallbacks and the error line of a failed command.
source "$(dirname "$0")/testlib.sh"

# The command names of a help text's "Commands:" section, one per line.
commands_of() {
  awk '/^Commands:/ {on=1; next} on && /^$/ {exit} on {print $1}' <<<"$1"
}

# --- version -------------------------------------------------------------------------------------
run --version
expect_rc 0 "--version"
[ "$out" = "vorb 0.1.1" ] || fail "--version printed '$out'"
[ -z "$err" ] || fail "--version wrote to stderr"
run -V
[ "$rc" -eq 0 ] && [ "$out" = "vorb 0.1.1" ] || fail "-V"

# --- help listings -------------------------------------------------------------------------------
visible="init preview build check publish doctor login logout whoami pypi registry mlflow self sync-extension help"
run
expect_rc 2 "vorb alone"
[ -z "$out" ] || fail "vorb alone wrote to stdout"
[ "$(commands_of "$err" | xargs)" = "$visible" ] || fail "vorb alone lists: $(commands_of "$err" | xargs)"

run --help
expect_rc 0 "--help"
[ -z "$err" ] || fail "--help wrote to stderr"
[ "$(commands_of "$out" | xargs)" = "$visible" ] || fail "--help lists: $(commands_of "$out" | xargs)"
expect_lacks "$out" "filter" "--help"
expect_lacks "$out" "schema" "--help"

run help
expect_rc 0 "help"
[ "$(commands_of "$out" | xargs)" = "$visible" ] || fail "help lists: $(commands_of "$out" | xargs)"

for group in "pypi:key packages setup help" "registry:login logout help" \
  "mlflow:login logout help" "self:update help"; do
  name=${group%%:*}
  run "$name"
  expect_rc 2 "vorb $name alone"
  [ -z "$out" ] || fail "vorb $name alone wrote to stdout"
  [ "$(commands_of "$err" | xargs)" = "${group#*:}" ] || fail "vorb $name lists: $(commands_of "$err" | xargs)"
done

for cmd in "filter --help" "schema --help" "filter -h" "init -h" "self update --help" "pypi help key"; do
  # shellcheck disable=SC2086
  run $cmd
  expect_rc 0 "vorb $cmd"
  expect_contains "$out" "Usage: vorb " "vorb $cmd"
  [ -z "$err" ] || fail "vorb $cmd wrote to stderr"
done

run help pypi key
expect_rc 0 "help pypi key"
expect_contains "$out" "Create a key for installing (default) or uploading packages, and show how to use it" "help pypi key"
expect_contains "$out" "Usage: vorb pypi key [OPTIONS]" "help pypi key"

# --- usage errors: status 2, a message on stderr, nothing on stdout ------------------------------
while IFS='|' read -r args needle; do
  # shellcheck disable=SC2086
  run $args
  expect_rc 2 "vorb $args"
  [ -z "$out" ] || fail "vorb $args wrote to stdout"
  expect_contains "$err" "error: " "vorb $args"
  expect_contains "$err" "$needle" "vorb $args"
  expect_contains "$err" "Usage: vorb" "vorb $args"
done <<'EOF'
pre|unrecognized subcommand 'pre'
bulid|tip: a similar subcommand exists: 'build'
update|unrecognized subcommand 'update'
init --version|'--version'
check -v -v|cannot be used multiple times
check --strict --strict|cannot be used multiple times
self update --quarto --no-quarto|'--no-quarto' cannot be used with '--quarto'
doctor a b|unexpected argument 'b'
preview --port 65536|0..=65535
preview --port abc|invalid digit found in string
pypi key --days 1.5|invalid digit found in string
init --template Note|[possible values: note, blog, thesis]
init --template blg|a similar value exists: 'blog'
filter|<STAGE>
filter html|[possible values: pre, post]
schema|<NAME>
build --out|--out <OUT>
--hub https://a.example whoami|'--hub'
EOF

# --- environment fallbacks -----------------------------------------------------------------------
VORB_HUB_URL=hub.example.com run whoami
expect_rc 2 "bad VORB_HUB_URL whoami"
[ -z "$out" ] || fail "bad VORB_HUB_URL whoami wrote to stdout"
expect_contains "$err" "relative URL without a base" "bad VORB_HUB_URL whoami"
for cmd in "check --help" "self update --help"; do
  # shellcheck disable=SC2086
  VORB_HUB_URL=hub.example.com run $cmd
  expect_rc 0 "bad VORB_HUB_URL $cmd"
done

VORB_TOKEN=s3cret run publish --help
expect_rc 0 "publish --help"
expect_contains "$out" "VORB_TOKEN" "publish --help"
expect_lacks "$out" "s3cret" "publish --help"

VORB_HUB_URL=https://env.example run publish --help
expect_contains "$out" "[env: VORB_HUB_URL=https://env.example]" "publish --help shows the hub variable"

run build --help
expect_rc 0 "build --help"
expect_lacks "$out" "--git-sha" "build --help"
expect_lacks "$out" "--image-digest" "build --help"

# --- a failed command: one error line, status 1 --------------------------------------------------
run build "$work/no-such-project"
expect_rc 1 "failing build"
[ -z "$out" ] || fail "failing build wrote to stdout"
[ "$(wc -l <"$work/err")" -eq 1 ] || fail "failing build printed $(wc -l <"$work/err") lines"
[[ "$err" == "error: "* ]] || fail "failing build printed '$err'"
[[ "$err" != *$'\e'* ]] || fail "NO_COLOR still coloured the error line"

NO_COLOR= run build "$work/no-such-project"
[[ "$err" == "error: "* ]] || fail "empty NO_COLOR still coloured the error line"

# Standard error on a terminal and NO_COLOR absent: the label is bold red.
if command -v script >/dev/null; then
  # script(1) runs the command on a pseudo-terminal and copies what it shows to its own stdout.
  tty_err=$(unset NO_COLOR; script -qec "'$VORB' build '$work/no-such-project' >/dev/null" /dev/null </dev/null | tr -d '\r')
  [[ "$tty_err" == $'\e[1;31merror:\e[0m '* ]] || fail "terminal error label: $(od -c <<<"$tty_err" | head -2)"
  [ "$(wc -l <<<"$tty_err")" -eq 1 ] || fail "terminal error report is not one line"
  tty_err=$(script -qec "NO_COLOR=1 '$VORB' build '$work/no-such-project' >/dev/null" /dev/null </dev/null | tr -d '\r')
  [[ "$tty_err" == "error: "* ]] || fail "NO_COLOR on a terminal still coloured: $tty_err"
else
  fail "script(1) from bsdutils is needed for the terminal checks"
fi

finish
