#!/usr/bin/env bash
# The batch runner's reading of its batches' logs (_nbx_batch_results):
# batches made by hand, each with its program's status and log, read in one
# go, give exactly these states, times and lines: a passed test, a crash
# report inside a test and outside every test, a program that failed with
# every test passed, a failed test with tests not reached after it, an
# empty log after a time-out, a missing status, a test run twice, Windows
# line ends, parameterised names, and a program killed (as the wine server
# kills one still ending) before or after gtest's last line. And how a
# batch's program is started.
#
#   bash scripts/lib/test_batches_test.sh
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=scripts/lib/test_batches.sh
source "$here/test_batches.sh"
tree=$(mktemp -d)
trap 'rm -rf "$tree"' EXIT

# batch <id> <status or -> <log text (printf)> <ctest name>:<gtest name>...
batch() {
  local id=$1 status=$2 text=$3 test
  shift 3
  {
    printf '120\n\n.\nLANG=C.UTF-8\n/usr/bin/env\x1fprogram\n'
    for test; do printf '%s\t%s\n' "${test%%:*}" "${test#*:}"; done
  } >"$tree/$id.batch"
  # shellcheck disable=SC2059  # (the log's text is a format of its own)
  printf "$text" >"$tree/$id.log"
  [ "$status" = - ] || echo "$status" >"$tree/$id.status"
}
batch 0001 0 '[ RUN      ] A.a\r\n[       OK ] A.a (5 ms)\r\n[ RUN      ] B.b\r\nwine: Unhandled page fault\r\nmore\n' \
  A.a:A.a B.b:B.b C.c:C.c
batch 0002 0 '[ RUN      ] A.a\n[       OK ] A.a (5 ms)\nUnhandled exception: page fault\n[ RUN      ] B.b\n[  SKIPPED ] B.b (0 ms)\n' \
  A.a:A.a B.b:B.b
batch 0003 137 '[ RUN      ] X.x\n[       OK ] X.x (12 ms)\n' X.x_cp932:X.x
batch 0004 1 '[ RUN      ] A.a\n[  FAILED  ] A.a (7 ms)\n[ RUN      ] B.b\n[       OK ] B.b, where GetParam() = 1 (3 ms)\n' \
  A.a:A.a B.b:B.b C.c:C.c
batch 0005 124 '' A.a:A.a
batch 0006 - '[ RUN      ] P/S.t/1\n[       OK ] P/S.t/1 (1 ms)\n' P/S.t/1:P/S.t/1
batch 0007 0 '[ RUN      ] Z.z\n[       OK ] Z.z (1 ms)\n[ RUN      ] A.a\n[       OK ] A.a (2 ms)\n[ RUN      ] A.a\n' \
  A.a:A.a
batch 0008 137 '[ RUN      ] K.k\r\n[       OK ] K.k (4 ms)\r\n[  PASSED  ] 1 test.\r\n' K.k:K.k
batch 0009 137 '[ RUN      ] K.k\n[       OK ] K.k (4 ms)\n[  PASSED  ] 1 test.\nwine: Unhandled page fault\n' \
  K.k:K.k

expected=$(
  cat <<EOF
A.a	passed	5	$tree/0001.log	1	0
B.b	crashreport	0	$tree/0001.log	3	0
C.c	unreached	0	$tree/0001.log	0	0
A.a	doubtful	5	$tree/0002.log	1	0
B.b	doubtful	0	$tree/0002.log	4	0
X.x_cp932	doubtful	12	$tree/0003.log	1	137
A.a	failed	7	$tree/0004.log	1	1
B.b	passed	3	$tree/0004.log	3	1
C.c	unreached	0	$tree/0004.log	0	1
A.a	unreached	0	$tree/0005.log	0	124
P/S.t/1	doubtful	1	$tree/0006.log	1	
A.a	crashed	2	$tree/0007.log	5	0
K.k	passed	4	$tree/0008.log	1	137
K.k	doubtful	4	$tree/0009.log	1	137
EOF
)
got=$(_nbx_batch_results "$nbx_wine_crash_report" "$tree"/000[1-9].batch)
if [ "$got" != "$expected" ]; then
  echo "test_batches_test: the batches' results differ from those expected:"
  diff <(echo "$expected") <(echo "$got")
  exit 1
fi
# How a batch's program is started (_nbx_start_batch): in the batch's
# folder, with its environment and the slot's display, the slot's prefix in
# place of the command's WINEPREFIX, and the batch's gtest names, in order,
# as one filter.
mkdir -p "$tree/folder"
{
  printf '120\n\n%s\nLANG=C.UTF-8\n' "$tree/folder"
  # shellcheck disable=SC2016  # (expanded by the batch's shell)
  printf '/usr/bin/env\x1fWINEPREFIX=/build\x1fsh\x1f-c\x1f%s\x1fsh\n' \
    'echo "$PWD|$WINEPREFIX|$DISPLAY|$LANG|$1|$#"'
  printf 'A.a_cp932\tA.a\nP/S.t/1\tP/S.t/1\nB.b\tB.b\n'
} >"$tree/0010.batch"
{ read -r _; read -r _; read -r folder; read -r envs; read -r cmd_line; } <"$tree/0010.batch"
_nbx_start_batch "$tree/0010.batch" "$folder" "$envs" "$cmd_line" /slot3 :7
wait "$!"
expected="$tree/folder|/slot3|:7|C.UTF-8|--gtest_filter=A.a:P/S.t/1:B.b|1"
got=$(cat "$tree/0010.log")
if [ "$got" != "$expected" ]; then
  echo "test_batches_test: a batch's program started as"
  echo "  $got"
  echo "instead of"
  echo "  $expected"
  exit 1
fi
echo "test_batches_test: ok"
