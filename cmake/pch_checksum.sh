#!/usr/bin/env bash
# Compiler launcher of the target that makes the test programs' precompiled
# header: runs the rest of its command line (ccache and the compiler), then
# writes the header's checksum beside it (<header>.gch.sum or .pch.sum).
# ccache, told so (CCACHE_PCH_EXTSUM), hashes that small file for each test
# file that reads the header instead of the header itself (110 MB under
# mingw, 22 MB with clang): hashing it took most of each test file's cache
# hit, 0.6 s against 0.2 s.
#
# The checksum is of the header's bytes, so two clones that make the same
# header share ccache's entries. An old checksum goes before the compile,
# so that a failed compile leaves none (ccache then hashes the header).
out=""
prev=""
for arg in "$@"; do
  [ "$prev" = -o ] && out=$arg
  prev=$arg
done
case $out in
  *.gch | *.pch) ;;
  *) exec "$@" ;;
esac
rm -f "$out.sum"
"$@" || exit
sum=$(b2sum <"$out") || exit
echo "${sum%% *}" >"$out.sum.$$" && mv -f "$out.sum.$$" "$out.sum"
