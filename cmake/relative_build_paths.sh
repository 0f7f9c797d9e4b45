#!/usr/bin/env bash
# Compiler launcher of the clang test programs and of their precompiled
# header: passes the build folder's absolute paths on as paths relative to
# it (ninja runs each compile in the build folder). CMake names the header
# by absolute paths after -Xclang, which ccache leaves as they are, and
# clang writes them into the header it makes; relative, and made absolute
# by clang as /proc/self/cwd/... (-working-directory), they are the same in
# every clone, so the header is the same bytes and ccache's entries of the
# test files serve every clone.
args=()
for arg in "$@"; do
  case $arg in
    "$PWD"/*) arg=${arg#"$PWD"/} ;;
  esac
  args+=("$arg")
done
exec "${args[@]}"
