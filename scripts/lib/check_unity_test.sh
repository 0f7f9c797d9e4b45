#!/usr/bin/env bash
# The using-directive check's own test: a small tree whose directives stay
# in their files passes; the same tree with a directive at file scope, in a
# linkage block, in an unnamed namespace (at file scope and inside a
# namespace other files open) and in a batched test file fails with exactly
# those files and lines, and so does a file whose braces do not close.
# Directives in comments, strings and raw strings, in functions, classes
# and named namespaces, in the unnamed namespace of a namespace of the
# file's own, and in the files no batch takes (platform files, UNBATCHED
# and slow tests, platform test files, tools/) are not reported.
#
#   bash scripts/lib/check_unity_test.sh <path of check-unity>
set -uo pipefail
# shellcheck source=scripts/lib/scratch_tree.sh
source "$(dirname "$0")/scratch_tree.sh"
check=${1:?the path of check-unity}
put lib/CMakeLists.txt '# A library.' \
  'nbx_subsystem(nbx_lib DEPENDS nbx_base  # using namespace in a comment' \
  '              UNBATCHED alone.cpp' \
  '              SLOW_TESTS tests/slow_test.cpp)'
put lib/kept.cpp '// using namespace std; in a comment' \
  '/* using namespace std;' '   { */' \
  'const char* kText = "using namespace std; {";' \
  'const char* kRaw = R"x(using namespace std; { ")" )x";' \
  "const char kBrace = '{';" \
  "const long kMillion = 1'000'000;" \
  '#define OPEN {' \
  'namespace kept_job {' 'using namespace std;' 'namespace {' 'using namespace lib;' '}' '}' \
  'namespace nbx::lib {' 'using namespace std;' '}' \
  'void Run() {' '    using namespace lib;' '    auto f = [] { using namespace std; };' '}' \
  'struct Holder {' '    void Go() { using namespace std; }' '};'
put lib/other.cpp 'namespace nbx {' 'namespace {' 'int Helper();' '}' '}'
put lib/only/single.cpp 'namespace nbx {' 'namespace {' 'using namespace std;' '}' '}'
put lib/alone.cpp 'using namespace std;'
put lib/thread_win32.cpp 'using namespace std;'
put lib/thread_posix.cpp 'using namespace std;'
put lib/tools/tool.cpp 'using namespace std;'
put lib/tests/slow_test.cpp 'using namespace std;'
put lib/tests/window_win32_test.cpp 'namespace {' 'using namespace std;' '}'
put lib/tests/plain_test.cpp 'namespace plain_test {' 'namespace {' 'using namespace std;' '}' '}'
put lib/tests/helper.cpp 'using namespace std;'

failed=0
expect() {
  expect_output "check-unity test: $1" "$2" "$3" python3 "$check" --tree "$tree"
}

expect "directives that stay in their files" 0 ""

tail_text="reaches the files after it in a unity batch: move it into the functions that use it or a namespace of the file's own"
put lib/file_scope.cpp '#include "lib/kept.h"' '' 'using namespace std;'
put lib/linkage.cpp 'extern "C" {' 'using namespace std;' '}'
put lib/unnamed.cpp 'namespace {' '  using namespace std;' '}'
put lib/shared.cpp 'namespace nbx {' 'namespace {' 'int Other();' '}' 'namespace {' 'using namespace std;' '}' '}'
put lib/tests/loose_test.cpp 'namespace {' 'void Helper() {}' '}' 'using namespace std;'
expect "planted directives" 1 "$(printf '%s\n' \
  "lib/file_scope.cpp:3: a using-directive at file scope $tail_text" \
  "lib/linkage.cpp:2: a using-directive at file scope $tail_text" \
  "lib/shared.cpp:6: a using-directive in an unnamed namespace (nbx::(unnamed)) $tail_text" \
  "lib/tests/loose_test.cpp:4: a using-directive at file scope $tail_text" \
  "lib/unnamed.cpp:2: a using-directive in an unnamed namespace ((unnamed)) $tail_text")"

put lib/open.cpp 'namespace lib_open {' 'void Run() {' '}'
put lib/closed.cpp 'void Run() {' '}' '}'
expect "braces the check cannot follow" 1 "$(printf '%s\n' \
  "lib/closed.cpp:3: the check cannot follow its braces: a closing brace without an opening one" \
  "lib/file_scope.cpp:3: a using-directive at file scope $tail_text" \
  "lib/linkage.cpp:2: a using-directive at file scope $tail_text" \
  "lib/open.cpp:1: the check cannot follow its braces: a brace that does not close by the end of the file" \
  "lib/shared.cpp:6: a using-directive in an unnamed namespace (nbx::(unnamed)) $tail_text" \
  "lib/tests/loose_test.cpp:4: a using-directive at file scope $tail_text" \
  "lib/unnamed.cpp:2: a using-directive in an unnamed namespace ((unnamed)) $tail_text")"
exit "$failed"
