/*
 * Records from a waveIn device whose name contains "Monitor" and measures how well a counter ramp
 * came through. Start opens the device and launches a worker that cycles a ring of buffers and
 * appends each filled one to a sample list under a mutex. The two waits poll from the calling
 * thread, and Stop ends the worker, closes the device and hands the list over for HearRamp.
 */
#include "media/tests/monitor_capture_win32.h"

#include <windows.h>

#include <mmsystem.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cwchar>

namespace media_test {

namespace {

// Eight buffers of 100 ms let the worker fall up to about 800 ms behind before the device has
// nowhere to record.
constexpr int kBufferCount = 8;
constexpr DWORD kBufferBytes = 4410 * 4;  // 100 ms

UINT FindMonitorDevice() {
    const UINT count = waveInGetNumDevs();
    for (UINT id = 0; id < count; ++id) {
        WAVEINCAPSW caps{};
        if (waveInGetDevCapsW(id, &caps, sizeof(caps)) == MMSYSERR_NOERROR &&
            std::wcsstr(caps.szPname, L"Monitor") != nullptr)
            return id;
    }
    // WAVE_MAPPER doubles as "not found". Start refuses it, since opening it would record whatever
    // input is the default.
    return WAVE_MAPPER;
}

}  // namespace

MonitorCapture::~MonitorCapture() {
    (void)Stop();
}

bool MonitorCapture::Start() {
    const UINT id = FindMonitorDevice();
    if (id == WAVE_MAPPER) {
        error = "no monitor among " + std::to_string(waveInGetNumDevs()) + " waveIn devices";
        return false;
    }
    WAVEFORMATEX format{};
    format.wFormatTag = WAVE_FORMAT_PCM;
    format.nChannels = 2;
    format.nSamplesPerSec = 44100;
    format.wBitsPerSample = 16;
    format.nBlockAlign = 4;
    format.nAvgBytesPerSec = 44100 * 4;
    HWAVEIN handle = nullptr;
    const MMRESULT opened = waveInOpen(&handle, id, &format, 0, 0, CALLBACK_NULL);
    if (opened != MMSYSERR_NOERROR) {
        error = "waveInOpen answered " + std::to_string(opened);
        return false;
    }
    // Both fields must be set before the thread exists, because Run reads them at once.
    device = handle;
    stopping = false;
    thread = std::thread([this] { Run(); });
    return true;
}

void MonitorCapture::Run() {
    HWAVEIN handle = static_cast<HWAVEIN>(device);
    // The queued headers point into this memory, so both must live until the buffers are
    // unprepared at the end of Run.
    std::vector<std::vector<char>> memory(kBufferCount, std::vector<char>(kBufferBytes));
    WAVEHDR headers[kBufferCount] = {};
    for (int i = 0; i < kBufferCount; ++i) {
        headers[i].lpData = memory[i].data();
        headers[i].dwBufferLength = kBufferBytes;
        waveInPrepareHeader(handle, &headers[i], sizeof(WAVEHDR));
        waveInAddBuffer(handle, &headers[i], sizeof(WAVEHDR));
    }
    waveInStart(handle);
    int next = 0;
    while (!stopping.load()) {
        WAVEHDR& header = headers[next];
        // Buffers come back in the order they were queued, so watching the one at `next` is
        // enough.
        if ((header.dwFlags & WHDR_DONE) == 0) {
            Sleep(5);
            continue;
        }
        {
            std::lock_guard<std::mutex> lock(mutex);
            const i16* data = reinterpret_cast<const i16*>(header.lpData);
            samples.insert(samples.end(), data, data + header.dwBytesRecorded / 2);
        }
        // Counted after the samples are stored, so a caller that sees the count can rely on them.
        buffersDone.fetch_add(1);
        header.dwFlags &= ~WHDR_DONE;
        waveInAddBuffer(handle, &header, sizeof(WAVEHDR));
        next = (next + 1) % kBufferCount;
    }
    waveInStop(handle);
    // The reset hands back the buffers still queued; a queued buffer cannot be unprepared.
    waveInReset(handle);
    for (WAVEHDR& header : headers)
        waveInUnprepareHeader(handle, &header, sizeof(WAVEHDR));
}

bool MonitorCapture::WaitForFirstBuffer(u32 milliseconds) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    while (buffersDone.load() == 0) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        Sleep(5);
    }
    return true;
}

bool MonitorCapture::WaitForQuiet(u32 quietMilliseconds, u32 milliseconds) {
    // 200 ms, for example, is 8820 frames or 17640 interleaved samples.
    const std::size_t quietSamples = std::size_t{quietMilliseconds} * 44100 / 1000 * 2;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    for (;;) {
        {
            std::lock_guard<std::mutex> lock(mutex);
            // The size test comes first: without it the iterator could step before the beginning
            // of the list.
            if (samples.size() >= quietSamples &&
                std::all_of(samples.end() - static_cast<std::ptrdiff_t>(quietSamples),
                            samples.end(), [](i16 sample) { return sample == 0; })) {
                samples.clear();
                return true;
            }
        }
        if (std::chrono::steady_clock::now() > end)
            return false;
        Sleep(5);
    }
}

std::vector<i16> MonitorCapture::Stop() {
    // A second Stop, such as the destructor's, ends here.
    if (device == nullptr)
        return {};
    stopping = true;
    // Run uses the handle until it returns, so the join must precede the close.
    if (thread.joinable())
        thread.join();
    waveInClose(static_cast<HWAVEIN>(device));
    device = nullptr;
    std::lock_guard<std::mutex> lock(mutex);
    return std::move(samples);
}

RampHearing HearRamp(const std::vector<i16>& stereo) {
    RampHearing hearing;
    bool started = false;
    u16 last = 0;
    for (std::size_t i = 0; i < stereo.size(); i += 2) {
        const u16 value = static_cast<u16>(stereo[i]);
        // The ramp's own 0 at the wrap is passed over too: 65535 followed by 1 is a step of 2,
        // counted neither way.
        if (value == 0)
            continue;
        if (started) {
            // Modulo 2^16, 10 to 11 is 1 and continues; 10 to 15 is 5, an uncounted skip; 10 to 8
            // is 65534 and counts as backwards.
            const u16 step = static_cast<u16>(value - last);
            if (step == 1)
                ++hearing.continuing;
            else if (step == 0 || step >= 0x8000)
                ++hearing.backwards;
        }
        started = true;
        last = value;
    }
    hearing.last = last;
    return hearing;
}

}  // namespace media_test
