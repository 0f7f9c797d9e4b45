// Built into the test programs of the libraries whose tests start stock
// threads (nbx_subsystem's STOCK_THREADS): the program ends with no stock
// thread alive. An idle stock thread's state and handle are held only by
// its SThread, in the engine heap out of the leak checker's sight, and by
// the thread's own stack; the leak check at exit now and then fails to find
// a live thread in its registry and skips that stack, and a thread still
// retiring at exit has no stack left at all.
#include <gtest/gtest.h>

#include "testing/stock_threads.h"

namespace {

class NoStockThreadsAtTheEnd : public testing::Environment {
public:
    void TearDown() override { EXPECT_TRUE(nbx_test::EndAllStockThreads()); }
};

testing::Environment* const noStockThreadsAtTheEnd =
    testing::AddGlobalTestEnvironment(new NoStockThreadsAtTheEnd);

}  // namespace
