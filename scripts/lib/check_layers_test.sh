#!/usr/bin/env bash
# The layer check's own test: a small tree that keeps the floors passes;
# the same tree with an upward include (between top folders and between
# script/ sub-folders), a product file that includes test support, a
# relative include that climbs into another folder and a comment naming a
# missing file fails with exactly those files and lines.
#
#   bash scripts/lib/check_layers_test.sh <path of check-layers>
set -uo pipefail
# shellcheck source=scripts/lib/scratch_tree.sh
source "$(dirname "$0")/scratch_tree.sh"
check=${1:?the path of check-layers}
put base/types.h '#pragma once' '// Plain types (see base/types.h and types.h).'
put runtime/string.h '#pragma once' '#include <windows.h>' '// windows.h is the system'"'"'s.' \
  '#include "base/types.h"'
put runtime/string.cpp '#include "runtime/string.h"' '#include "string.h"'
put runtime/tests/string_test.cpp '#include "testing/scratch.h"' '#include "runtime/string.h"'
put testing/scratch.h '#pragma once' '#include "runtime/string.h"'
put script/core/value.h '#pragma once' '#include "runtime/string.h"'
put script/interp/run.h '#pragma once' '#include "script/core/value.h"'
put script/machine/world.h '#pragma once' '#include "../interp/run.h"'
put script/tests/value_test.cpp '#include "script/core/value.h"' '#include "script/machine/world.h"'
put runtime/CMakeLists.txt '# The runtime (string.h, tests/string_test.cpp).'

failed=0
expect() {
  expect_output "check-layers test: $1" "$2" "$3" bash "$check" --tree "$tree"
}

expect "a tree that keeps its floors" 0 ""

put base/object.cpp '#include "base/types.h"' '' '#include "runtime/string.h"'
put runtime/file.cpp '#include "testing/scratch.h"'
put runtime/path.cpp '#include "../script/core/value.h"'
put runtime/CMakeLists.txt '# The runtime (string.h, file_gone.h).'
put script/core/list.h '#pragma once' '// Kept beside list_gone.cpp and value.h.'
put script/core/frame.cpp '#include "script/core/value.h"' '#include "script/interp/run.h"'
put script/class/kind.cpp '#include "../machine/world.h"'
expect "planted breaches" 1 "$(printf '%s\n' \
  'base/object.cpp:3: includes runtime/string.h: base/ may not include runtime/' \
  'runtime/CMakeLists.txt:1: the comment names file_gone.h, which is not in the tree' \
  'runtime/file.cpp:1: includes testing/scratch.h: runtime/ may not include testing/' \
  'runtime/path.cpp:1: includes script/core/value.h: runtime/ may not include script/' \
  'script/class/kind.cpp:1: includes script/machine/world.h: script/class/ may not include script/machine/' \
  'script/core/frame.cpp:2: includes script/interp/run.h: script/core/ may not include script/interp/' \
  'script/core/list.h:2: the comment names list_gone.cpp, which is not in the tree')"

put unknown/thing.h '#pragma once'
put script/widgets/button.h '#pragma once'
expect "a folder without a row" 1 "$(printf '%s\n' \
  'base/object.cpp:3: includes runtime/string.h: base/ may not include runtime/' \
  'runtime/CMakeLists.txt:1: the comment names file_gone.h, which is not in the tree' \
  'runtime/file.cpp:1: includes testing/scratch.h: runtime/ may not include testing/' \
  'runtime/path.cpp:1: includes script/core/value.h: runtime/ may not include script/' \
  'script/class/kind.cpp:1: includes script/machine/world.h: script/class/ may not include script/machine/' \
  'script/core/frame.cpp:2: includes script/interp/run.h: script/core/ may not include script/interp/' \
  'script/core/list.h:2: the comment names list_gone.cpp, which is not in the tree' \
  'script/widgets/button.h:1: script/widgets/ has no row in the script/ layer table' \
  'unknown/thing.h:1: unknown/ has no row in the layer table')"
exit "$failed"
