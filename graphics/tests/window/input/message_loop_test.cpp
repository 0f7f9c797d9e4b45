// The message loop's order of message classes, its endings and its
// self-sent frame ticks, against a scripted queue and a fake clock.
#include <gtest/gtest.h>

#include <deque>
#include <map>
#include <string>
#include <vector>

#include "graphics/window/input/message_loop.h"

namespace message_loop_test {
namespace {

using namespace ZerovaGL;

constexpr u32 kMouseMove = 0x200;
constexpr u32 kTimer = 0x113;
constexpr u32 kPaint = 0x0F;
constexpr u32 kQuit = 0x12;
constexpr u32 kUser = 0x400;

class ScriptedHost : public MessageLoopHost {
public:
    bool TakeMessage(u32 first, u32 last, u32* message) override {
        Arrive();
        for (auto it = queue.begin(); it != queue.end(); ++it) {
            if ((first == 0 && last == 0) || (*it >= first && *it <= last)) {
                *message = taken = *it;
                queue.erase(it);
                return true;
            }
        }
        return false;
    }
    void DispatchTaken() override {
        log.push_back(Name(taken));
        const auto cost = costs.find(taken);
        now += cost == costs.end() ? 0 : cost->second;
    }
    bool CanSendTick() override { return windowExists; }
    void SendTick() override {
        log.push_back("tick");
        tickTimes.push_back(now);
    }
    void FlushPaint() override { log.push_back("flush"); }
    bool WaitForInput(u32 milliseconds) override {
        ++waits;
        now += milliseconds;
        Arrive();
        // An idle queue ends the run (as the quit event would).
        return quitSet || (queue.empty() && arrivals.empty());
    }
    // Messages posted at a time: queued once the clock has reached it.
    void Arrive() {
        while (!arrivals.empty() && arrivals.front().first <= now) {
            queue.push_back(arrivals.front().second);
            arrivals.pop_front();
        }
    }
    double Now() override { return now; }

    static std::string Name(u32 message) {
        switch (message) {
            case kMouseMove:
                return "move";
            case kTimer:
                return "timer";
            case kPaint:
                return "paint";
            case kQuit:
                return "quit";
            default:
                return "user";
        }
    }

    std::deque<u32> queue;
    std::deque<std::pair<double, u32>> arrivals;
    std::map<u32, double> costs;  // milliseconds a dispatch takes
    std::vector<std::string> log;
    std::vector<double> tickTimes;
    double now = 0;
    int waits = 0;
    bool quitSet = false;
    bool windowExists = true;
    u32 taken = 0;
};

TEST(MessageLoop, TakesAtMost32MouseMessagesBeforeTheTimerAndPaintClasses) {
    ScriptedHost host;
    host.queue.assign(100, kMouseMove);
    host.queue.push_back(kTimer);
    host.queue.push_back(kPaint);
    EXPECT_EQ(RunMessageLoop(host), 0);
    std::vector<std::string> expected(32, "move");
    expected.push_back("timer");
    // A short frame: the paint is flushed and the pass ends at once.
    expected.push_back("flush");
    expected.push_back("paint");
    // The class of all messages takes the next 64 moves, the next pass
    // the last four.
    expected.insert(expected.end(), 68, "move");
    EXPECT_EQ(host.log, expected);
    EXPECT_EQ(host.waits, 3);
}

TEST(MessageLoop, QuitMessageEndsWith18AndLeavesTheRestQueued) {
    ScriptedHost host;
    host.queue = {kUser, kUser, kQuit, kUser, kMouseMove};
    // The mouse move is taken first (its class comes first), then the
    // others in order up to the quit message.
    EXPECT_EQ(RunMessageLoop(host), 18);
    EXPECT_EQ(host.log, (std::vector<std::string>{"move", "user", "user", "quit"}));
    EXPECT_EQ(host.queue, (std::deque<u32>{kUser}));
}

TEST(MessageLoop, QuitEventEndsWithZero) {
    ScriptedHost host;
    host.quitSet = true;
    EXPECT_EQ(RunMessageLoop(host), 0);
    EXPECT_TRUE(host.log.empty());
    EXPECT_EQ(host.waits, 1);
}

// After a paint of the given length, user messages of 1 ms each flow; the
// first self-sent tick comes after the first one that ends past the
// interval in force.
double FirstTickAfterPaint(double paintMs) {
    ScriptedHost host;
    host.queue.push_back(kPaint);
    host.queue.insert(host.queue.end(), 60, kUser);
    host.costs = {{kPaint, paintMs}, {kUser, 1}};
    RunMessageLoop(host);
    return host.tickTimes.empty() ? -1 : host.tickTimes.front();
}

TEST(MessageLoop, SlowFramesHalveTheTickRate) {
    // 20 ms: slow, so more than 33.333 ms must pass: the message ending at 34.
    EXPECT_EQ(FirstTickAfterPaint(20), 34);
    // 15 ms counts as short: more than 16.667 ms suffice.
    EXPECT_EQ(FirstTickAfterPaint(15), 17);
}

TEST(MessageLoop, ASelfTickFlushesThePaintAndResumesWithTheLastClass) {
    ScriptedHost host;
    host.queue = {kUser, kUser, kUser};
    host.costs = {{kUser, 10}};
    RunMessageLoop(host);
    // The second message ends at 20 ms: tick, flush, then on with the rest.
    EXPECT_EQ(host.log, (std::vector<std::string>{"user", "user", "tick", "flush", "user"}));
}

TEST(MessageLoop, NoTickWithoutAWindowAndTimerTicksRestartTheFrame) {
    ScriptedHost gone;
    gone.windowExists = false;
    gone.queue = {kUser, kUser, kUser};
    gone.costs = {{kUser, 20}};
    RunMessageLoop(gone);
    EXPECT_TRUE(gone.tickTimes.empty());

    // A Win32 timer tick at 10 ms restarts the frame: the messages after it
    // bring a tick of the loop's own only at 32 ms, not at 20.
    ScriptedHost host;
    host.queue = {kUser};
    host.arrivals = {{10, kTimer}, {14, kUser}, {14, kUser}, {14, kUser}};
    host.costs = {{kUser, 6}};
    RunMessageLoop(host);
    ASSERT_FALSE(host.tickTimes.empty());
    EXPECT_EQ(host.tickTimes.front(), 32);
}

}  // namespace
}  // namespace message_loop_test
