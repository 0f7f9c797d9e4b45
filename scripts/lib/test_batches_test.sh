#!/usr/bin/env bash
# The batch runner's reading of its batches' logs (_nbx_batch_results):
# batches made by hand, each with its program's status and log, read in one
# go, give exactly these states, times and lines: a passed test, a crash
# report inside a test and outside every test, a program that failed with
# every test passed, a failed test with tests not reached after it, an
# empty log after a time-out, a missing status, a test run twice, Windows
# line ends, parameterised names, and a program killed (as the wine server
# kills one still ending) before or after gtest's last line. And how a
# batch's program is started, and the key of a test program's lists.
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

# The test lists' key of a program (_nbx_program_sums): a Windows program's
# resources and build id left out, every other byte counted. Programs made
# by hand: a DOS header, a PE header with a short optional header and
# three sections, .text, .rsrc and .buildid, and their bytes.
zeros() { local i; for ((i = 0; i < $1; i++)); do printf '\0'; done; }
# (Little-endian numbers.)
u16() {
  local bytes
  printf -v bytes '\\x%02x\\x%02x' $(($1 & 255)) $(($1 >> 8 & 255))
  # shellcheck disable=SC2059  # (the bytes are escapes for printf)
  printf "$bytes"
}
u32() { u16 $(($1 & 65535)); u16 $(($1 >> 16)); }
# section <name> <size> <offset in the file>: a section table entry.
section() { printf '%s' "$1"; zeros $((8 - ${#1})); u32 "$2"; u32 0x1000; u32 "$2"; u32 "$3"; zeros 16; }
# pe_program <file> <code: 32 bytes> <resources> <build id: 16 bytes> [<name of .rsrc>]
pe_program() {
  local res=$3
  {
    printf 'MZ'; zeros 58; u32 0x40
    printf 'PE\0\0'; u16 0x8664; u16 3; zeros 12; u16 16; u16 0x22; zeros 16
    section .text 32 0x100
    section "${5:-.rsrc}" ${#res} 0x120
    section .buildid 16 $((0x120 + ${#res}))
    zeros $((0x100 - 0xe0))
    printf '%s' "$2" "$res" "$4"
  } >"$1"
}
code_a=$(printf 'a%.0s' {1..32}) code_b=$(printf 'b%.0s' {1..32})
res_1=$(printf 'r%.0s' {1..32}) res_2=$(printf 's%.0s' {1..32}) res_long=$(printf 'r%.0s' {1..48})
mkdir -p "$tree/programs"
cd "$tree/programs" || exit 1
pe_program a.exe "$code_a" "$res_1" 0123456789abcdef
pe_program resources_differ.exe "$code_a" "$res_2" fedcba9876543210
pe_program code_differs.exe "$code_b" "$res_1" 0123456789abcdef
pe_program resources_grow.exe "$code_a" "$res_long" 0123456789abcdef
pe_program no_resources.exe "$code_a" "$res_1" 0123456789abcdef .data
head -c 300 a.exe >cut_short.exe
echo 'not a program' >text.exe
cp a.exe a_linux_program
declare -A key_of=()
while read -r sum path; do key_of[$path]=$sum; done < <(_nbx_program_sums ./*)
cd "$here" || exit 1
for name in a.exe resources_differ.exe code_differs.exe resources_grow.exe no_resources.exe cut_short.exe \
  text.exe a_linux_program; do
  [ -n "${key_of[./$name]:-}" ] || { echo "test_batches_test: no key for $name"; exit 1; }
done
[ "${key_of[./a.exe]}" = "${key_of[./resources_differ.exe]}" ] ||
  { echo "test_batches_test: programs that differ only in their resources have different keys"; exit 1; }
for name in code_differs.exe resources_grow.exe; do
  [ "${key_of[./a.exe]}" != "${key_of[./$name]}" ] ||
    { echo "test_batches_test: $name has the key of the program it differs from"; exit 1; }
done
# A program without resources, a file that is not one, a program cut short
# and a program of another system: the whole bytes, as b2sum sums them.
for name in no_resources.exe cut_short.exe text.exe a_linux_program; do
  whole=$(b2sum <"$tree/programs/$name")
  [ "${key_of[./$name]}" = "${whole%% *}" ] ||
    { echo "test_batches_test: $name is not summed whole"; exit 1; }
done
echo "test_batches_test: ok"
