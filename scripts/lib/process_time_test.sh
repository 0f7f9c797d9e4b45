#!/usr/bin/env bash
# Which processes' time a run adds to its own count (pids_apart_from,
# scripts/lib/wine.sh): of a child of this shell, a process that outlived
# the background shell that started it, one whose name holds ") " and
# spaces, and a PID that is gone, only the child is left out.
#
#   bash scripts/lib/process_time_test.sh
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=scripts/lib/wine.sh
source "$here/wine.sh"
tree=$(mktemp -d)
started=()
finish() {
  local pid
  for pid in "${started[@]}"; do kill "$pid" 2>/dev/null; done
  rm -rf "$tree"
}
trap finish EXIT

cp "$(command -v sleep)" "$tree/a) b c"
"$tree/a) b c" 60 &
child=$!
started+=("$child")
# (The background shell ends at once; its sleep outlives it.)
(
  sleep 60 &
  echo "$!" >"$tree/orphan"
) &
wait "$!"
orphan=$(cat "$tree/orphan")
started+=("$orphan")
("$tree/a) b c" 60 &
  echo "$!" >"$tree/odd_orphan") &
wait "$!"
odd_orphan=$(cat "$tree/odd_orphan")
started+=("$odd_orphan")
gone=$(
  sleep 0 &
  pid=$!
  wait "$pid"
  echo "$pid"
)

expected=$(printf '%s\n' "$orphan" "$odd_orphan")
got=$(pids_apart_from "$$" "$child" "$orphan" "$gone" "$odd_orphan")
if [ "$got" != "$expected" ]; then
  echo "process_time_test: the processes apart from this shell's children were"
  echo "  ${got//$'\n'/ }"
  echo "instead of (child $child, gone $gone)"
  echo "  ${expected//$'\n'/ }"
  exit 1
fi
echo "process_time_test: ok"
