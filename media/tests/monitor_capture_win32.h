// Records what the process's sound server plays, through waveIn on the
// null sink's monitor ("Monitor of Null Output"), as 44.1 kHz 16-bit stereo.
#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/types.h"

namespace media_test {

class MonitorCapture {
public:
    MonitorCapture() = default;
    ~MonitorCapture();
    MonitorCapture(const MonitorCapture&) = delete;
    MonitorCapture& operator=(const MonitorCapture&) = delete;

    // Opens the monitor and starts recording; false (with the reason in
    // Error()) when there is none.
    bool Start();
    // The first buffer arrives up to a second after the start: wait for it
    // before playing what is to be heard.
    bool WaitForFirstBuffer(u32 milliseconds);
    // What the process played before (a sound that has ended in the player
    // is still on its way through the server for a while) must not be heard
    // as part of what comes next: waits until the last `quietMilliseconds`
    // recorded are silent and forgets everything recorded until then. False
    // when the sink does not fall silent within `milliseconds`.
    bool WaitForQuiet(u32 quietMilliseconds, u32 milliseconds);
    // Stops and returns the interleaved samples recorded.
    std::vector<i16> Stop();
    const std::string& Error() const { return error; }

private:
    void Run();

    void* device = nullptr;
    std::thread thread;
    std::atomic<bool> stopping{false};
    std::atomic<int> buffersDone{0};
    std::mutex mutex;
    std::vector<i16> samples;
    std::string error;
};

// How a frame-counter ramp (left samples 1, 2, 3... modulo 2^16) was heard:
// the frames that continue it, and the non-silent frames that step back or
// repeat (stale or misplaced data). Silence and forward skips are what a
// starved device gives on a busy machine, and are not counted as faults.
// `last` is the last non-silent frame's value (0 when all was silent).
struct RampHearing {
    std::size_t continuing = 0;
    std::size_t backwards = 0;
    u16 last = 0;
};
RampHearing HearRamp(const std::vector<i16>& stereo);

}  // namespace media_test
