#!/usr/bin/env bash
# `vorb registry` against the fake hub, with fake docker and podman programs that log their
# arguments and what they read on standard input.
source "$VORB_SOURCE_DIR/tests/testlib.sh"
source "$VORB_SOURCE_DIR/tests/hub/hub.sh"
hub_start

hub_saved_login saved-token alice
log="$work/log"
mkdir -p "$log" "$work/bin" "$work/podman-only" "$work/none"
# fake_engine NAME DIR: a program that answers --version and logs every other call.
fake_engine() {
  cat >"$2/$1" <<SCRIPT
#!/bin/sh
[ "\$1" = --version ] && { echo "$1 fake"; exit \${FAKE_VERSION_STATUS:-0}; }
printf '%s\n' "\$@" >"$log/$1.\$1.args"
/usr/bin/env >"$log/$1.\$1.env"
[ "\$1" = login ] && /bin/cat >"$log/$1.login.stdin"
exit \${FAKE_STATUS:-0}
SCRIPT
  chmod 755 "$2/$1"
}
fake_engine docker "$work/bin"
fake_engine podman "$work/bin"
fake_engine podman "$work/podman-only"

# docker gets the host and username as arguments and the password, without a line feed, on stdin;
# no hub token reaches it, neither one in the environment nor the saved one.
VORB_TOKEN=token-from-env PATH="$work/bin" run registry login --hub "$HUB"
expect_rc 0 "registry login"
expect_contains "$(cat "$log/docker.login.env")" "PATH=$work/bin" "docker's environment recorded"
expect_lacks "$(cat "$log/docker.login.env")" "VORB_TOKEN" "no VORB_TOKEN in docker's environment"
expect_lacks "$(cat "$log/docker.login.env")" "token-from-env" "no token value in docker's environment"
expect_lacks "$(cat "$log/docker.login.env")" "saved-token" "no saved token in docker's environment"
registry=${HUB#http://}
expect_eq "$(cat "$log/docker.login.args")" "$(printf '%s\n' login "$registry" --username alice --password-stdin)" "docker arguments"
expect_eq "$(od -An -c "$log/docker.login.stdin" | tr -s ' ')" " r e g i s t r y - s e c r e t" "password on stdin, no line feed"
expect_eq "$err" "✓ docker is logged in to $registry as alice (pull: alice/*; push: alice/*)" "login line"
expect_eq "$(hub_py 'reqs[-1]["body"]')" '{"rotate":false}' "rotate false"
expect_eq "$(hub_py '[r["path"] for r in reqs]')" '["/api/v1/services", "/api/v1/me", "/api/v1/registry/credentials"]' "requests"

# --engine podman, --rotate, a docker that fails --version is still docker.
PATH="$work/bin" run registry login --hub "$HUB" --engine podman --rotate
expect_rc 0 "podman login"
[ -f "$log/podman.login.args" ] || fail "podman was not run"
expect_eq "$(hub_py 'reqs[-1]["body"]')" '{"rotate":true}' "rotate true"
rm -f "$log"/*
FAKE_VERSION_STATUS=3 PATH="$work/bin" run registry login --hub "$HUB"
[ -f "$log/docker.login.args" ] || fail "a docker failing --version is not chosen"
FAKE_STATUS=1 PATH="$work/bin" run registry login --hub "$HUB"
expect_rc 1 "engine login fails"
expect_eq "$err" "error: docker login failed" "login failed message"

# --print and the no-engine case print the credentials; the example always names docker.
hub_script '[{"path":"/api/v1/registry/credentials","json":{"registry":"r.example","username":"u","password":"p"}}]'
PATH="$work/bin" run registry login --hub "$HUB" --print
expected=$(printf '%s\n' "registry: r.example" "username: u" "password: p" "(pull: ; push: )" "" \
  "  echo \"\$PASSWORD\" | docker login 'r.example' --username 'u' --password-stdin")
expect_eq "$out" "$expected" "--print output"
expect_eq "$err" "" "--print prints no note"
PATH="$work/none" run registry login --hub "$HUB"
expect_eq "$out" "$expected" "no engine output"
expect_eq "$err" "note: neither docker nor podman is installed; here are the credentials" "no engine note"
# The example line is for a shell: every value one single-quoted word; a sh that runs it gets
# the values unchanged and runs nothing else.
hub_script '[{"path":"/api/v1/registry/credentials","json":{"registry":"r$(touch pwned)`touch pwned`","username":"it'"'"'s \"u\"","password":"p"}}]'
PATH="$work/none" run registry login --hub "$HUB" --print
mkdir -p "$work/sh" && printf '#!/bin/sh\nprintf "%%s\\n" "$@" >"%s/sh/args"\n' "$work" >"$work/sh/docker" && chmod 755 "$work/sh/docker"
(cd "$work/sh" && PATH="$work/sh:/usr/bin:/bin" PASSWORD=p sh -c "$(tail -1 <<<"$out")")
expect_eq "$(cat "$work/sh/args")" "$(printf '%s\n' login 'r$(touch pwned)`touch pwned`' --username "it's \"u\"" --password-stdin)" "example line words"
[ ! -e "$work/sh/pwned" ] || fail "the example line ran a command"
hub_script '[{"path":"/api/v1/registry/credentials","json":{"registry":"r","username":"u"}}]'
PATH="$work/none" run registry login --hub "$HUB"
expect_eq "$err" "error: no secret in the answer" "missing password"

# A registry address or user name from the hub that the engine would read as an option is
# refused before the engine runs.
rm -f "$log"/*
hub_script '[{"path":"/api/v1/registry/credentials","json":{"registry":"r.example","username":"--config=/tmp/x","password":"p"}}]'
PATH="$work/bin" run registry login --hub "$HUB"
expect_rc 1 "option-like user name"
expect_eq "$err" "error: the hub's registry user name \"--config=/tmp/x\" can't be passed to the container engine" "option-like user name refused"
[ -f "$log/docker.login.args" ] && fail "docker ran with an option-like user name"

# No registry on the hub: refused before any sign-in, even without a saved login.
hub_script '[{"path":"/api/v1/services","json":{"registry":null}}]'
hub_reset_count=$(hub_count)
VORB_CONFIG_DIR="$work/empty" PATH="$work/bin" run registry login --hub "$HUB" --no-browser
expect_rc 1 "no registry"
expect_eq "$err" "error: $HUB has no container registry set up" "no registry message"
expect_eq "$(hub_count)" "$((hub_reset_count + 1))" "only the services request"

# Logout: the engine logs out of the host, --delete sends DELETE.
hub_script '[]'
rm -f "$log"/*
VORB_TOKEN=token-from-env PATH="$work/podman-only" run registry logout --hub "$HUB" --delete
expect_rc 0 "registry logout --delete"
expect_contains "$(cat "$log/podman.logout.env")" "PATH=" "podman's environment recorded"
expect_lacks "$(cat "$log/podman.logout.env")" "VORB_TOKEN" "no VORB_TOKEN in podman's environment"
expect_eq "$(cat "$log/podman.logout.args")" "$(printf '%s\n' logout "$registry")" "podman logout"
expect_eq "$(hub_py '(reqs[-1]["method"], reqs[-1]["path"])')" '["DELETE", "/api/v1/registry/credentials"]' "DELETE sent"
expect_eq "$err" "✓ deleted your registry account; every machine is logged out" "delete line"
FAKE_STATUS=1 PATH="$work/bin" run registry logout --hub "$HUB"
expect_rc 0 "failed engine logout"
expect_eq "$err" "warning: docker logout failed" "logout warning"
VORB_CONFIG_DIR="$work/empty" PATH="$work/bin" run registry logout --hub "$HUB" --delete
expect_eq "$err" "error: not logged in to $HUB; run \`vorb login\`" "--delete without a login"
hub_script '[{"path":"/api/v1/services","json":{"registry":{}}}]'
PATH="$work/bin" run registry logout --hub "$HUB"
expect_eq "$err" "error: the hub has no container registry set up" "no registry host"

finish
