#!/usr/bin/env bash
# `vorb pypi` against the fake hub: key scopes and output, the package table, the set-up text.
source "$VORB_SOURCE_DIR/tests/testlib.sh"
source "$VORB_SOURCE_DIR/tests/hub/hub.sh"
hub_start

hub_saved_login saved-token alice

# A package key: the normalised name in the scope and the default name; --raw prints the key alone.
run pypi key --hub "$HUB" --package My_Pkg.Name --raw
expect_rc 0 "pypi key --raw"
expect_eq "$(od -An -c "$work/out" | tr -s ' ')" " v o r b _ k e y _ f a k e \n" "key and one line feed"
expect_eq "$err" "" "nothing on standard error with --raw"
expect_eq "$(hub_py 'reqs[-1]["body"]')" \
  '{"expires_in_days":90,"name":"PyPI upload: my-pkg-name","scopes":["pypi:upload:my-pkg-name"]}' "key request"
expect_eq "$(hub_py 'reqs[-1]["headers"]["authorization"]')" "Bearer saved-token" "saved token sent"

# Without --raw: the confirmation, the key and the settings, upload section only for upload keys.
run pypi key --hub "$HUB" --days 400
expect_rc 0 "pypi key"
expect_eq "$err" '✓ created a `pypi:read` key, expiring 2027-06-01 (it is shown only now)' "confirmation"
expect_contains "$out" "$(printf '\n  vorb_key_fake\n\nuv: in pyproject.toml')" "key block"
expect_lacks "$out" "upload:" "no upload section for a read key"
expect_eq "$(hub_py 'reqs[-1]["body"]')" '{"expires_in_days":400,"name":"PyPI install","scopes":["pypi:read"]}' "read key request"
hub_script '[{"path":"/api/v1/tokens","json":{"token":"k2"}}]'
run pypi key --hub "$HUB" --upload --name CI
expect_contains "$err" "expiring never" "no expiry"
expect_contains "$out" "upload:" "upload section"
expect_eq "$(hub_py 'json.loads(reqs[-1]["body"])["scopes"]')" '["pypi:upload"]' "upload scope"
hub_script '[{"path":"/api/v1/tokens","json":{"id":3}}]'
run pypi key --hub "$HUB"
expect_rc 1 "answer without a key"
expect_eq "$err" "note: the new PyPI key was revoked again
error: no key in the hub's answer" "no key: the key the answer named is revoked"
expect_eq "$(hub_py '[r["method"] + " " + r["path"] for r in reqs][-1]')" "DELETE /api/v1/tokens/3" "no key: revoked by its id"
hub_script '[{"path":"/api/v1/tokens","status":401,"json":{"message":"expired"}}]'
run pypi key --hub "$HUB"
expect_eq "$err" "error: the hub didn't accept the saved login (expired or revoked?); run \`vorb login\`" "401"

# The package table: owners joined, missing (or null) names and versions, widths.
hub_script '[{"path":"/api/v1/pypi/packages","json":{"index_url":"https://h/pypi/simple/","packages":[
  {"name":"a","latest_version":"1.0","read_tier":"public","owners":["alice","bob"]},
  {"name":"abcdefghijk","latest_version":"0.1.0-rc.1.long","read_tier":"internal","owners":[]},
  {"name":null}]}}]'
run pypi packages --hub "$HUB"
expect_rc 0 "pypi packages"
expect_eq "$out" "$(printf '%s\n' 'Index: https://h/pypi/simple/' \
  '  a            1.0         public    owners: alice, bob' \
  '  abcdefghijk  0.1.0-rc.1.long  internal  owners: ' \
  '  ?            -           ?         owners: ')" "package table"
# A member of the wrong kind is no missing member: the answer is refused, nothing is listed.
hub_script '[{"path":"/api/v1/pypi/packages","json":{"packages":[{"name":"a","owners":["alice",3]}]}}]'
run pypi packages --hub "$HUB"
expect_rc 1 "an owner that is no text"
expect_eq "$err" "error: error decoding response body: invalid type: integer \`3\`, expected a string at line 1 column 50" "an owner that is no text: message"
expect_eq "$out" "" "an owner that is no text: nothing listed"
hub_script '[]'
run pypi packages --hub "$HUB"
expect_eq "$out" "" "empty list prints no index line"
expect_eq "$err" "note: no packages you can install yet" "empty list note"

# Set-up text: no login, no request.
hub_reset
VORB_CONFIG_DIR="$work/none" run pypi setup --hub http://hub.test:8000/x
expect_rc 0 "pypi setup"
expected_setup=$(cat <<'BLOCK'
uv: in pyproject.toml
    [[tool.uv.index]]
    name = "vorb"
    url = "http://hub.test:8000/pypi/simple/"
    explicit = true          # only for packages listed under [tool.uv.sources]
  and in the environment (or CI secrets):
    export UV_INDEX_VORB_USERNAME=__token__
    export UV_INDEX_VORB_PASSWORD=<key>

pip:
    pip install --extra-index-url https://__token__:<key>@hub.test/pypi/simple/ <package>
  or put `machine hub.test login __token__ password <key>` in ~/.netrc

poetry:
    poetry source add --priority=explicit vorb http://hub.test:8000/pypi/simple/
    poetry config http-basic.vorb __token__ <key>

upload:
    uv publish --publish-url http://hub.test:8000/pypi/legacy/ --token <key>
    twine upload --repository-url http://hub.test:8000/pypi/legacy/ -u __token__ -p <key> dist/*
    poetry config repositories.vorb http://hub.test:8000/pypi/legacy/ && poetry publish -r vorb -u __token__ -p <key>
BLOCK
)
expect_eq "$out" "$expected_setup" "set-up block"
expect_eq "$(hub_count)" 0 "pypi setup makes no request"
VORB_CONFIG_DIR="$work/none" run pypi packages --hub "$HUB"
expect_eq "$err" "error: not logged in to $HUB; run \`vorb login\`" "not logged in"

finish
