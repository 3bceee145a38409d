#!/usr/bin/env bash
# Keeps the folder's three parts apart: outside preview/, only the preview command includes a
# preview/ header; outside hub/, only the commands that talk to the hub include a hub/ header.
set -euo pipefail
cd "$(dirname "$0")"
hub_commands="cmd_login.cc cmd_logout.cc cmd_whoami.cc cmd_publish.cc cmd_pypi.cc cmd_registry.cc
  cmd_mlflow.cc cmd_self.cc"
status=0
for f in *.cc *.h; do
  if grep -q '#include "vorb-cli/preview/' "$f" && [ "$f" != cmd_preview.cc ]; then
    echo "layout: $f includes a preview/ header" >&2
    status=1
  fi
  if grep -q '#include "vorb-cli/hub/' "$f" && ! [[ " $(echo $hub_commands) " == *" $f "* ]]; then
    echo "layout: $f includes a hub/ header" >&2
    status=1
  fi
done
for f in hub/*; do
  if grep -q '#include "vorb-cli/preview/' "$f"; then
    echo "layout: $f includes a preview/ header" >&2
    status=1
  fi
done
for f in preview/*; do
  if grep -q '#include "vorb-cli/hub/' "$f"; then
    echo "layout: $f includes a hub/ header" >&2
    status=1
  fi
done
exit $status
