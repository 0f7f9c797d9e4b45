// Script functions generated from the input (int, long, double, float and
// Number locals, arithmetic, comparisons, if, while, for, switch, calls
// between them) run interpreted, compiled on the bytecode interpreter and
// compiled as JIT code: a difference in the result, the exception's text or
// where the exception is reported aborts with the program and every way's
// text. A run the watchdog had to stop is skipped.
#include <cstddef>
#include <cstdint>
#include "script/compiler/tests/support/differential_runner.h"
#include "testing/fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const differential_test::GeneratedProgram program =
        differential_test::GenerateProgram(data, size);
    const differential_test::Comparison result = differential_test::CompareWays(program, 2000);
    if (!result.difference.empty())
        nbx_test::Fail(program.script + "\ncall: " + program.call + "\n--\n" + result.difference);
    return 0;
}
