# shellcheck shell=bash
# What the tree checks' own tests share: a scratch tree to plant files in,
# removed at exit, and the comparison of a check's output and exit status
# on it with those wanted. Sourcing this file makes the tree ($tree) and
# defines put and expect_output.
#
#   put <path> <line>...      writes the lines as the file <path> of the tree
#   expect_output <what> <wanted status> <wanted output> <command...>
#
# On a difference expect_output prints what was got and what was wanted
# under <what> and sets the caller's `failed` to 1.
tree=$(mktemp -d)
trap 'rm -rf "$tree"' EXIT

put() { mkdir -p "$tree/$(dirname "$1")"; printf '%s\n' "${@:2}" >"$tree/$1"; }

expect_output() {
  local what=$1 want_status=$2 want=$3 got status
  shift 3
  got=$("$@" 2>&1)
  status=$?
  if [ "$status" != "$want_status" ] || [ "$got" != "$want" ]; then
    echo "$what: status $status, output:"
    printf '%s\n' "$got"
    echo "wanted status $want_status, output:"
    printf '%s\n' "$want"
    # shellcheck disable=SC2034  # the caller's count of failures
    failed=1
  fi
}
