// The interpreter's resolved form against its token reader: the input is a
// script text (the first byte 0) or the bytes of a generated expression
// program; both forms run it in fresh machines under one step budget (a
// generated program also without one), and any difference in the
// exception, its position, the steps taken or a global's text aborts with
// the program and both reports.
#include <cstddef>
#include <cstdint>
#include <string>

#include "script/tests/support/resolved_form_runner.h"
#include "testing/fuzz_check.h"

// Scripts can build reference cycles, which reference counting leaves
// behind by design; leaks are not what this target looks for.
extern "C" const char* __lsan_default_options() {
    return "detect_leaks=0";
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0)
        return 0;
    const std::string program = data[0] == 0
                                    ? std::string(reinterpret_cast<const char*>(data + 1), size - 1)
                                    : script_test::ExpressionProgram(data + 1, size - 1).Generate();
    const std::u16string text = script_test::Utf16Text(program);
    std::string difference = script_test::CompareForms(text);
    // Generated programs end without a budget too (their loops are
    // bounded), where short statements of numbers run without guards.
    if (difference.empty() && data[0] != 0)
        difference = script_test::CompareForms(text, 0);
    if (!difference.empty())
        nbx_test::Fail(program + "\n--\n" + difference);
    return 0;
}
