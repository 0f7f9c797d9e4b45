// Built into every test program: when NBX_DELIBERATE_CRASH names a test
// ("Suite.Case"), the program writes through a null pointer as that test
// starts. It is how scripts/test checks, on each run, that a test process
// which crashes fails the run with the test's name instead of passing as
// the tests it never reached; unset, it does nothing.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

class DeliberateCrash : public testing::EmptyTestEventListener {
public:
    void OnTestStart(const testing::TestInfo& test) override {
        const char* wanted = std::getenv("NBX_DELIBERATE_CRASH");
        if (!wanted || std::string(test.test_suite_name()) + "." + test.name() != wanted)
            return;
        // Read at run time, so that the compiler cannot see the null.
        static volatile std::uintptr_t nowhere = 0;
        *reinterpret_cast<volatile int*>(nowhere) = 1;
    }
};

const bool deliberateCrashInstalled = [] {
    testing::UnitTest::GetInstance()->listeners().Append(new DeliberateCrash);
    return true;
}();

}  // namespace
