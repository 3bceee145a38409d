#!/usr/bin/env bash
# Lighthouse's performance score of the demo's article page beside the plain pandoc page of the same
# source, or with --script-cost a page of roots beside itself without the theme's script
# (lighthouse.py; installs Lighthouse into the build tree on first use).
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
exec python3 "$here/lighthouse.py" --vorb "${VORB:-$here/../build/vorb}" "$@"
