// The message loop's order of message classes and its self-sent ticks.
#include "graphics/window/input/message_loop.h"

namespace ZerovaGL {

// Drains the host's queue in passes, class by class, dispatches what it takes, and sends a tick
// itself when the last one is too old. Paint work is timed against kShortFrame, and that result
// decides how soon the next self-sent tick is due and whether a timer message ends the pass.
i32 RunMessageLoop(MessageLoopHost& host) {
    double frameStart = host.Now();  // the last frame tick
    double workStart = frameStart;   // the last dispatch or flush
    bool lastFrameShort = true;
    u32 startClass = 0;
    for (;;) {
        u32 resume = 0;
        bool passEnded = false;
        for (u32 c = startClass; c < 4 && !passEnded; ++c) {
            if (c != startClass)
                resume = c;
            const MessageClass& range = kMessageLoopClasses[c];
            u32 taken = 0;
            u32 message = 0;
            while (taken < range.cap && host.TakeMessage(range.first, range.last, &message)) {
                ++taken;
                workStart = host.Now();
                host.DispatchTaken();
                // The quit message is still dispatched before the loop returns its number.
                if (message == kLoopMessageQuit)
                    return kLoopMessageQuit;
                if (message == kLoopMessageTimer) {
                    frameStart = host.Now();
                    // Only while frames are short does a timer message flush the paint and end the
                    // pass; after a slow frame the queue is drained further first.
                    if (lastFrameShort) {
                        workStart = host.Now();
                        host.FlushPaint();
                        lastFrameShort = host.Now() - workStart <= kShortFrame;
                        passEnded = true;
                        break;
                    }
                } else if (message == kLoopMessagePaint) {
                    lastFrameShort = host.Now() - workStart <= kShortFrame;
                }
                const double sinceFrame = host.Now() - frameStart;
                // At 20 ms since the last tick, a new one goes out if the last frame took at most
                // 15 ms; otherwise it waits until more than 33.333 ms have passed.
                if (sinceFrame > kFrameInterval &&
                    (sinceFrame > kSlowFrameInterval || lastFrameShort) && host.CanSendTick()) {
                    host.SendTick();
                    workStart = host.Now();
                    host.FlushPaint();
                    lastFrameShort = host.Now() - workStart <= kShortFrame;
                    resume = 3;
                    frameStart = host.Now();
                }
            }
        }
        // A pass cut short by a timer frame resumes where it stopped.
        startClass = passEnded ? resume : 0;
        if (host.WaitForInput(kLoopWaitMilliseconds))
            return 0;
    }
}

}  // namespace ZerovaGL
