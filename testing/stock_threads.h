// The runtime's thread stock as the tests see it. Each stock thread's
// SThread lives in the engine heap, which the leak checker never scans, so
// a program that exits while a stock thread retires, or whose exit's leak
// check misses a live idle thread, sees that thread's state and handle
// reported as leaked. Test programs whose tests start stock threads end
// them all after their last test (testing/gtest/).
#pragma once

#include "base/types.h"

namespace nbx_test {

// True when every stock thread is idle: none runs a job, is on its way back
// to the idle list or retires.
bool StockIsQuiet();

// Stock threads parked in the idle list.
u32 IdleStockThreads();

// Waits for the quiet stock, ends every idle stock thread and waits until no
// stock thread is left. False when the stock is not quiet, or a thread has
// not gone, within 30 s.
bool EndAllStockThreads();

}  // namespace nbx_test
