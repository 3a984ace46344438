#!/usr/bin/env bash
# The kit's folders are layers: each includes only its own and the folders
# below it, so no include runs back up. Prints every include that does and
# exits 1; the order, bottom first:
set -euo pipefail
cd "$(dirname "$0")/.."
layers=(terminal platform transport run screen input output dialogs start)

rank() {
  local i
  for i in "${!layers[@]}"; do [[ ${layers[$i]} == "$1" ]] && { echo "$i"; return; }; done
  echo -1
}

status=0
for folder in door/*/; do
  from=$(basename "$folder")
  from_rank=$(rank "$from")
  if ((from_rank < 0)); then
    echo "$folder: not a layer of the kit (tools/layers.sh lists them)"
    status=1
    continue
  fi
  while IFS=: read -r file line include; do
    to=${include#*\"door/}
    to=${to%%/*}
    to_rank=$(rank "$to")
    if ((to_rank < 0 || to_rank > from_rank)); then
      echo "$file:$line: $from includes door/$to, above it"
      status=1
    fi
  done < <(git grep -n '#include "door/' -- "$folder" || true)
done
if compgen -G 'door/*.h' >/dev/null || compgen -G 'door/*.cpp' >/dev/null; then
  echo "door/: sources belong in a layer folder"
  status=1
fi
exit $status
