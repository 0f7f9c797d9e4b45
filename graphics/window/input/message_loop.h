// The order in which a window's message loop drains its thread's queue, and
// its frame pacing, apart from the system: per pass at most 32 mouse
// messages, then one timer message, then one paint message, then at most
// 64 others; a self-sent timer tick whenever messages flow and the last
// frame tick is old enough (16.667 ms, or 33.333 ms while frames are slow);
// a wait of 1 ms for input or the quit event between passes.
#pragma once

#include "base/types.h"

namespace ZerovaGL {

// One class of messages of a pass: the range [first, last] (0, 0: all) and
// the most messages taken from it per pass.
struct MessageClass {
    u32 first;
    u32 last;
    u32 cap;
};
inline constexpr MessageClass kMessageLoopClasses[4] = {
    {0x200, 0x20D, 32},  // mouse
    {0x113, 0x113, 1},   // timer
    {0x0F, 0x0F, 1},     // paint
    {0, 0, 64},          // everything
};

inline constexpr u32 kLoopMessageQuit = 0x12;
inline constexpr u32 kLoopMessageTimer = 0x113;
inline constexpr u32 kLoopMessagePaint = 0x0F;

inline constexpr double kFrameInterval = 16.667;
inline constexpr double kSlowFrameInterval = 33.333;
inline constexpr double kShortFrame = 15.0;
inline constexpr u32 kLoopWaitMilliseconds = 1;

// What the loop needs of its thread and window.
class MessageLoopHost {
public:
    // Removes the next message of the range from the thread's queue; false
    // when there is none. `message` receives its number.
    virtual bool TakeMessage(u32 first, u32 last, u32* message) = 0;
    // Translates and dispatches the message taken last.
    virtual void DispatchTaken() = 0;
    // True while the window exists, so a tick can be sent to it.
    virtual bool CanSendTick() = 0;
    // Delivers a timer tick to the window at once.
    virtual void SendTick() = 0;
    // Flushes the pending paint (UpdateWindow without a record).
    virtual void FlushPaint() = 0;
    // Waits up to the time-out for input or the quit event; true when the
    // quit event is set.
    virtual bool WaitForInput(u32 milliseconds) = 0;
    // A monotonic clock in milliseconds.
    virtual double Now() = 0;

protected:
    ~MessageLoopHost() = default;
};

// Runs until the quit message (18) or the quit event (0).
i32 RunMessageLoop(MessageLoopHost& host);

}  // namespace ZerovaGL
