#!/usr/bin/env bash
# Link launcher (see static_link.cmake): static_link.sh MAP LINK-COMMAND...
# Runs the link command with every shared library named in MAP ("libNAME.so ARCHIVE...", one a
# line) taken out, and the archives that replace them added at the end as one group, where every
# object before them has already said which symbols it needs.
set -euo pipefail
map=$1
shift
declare -A archives_of=()
while read -r so archives; do
  [ -n "$so" ] && archives_of[$so]=$archives
done <"$map"
args=()
group=()
for arg in "$@"; do
  base=${arg##*/}
  if [[ $arg == /* && -n ${archives_of[$base]+x} ]]; then
    for a in ${archives_of[$base]}; do
      [[ " ${group[*]} " == *" $a "* ]] || group+=("$a")
    done
  else
    args+=("$arg")
  fi
done
if [ ${#group[@]} -gt 0 ]; then
  args+=(-Wl,--start-group "${group[@]}" -Wl,--end-group)
fi
exec "${args[@]}"
