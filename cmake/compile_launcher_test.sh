#!/usr/bin/env bash
# The compile launcher's own test (cmake/compile_launcher.c): builds it and
# runs it in front of a stand-in command that prints its arguments and the
# settings it was given.
#
#   bash cmake/compile_launcher_test.sh [C compiler]
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
cc=${1:-cc}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

"$cc" -std=c11 -O2 -Wall -Wextra -Werror -o "$work/launcher" "$here/compile_launcher.c" || exit 1
mkdir -p "$work/build" "$work/other"
ln -s build "$work/link"
cat >"$work/show" <<'EOF_SHOW'
#!/usr/bin/env bash
printf 'A=%s B=%s\n' "${A-unset}" "${B-unset}"
for arg in "$@"; do printf '[%s]\n' "$arg"; done
exit "${SHOW_STATUS:-0}"
EOF_SHOW
chmod +x "$work/show"
cp "$work/show" "$work/build/show"

# check <name> <expected status> <expected output> <PWD> <launcher arguments...>
# (run in $work/build)
check() {
  local name=$1 status=$2 expected=$3 pwd=$4
  shift 4
  local output got
  output=$(cd "$work/build" && PWD=$pwd "$work/launcher" "$@" 2>&1)
  got=$?
  if [ "$got" != "$status" ] || [ "$output" != "$expected" ]; then
    printf 'FAIL %s: status %s (expected %s), output:\n%s\nexpected:\n%s\n' \
      "$name" "$got" "$status" "$output" "$expected"
    failures=$((failures + 1))
  fi
}

w=$work
lines() { printf '%s\n' "$@"; }
none='A=unset B=unset'
check "settings reach the command" 0 "$(lines 'A=1 B=x=y' '[arg]')" "$w/build" \
  A=1 B=x=y -- "$w/show" arg
check "no settings, arguments as they are" 0 "$(lines "$none" "[$w/build/a.pch]" '[]')" "$w/build" \
  -- "$w/show" "$w/build/a.pch" ""
check "relative: the build folder's paths" 0 \
  "$(lines "$none" '[a.pch]' '[sub/b.h]' '[]' "[$w/build]" "[$w/buildx/c]" "[-I$w/build/d]" '[rel/e]')" \
  "$w/build" --relative -- "$w/show" "$w/build/a.pch" "$w/build/sub/b.h" "$w/build/" "$w/build" \
  "$w/buildx/c" "-I$w/build/d" rel/e
check "relative: the name the shell gave the folder" 0 "$(lines "$none" '[a]' '[b]')" "$w/link" \
  --relative -- "$w/show" "$w/link/a" "$w/build/b"
check "relative: a PWD that names another folder is not the working folder" 0 \
  "$(lines "$none" "[$w/other/a]" '[b]')" "$w/other" --relative -- "$w/show" "$w/other/a" "$w/build/b"
check "relative: the command keeps its path" 0 "$(lines 'A=2 B=unset' '[x]')" "$w/build" \
  --relative A=2 -- "$w/build/show" "$w/build/x"
check "the command's status" 7 "$none" "$w/build" SHOW_STATUS=7 -- "$w/show"
usage='usage: nbx_compile_launcher [--relative] [NAME=VALUE...] -- command [argument...]'
check "no command" 125 "$usage" "$w/build" A=1 --
check "nothing at all" 125 "$usage" "$w/build"
check "no separator" 125 "nbx_compile_launcher: $w/show is neither --relative nor NAME=VALUE" \
  "$w/build" A=1 "$w/show"
check "a setting without a name" 125 \
  "nbx_compile_launcher: =1 is neither --relative nor NAME=VALUE" "$w/build" =1 -- "$w/show"
check "neither option nor setting" 125 \
  "nbx_compile_launcher: -x is neither --relative nor NAME=VALUE" "$w/build" -x -- "$w/show"
check "a command that is not there" 127 \
  "nbx_compile_launcher: cannot run $w/none: No such file or directory" "$w/build" -- "$w/none" a

if [ "$failures" -gt 0 ]; then
  echo "compile launcher: $failures failed"
  exit 1
fi
echo "compile launcher: all passed"
