// Differential runs for tests, the fuzz target and the benchmark: one
// source assembled into a function marked for native code, run once
// interpreted and once compiled by each assembler, and everything the
// program can see compared (state word, IP, all registers, the global image
// and the stack). Also a generator of random valid instruction streams.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "jit/jit_driver.h"
#include "vm/processor/context_layout.h"
#include "vm/processor/dispatch.h"
#include "vm/tests/support/program.h"

namespace ULCZerova2JIT::Testing {

struct Outcome {
    bool ok = false;
    std::string error;
    u32 flags = 0;
    u64 ip = 0;
    std::array<u64, 256> r{};
    std::vector<u8> global;
    std::vector<u8> stack;
    bool compiled = false;  // the function got at least one entry point
    bool stopped = false;   // still running when the watchdog stopped it
};

// Random programs may never end (a return address overwritten with the
// address of an earlier call, say). A run gets its own stop word, which the
// watch raises once the time is up; the interpreter and compiled code both
// look at it on every backward transfer.
//
// One thread watches every run: a thread started per run cost more than the
// runs (under wine, where starting a thread is a round of calls to the wine
// server, 95% of the float-group table's time). Arming and disarming take
// only the watch's mutex; the thread is woken only for a deadline earlier
// than the one it sleeps until, and a run that ended before its deadline is
// simply forgotten: the thread wakes then, finds nothing due and sleeps on.
class RunWatch {
public:
    using Clock = std::chrono::steady_clock;

    static RunWatch& Instance() {
        static RunWatch watch;
        return watch;
    }

    void Arm(std::atomic<u32>* stop, Clock::time_point deadline) {
        std::lock_guard lock(mutex_);
        armed_.push_back({stop, deadline});
        if (deadline < wakeAt_) {
            wakeAt_ = deadline;
            changed_.notify_one();
        }
    }

    // After this the stop word is never written again.
    void Disarm(std::atomic<u32>* stop) {
        std::lock_guard lock(mutex_);
        std::erase_if(armed_, [stop](const Armed& a) { return a.stop == stop; });
    }

    RunWatch(const RunWatch&) = delete;
    RunWatch& operator=(const RunWatch&) = delete;

private:
    struct Armed {
        std::atomic<u32>* stop;
        Clock::time_point deadline;  // max once raised
    };

    RunWatch() : thread_([this] { Watch(); }) {}
    ~RunWatch() {
        {
            std::lock_guard lock(mutex_);
            quit_ = true;
        }
        changed_.notify_one();
        thread_.join();
    }

    void Watch() {
        std::unique_lock lock(mutex_);
        while (!quit_) {
            const Clock::time_point now = Clock::now();
            wakeAt_ = Clock::time_point::max();
            for (Armed& a : armed_) {
                if (a.deadline <= now) {
                    a.stop->store(ULCZerova2Processor::kStateStopRequest);
                    a.deadline = Clock::time_point::max();
                } else if (a.deadline < wakeAt_) {
                    wakeAt_ = a.deadline;
                }
            }
            // (A wait until the clock's end overflows inside the library.)
            if (wakeAt_ == Clock::time_point::max())
                changed_.wait(lock);
            else
                changed_.wait_until(lock, wakeAt_);
        }
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Armed> armed_;
    Clock::time_point wakeAt_ = Clock::time_point::max();  // the thread's next look
    bool quit_ = false;
    std::thread thread_;  // last: starts once the rest is made
};

// A run's stop word, watched from construction to destruction.
class Watchdog {
public:
    explicit Watchdog(std::chrono::milliseconds limit) {
        RunWatch::Instance().Arm(&stop, RunWatch::Clock::now() + limit);
    }
    ~Watchdog() { RunWatch::Instance().Disarm(&stop); }
    Watchdog(const Watchdog&) = delete;
    Watchdog& operator=(const Watchdog&) = delete;

    std::atomic<u32> stop{0};
};

// Registers preset before the run; r10 and r11 are set to the global image
// (offsets 0 and 64) unless given.
using Inputs = std::vector<std::pair<u8, u64>>;

inline constexpr u64 kGlobalBase = u64{4} << 56;

// The trap's own handler behind another address: a context with it runs
// the loop of handler calls instead of the loop with inline forms.
inline void TrapThroughTable(ULCZerova2Processor::Context* c) {
    ULCZerova2Processor::ProgramDispatchTable()[ULCZerova2::Op::kTrap](c);
}

// The source is wrapped into ".function f, 0x20" ... ".endfunction" with a
// trap after it and a 512-byte global image.
inline Outcome RunProgram(const std::string& body, JitMode mode, const Inputs& inputs,
                          u32 stack = 4096,
                          std::chrono::milliseconds limit = std::chrono::milliseconds(1000),
                          bool handlersOnly = false) {
    Outcome out;
    const std::string source = ".function f, 0x20\n" + body +
                               "\n.endfunction\nafter: .byte 0xFD\n.section global\n"
                               "data: .zero 512\n";
    ULCZerova2::Testing::Program program(source, stack, stack);
    if (!program.Ok()) {
        out.error = program.error;
        return out;
    }
    SetJitMode(mode);
    CompileModule(*program.module, 0, kFeatureSSE2, 0);
    SetJitMode(JitMode::kAuto);
    out.compiled = program.module->codeImage.nativeCodeArena != nullptr;
    ULCZerova2Processor::Context& c = program.Context();
    if (handlersOnly)
        c.dispatch[ULCZerova2::Op::kTrap] = TrapThroughTable;
    c.r[10] = kGlobalBase;
    c.r[11] = kGlobalBase + 64;
    c.r[9] = c.r[8] - 64;  // a frame inside the stack
    for (const auto& [reg, value] : inputs)
        c.r[reg] = value;
    u8* global = program.module->globalImage.data;
    for (u32 i = 0; i < program.module->globalImage.size; ++i)
        global[i] = static_cast<u8>(i * 7 + 3);
    {
        Watchdog watchdog(limit);
        c.stopWord = &watchdog.stop;
        out.flags = program.RunFrom(0);
        out.stopped = watchdog.stop.load() != 0;
        c.stopWord = nullptr;
    }
    out.ip = c.ip;
    for (int i = 0; i < 256; ++i)
        out.r[static_cast<std::size_t>(i)] = c.r[i];
    out.global.assign(global, global + program.module->globalImage.size);
    ULCZerova2::BufferObject& s = program.shell->Stack();
    out.stack.assign(s.data, s.data + s.size);
    out.ok = true;
    return out;
}

// Empty when the two outcomes agree; else what differs.
inline std::string Differences(const Outcome& a, const Outcome& b) {
    std::string text;
    char line[200];
    if (!a.ok || !b.ok)
        return "did not run: " + a.error + b.error;
    if (a.flags != b.flags) {
        std::snprintf(line, sizeof line, " flags %08X / %08X", a.flags, b.flags);
        text += line;
    }
    if (a.ip != b.ip) {
        std::snprintf(line, sizeof line, " ip %llX / %llX", static_cast<unsigned long long>(a.ip),
                      static_cast<unsigned long long>(b.ip));
        text += line;
    }
    for (int i = 0; i < 256; ++i) {
        if (a.r[static_cast<std::size_t>(i)] != b.r[static_cast<std::size_t>(i)]) {
            std::snprintf(line, sizeof line, " r%d %016llX / %016llX", i,
                          static_cast<unsigned long long>(a.r[static_cast<std::size_t>(i)]),
                          static_cast<unsigned long long>(b.r[static_cast<std::size_t>(i)]));
            text += line;
        }
    }
    if (a.global != b.global)
        text += " global memory";
    if (a.stack != b.stack)
        text += " stack memory";
    return text;
}

// A form run after an interpreted run that ended. The watch may stop it only
// because its thread waited past the limit for a processor of a busy
// machine; such a run is repeated with time enough for any load, so that a
// form still stopped then is one that does not end.
inline Outcome RunToTheEnd(const std::string& body, JitMode mode, const Inputs& inputs,
                           bool handlersOnly = false) {
    constexpr std::chrono::milliseconds kFirst(1000);
    Outcome out = RunProgram(body, mode, inputs, 4096, kFirst, handlersOnly);
    if (out.ok && out.stopped)
        out = RunProgram(body, mode, inputs, 4096, std::chrono::milliseconds(30000), handlersOnly);
    return out;
}

// Interpreted against both assemblers and, with `handlerLoop`, against the
// interpreter's loop of handler calls; empty when all agree. (The extended
// groups' tables leave the handler loop out, which keeps them inside the
// tests' time: the inline loop runs the other groups through their
// handlers, and the inline-loop tests compare its double and packed
// groups with the handlers on every sub-code.)
inline std::string CompareForms(const std::string& body, const Inputs& inputs,
                                bool mustCompile = true, bool handlerLoop = true) {
    const Outcome interpreted = RunProgram(body, JitMode::kOff, inputs);
    if (interpreted.stopped)
        return "";  // a program that never ends has no final state to compare
    std::string result;
    if (handlerLoop) {
        const Outcome handlers = RunToTheEnd(body, JitMode::kOff, inputs, true);
        const std::string d = handlers.stopped ? "" : Differences(interpreted, handlers);
        if (!d.empty())
            result += " [handlers]" + d;
    }
    for (JitMode mode : {JitMode::kGeneric, JitMode::kSSE2}) {
        const Outcome compiled = RunToTheEnd(body, mode, inputs);
        const std::string d = Differences(interpreted, compiled);
        const char* name = mode == JitMode::kGeneric ? "generic" : "sse2";
        if (!d.empty())
            result += std::string(" [") + name + "]" + d;
        if (mustCompile && !compiled.compiled)
            result += std::string(" [") + name + "] not compiled";
    }
    return result;
}

// ---- random programs ----

// Registers the generator writes: the loop counter r15, its copy r13 and
// the bases r10, r11, sp and bp stay out of it (the bases only move by a
// few words).
inline int RandomDestination(std::mt19937_64& g) {
    static constexpr int kRegs[] = {0, 1, 2, 3, 4, 5, 6, 7, 12, 14};
    return kRegs[g() % 10];
}

inline int RandomSource(std::mt19937_64& g) {
    if (g() % 8 == 0)
        return 240 + static_cast<int>(g() % 11);
    return static_cast<int>(g() % 16);
}

inline u64 RandomValue(std::mt19937_64& g) {
    static constexpr u64 kSpecial[] = {0,
                                       1,
                                       ~u64{0},
                                       u64{1} << 63,
                                       0x7FFFFFFFFFFFFFFFull,
                                       0x100000000ull,
                                       0xFFFFFFFFull,
                                       0x3FF8000000000000ull,   // 1.5
                                       0xC004000000000000ull,   // -2.5
                                       0x7FF8000000000001ull,   // NaN
                                       0x7FF0000000000000ull,   // infinity
                                       0x43E0000000000000ull,   // 2^63
                                       0x4004000000000000ull};  // 2.5
    switch (g() % 4) {
        case 0:
            return kSpecial[g() % (sizeof kSpecial / sizeof kSpecial[0])];
        case 1:
            return g() % 64;
        default:
            return g();
    }
}

// One instruction as .byte text.
inline std::string Bytes(const std::vector<u8>& b) {
    std::string s = ".byte ";
    for (std::size_t i = 0; i < b.size(); ++i) {
        if (i)
            s += ',';
        s += std::to_string(b[i]);
    }
    return s + "\n";
}

inline void Put32(std::vector<u8>& b, u32 v) {
    for (int i = 0; i < 4; ++i)
        b.push_back(static_cast<u8>(v >> (8 * i)));
}

// Two instructions doing one operation on registers n, n + 1 (and m,
// m + 1): what SSE2 code fuses into one 128-bit operation.
inline std::vector<u8> RandomPair(std::mt19937_64& g) {
    const u8 n = static_cast<u8>(2 * (g() % 4));  // r0 .. r7
    const u8 m = static_cast<u8>(g() % 8 == 0 ? 240 + 2 * (g() % 5) : 2 * (g() % 8));
    const u8 count = static_cast<u8>(RandomSource(g));
    const u8 base = static_cast<u8>(10 + g() % 2);
    std::vector<u8> first, second;
    switch (g() % 8) {
        case 0: {  // two-register operations
            static constexpr u8 kOps[] = {0x90, 0xA0, 0xA1, 0xA2, 0xA5, 0xA6, 0xA7, 0xB0,
                                          0xB1, 0xB2, 0xB3, 0xC0, 0xC1, 0xC2, 0xC5, 0xC6,
                                          0xC8, 0xC9, 0xCA, 0xCB, 0xCC, 0xCD};
            const u8 op = kOps[g() % sizeof kOps];
            first = {op, n, m};
            second = {op, static_cast<u8>(n + 1), static_cast<u8>(m + 1)};
            break;
        }
        case 1: {  // shifts by an immediate, masked move, add / multiply by a value
            const u8 op = static_cast<u8>(0x94 + g() % 6);
            const u8 third = op == 0x97 ? static_cast<u8>(2 * (g() % 8))
                                        : static_cast<u8>(g() % 3 == 0 ? g() : g() % 64);
            first = {op, n, m, third};
            second = {op, static_cast<u8>(n + 1), static_cast<u8>(m + 1),
                      static_cast<u8>(op == 0x97 ? third + 1 : third)};
            if (op >= 0x98) {
                const u32 value = static_cast<u32>(RandomValue(g));
                first.resize(3);
                second.resize(3);
                Put32(first, value);
                Put32(second, value);
            }
            break;
        }
        case 2: {  // shifts by one count register (maybe the first destination)
            const u8 op = static_cast<u8>(0xA8 + g() % 3);
            const u8 c = g() % 4 == 0 ? n : count;
            first = {op, n, c};
            second = {op, static_cast<u8>(n + 1), c};
            break;
        }
        case 3:
        case 4: {  // 64-bit loads and stores at disp, disp + 8; uint32 and zero
            const u8 op = static_cast<u8>(g() % 2 ? 0x81 : 0x85);
            const i32 disp = static_cast<i32>(g() % 520) - 24;
            const bool zero = op == 0x81 && g() % 3 == 0;
            first = {op, static_cast<u8>((zero ? 5 : 0) | base << 3), n};
            Put32(first, static_cast<u32>(disp));
            if (zero) {
                second = {0x90, static_cast<u8>(n + 1), 240};
            } else {
                second = {op, static_cast<u8>(base << 3), static_cast<u8>(n + 1)};
                Put32(second, static_cast<u32>(disp + 8));
            }
            break;
        }
        case 5: {  // packed integer operations
            static constexpr u8 kSubs[] = {0x00, 0x02, 0x04, 0x06, 0x11, 0x15, 0x20, 0x21,
                                           0x29, 0x30, 0x40, 0x4A, 0x51, 0x5A, 0x62, 0x69,
                                           0x80, 0x81, 0x82, 0x83, 0x90, 0xA0};
            const u8 sub = kSubs[g() % sizeof kSubs];
            const bool shift = sub >= 0x20 && sub <= 0x37;
            const u8 c = g() % 4 == 0 ? n : count;
            first = {0xE2, sub, n, shift ? c : m};
            second = {0xE2, sub, static_cast<u8>(n + 1), shift ? c : static_cast<u8>(m + 1)};
            break;
        }
        case 6: {
            static constexpr u8 kSubs[] = {0x00, 0x01, 0x08, 0x09, 0x10, 0x11, 0x20};
            const u8 sub = kSubs[g() % sizeof kSubs];
            const u8 immediate = static_cast<u8>(g());
            first = {0xE3, sub, n, m, immediate};
            second = {0xE3, sub, static_cast<u8>(n + 1), static_cast<u8>(m + 1), immediate};
            break;
        }
        default: {  // a load into its own base (a copy in r12): not one operation
            const u32 disp = static_cast<u32>(g() % 64);
            first = {0x90, 12, base, 0x81, 12 << 3, 12};
            Put32(first, disp);
            second = {0x81, 12 << 3, 13};
            Put32(second, disp + 8);
            break;
        }
    }
    first.insert(first.end(), second.begin(), second.end());
    return first;
}

// An instruction SSE2 code keeps on its register cache, on r0-r7: double
// operations and moves, the inline extended-group forms (float vectors and
// pair masks at even registers, scalars anywhere), fused pairs. Runs of
// them keep pairs, vectors and singles of the same registers cached across
// instructions and change their shape.
inline std::vector<u8> RandomCachedInstruction(std::mt19937_64& g) {
    const auto r = [&] { return static_cast<u8>(g() % 8); };
    const auto even = [&] { return static_cast<u8>(2 * (g() % 4)); };
    switch (g() % 7) {
        case 0: {
            static constexpr u8 kOps[] = {0x90, 0xB0, 0xB1, 0xB2, 0xB3, 0xC8, 0xCA, 0xCC, 0xCD};
            return {kOps[g() % sizeof kOps], r(), r()};
        }
        case 1:
            return {0x9E, r()};
        case 2: {  // single-float vectors (a few at odd registers)
            static constexpr u8 kSubs[] = {0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x17, 0x18,
                                           0x19, 0x20, 0x24, 0x25, 0x28, 0x29, 0x2B, 0x30,
                                           0x31, 0x32, 0x33, 0x34, 0x35, 0x36, 0x37};
            const bool odd = g() % 8 == 0;
            return {0xE4, kSubs[g() % sizeof kSubs],
                    static_cast<u8>(odd ? 1 + 2 * (g() % 3) : even()),
                    odd ? static_cast<u8>(g() % 7) : even()};
        }
        case 3: {  // scalar floats, double functions
            static constexpr u8 kScalar[] = {0x00, 0x01, 0x02, 0x03, 0x04,
                                             0x05, 0x06, 0x07, 0x08, 0x09};
            static constexpr u8 kDouble[] = {0x00, 0x03, 0x0A};
            if (g() % 2)
                return {0xE4, kScalar[g() % sizeof kScalar], r(), r()};
            return {0xE1, kDouble[g() % sizeof kDouble], r(), r()};
        }
        case 4:
            return {0xE5, static_cast<u8>(g() % 2), even(), even(), static_cast<u8>(g())};
        case 5: {
            static constexpr u8 kSubs[] = {0x02, 0x06, 0x15, 0x21, 0x4A, 0x80, 0x90, 0xA1};
            return {0xE2, kSubs[g() % sizeof kSubs], r(), r()};
        }
        default:
            return RandomPair(g);
    }
}

// A random straight-line instruction.
inline std::vector<u8> RandomInstruction(std::mt19937_64& g) {
    std::vector<u8> b;
    const auto d = [&] { return static_cast<u8>(RandomDestination(g)); };
    const auto s = [&] { return static_cast<u8>(RandomSource(g)); };
    switch (g() % 15) {
        case 0: {  // general load or store through r10 / r11
            const u8 op = static_cast<u8>(0x80 + g() % 8);
            const bool indexed = (op & 2) != 0;
            const u8 base = static_cast<u8>(10 + g() % 2);
            const u8 scale = static_cast<u8>(g() % 4);
            b = {op, static_cast<u8>((g() % 8) | base << 3 | (scale >> 1) << 7)};
            if (indexed)
                b.push_back(static_cast<u8>((g() % 2 ? 12 : 14) | (scale & 1) << 7));
            b.push_back(op >= 0x84 ? s() : d());
            if (op & 1)
                Put32(b, static_cast<u32>(static_cast<i32>(g() % 480) - 32));
            return b;
        }
        case 1: {  // frame forms
            const u8 op = static_cast<u8>(0x88 + g() % 4);
            b = {op, static_cast<u8>((g() % 8) | (g() % 4) << 5)};
            if (op & 1)
                b.push_back(static_cast<u8>(g() % 2 ? 12 : 14));
            b.push_back(op >= 0x8A ? s() : d());
            Put32(b, static_cast<u32>(static_cast<i32>(g() % 96) - 48));
            return b;
        }
        case 2: {  // shifts and immediates
            const u8 op = static_cast<u8>(0x94 + g() % 3);
            return {op, d(), s(), static_cast<u8>(g() % 3 == 0 ? g() : g() % 64)};
        }
        case 3: {
            b = {static_cast<u8>(0x98 + g() % 2), d(), s()};
            Put32(b, static_cast<u32>(RandomValue(g)));
            return b;
        }
        case 4: {
            b = {0x9B, d()};
            const u64 v = RandomValue(g);
            for (int i = 0; i < 8; ++i)
                b.push_back(static_cast<u8>(v >> (8 * i)));
            return b;
        }
        case 5:
            return {static_cast<u8>(0x9C + g() % 3), d()};
        case 6: {  // two-register operations, divisions included
            static constexpr u8 kOps[] = {0x90, 0x92, 0x93, 0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5,
                                          0xA6, 0xA7, 0xA8, 0xA9, 0xAA, 0xAB, 0xAC, 0xAD, 0xB0,
                                          0xB1, 0xB2, 0xB3, 0xB8, 0xB9, 0xBA, 0xBB, 0xBC, 0xBD};
            return {kOps[g() % sizeof kOps], d(), s()};
        }
        case 7:
            return {static_cast<u8>(0xC0 + g() % 14), d(), s()};
        case 8:
            return {0x97, d(), s(), s()};
        case 9: {  // stack: push, pop, add.sp
            switch (g() % 3) {
                case 0:
                    return {static_cast<u8>(0xDC + g() % 2), d()};
                case 1:
                    return {static_cast<u8>(0xDE + g() % 2), static_cast<u8>(g() % 4),
                            static_cast<u8>(1 + g() % 3)};
                default:
                    b = {0x9A};
                    Put32(b, static_cast<u32>(static_cast<i32>(g() % 5) * 8 - 16 +
                                              (g() % 8 == 0 ? 4 : 0)));
                    return b;
            }
        }
        case 10: {  // extended groups on r0-r7 (pairs stay inside)
            const u8 op = static_cast<u8>(0xE1 + g() % 5);
            b = {op, static_cast<u8>(g() % 4 == 0 ? g() : g() % 64), static_cast<u8>(g() % 7),
                 static_cast<u8>(g() % 7)};
            if (op == 0xE3 || op == 0xE5)
                b.push_back(static_cast<u8>(g()));
            return b;
        }
        case 11: {  // a base moved: cached translations of it go stale
            const u8 base = static_cast<u8>(10 + g() % 2);
            b = {0x98, base, base};
            Put32(b, static_cast<u32>(static_cast<i32>(g() % 5) * 8 - 16));
            return b;
        }
        case 12:
            return RandomPair(g);
        case 13:  // a run on the XMM register cache
            for (int i = 2 + static_cast<int>(g() % 4); i > 0; --i) {
                const std::vector<u8> one = RandomCachedInstruction(g);
                b.insert(b.end(), one.begin(), one.end());
            }
            return b;
        default:
            return {0xFE};
    }
}

// A random instruction of those that work on the held registers: frame
// accesses (floats and out-of-range displacements among them, which work
// on the context), moves, immediates, the add-like operations, shifts by
// an immediate, sign extensions and compares.
inline std::vector<u8> RandomHeldInstruction(std::mt19937_64& g) {
    std::vector<u8> b;
    const auto d = [&] { return static_cast<u8>(RandomDestination(g)); };
    const auto s = [&] { return static_cast<u8>(RandomSource(g)); };
    switch (g() % 7) {
        case 0: {
            const u8 op = static_cast<u8>(g() % 2 ? 0x88 : 0x8A);
            b = {op, static_cast<u8>(g() % 8), op == 0x88 ? d() : s()};
            Put32(b,
                  static_cast<u32>(static_cast<i32>(g() % 96) - 48 + (g() % 16 == 0 ? 4096 : 0)));
            return b;
        }
        case 1:
            return {0x90, d(), s()};
        case 2: {
            b = {static_cast<u8>(0x98 + g() % 2), d(), s()};
            Put32(b, static_cast<u32>(RandomValue(g)));
            return b;
        }
        case 3: {
            static constexpr u8 kOps[] = {0xA0, 0xA1, 0xA2, 0xA5, 0xA6, 0xA7, 0xAB, 0xAC, 0xAD};
            return {kOps[g() % sizeof kOps], d(), s()};
        }
        case 4:
            return {static_cast<u8>(0x94 + g() % 3), d(), s(), static_cast<u8>(g() % 70)};
        case 5:
            return {static_cast<u8>(0xC0 + g() % 8), d(), s()};
        default:
            return {static_cast<u8>(0x9C + g() % 2), d()};
    }
}

// A random program: straight-line runs with forward branches and calls of
// a random subroutine after the loop, inside a loop counted down in r15
// (copied to r13 for the test). Random pushes and pops in the subroutine
// make some of its returns land elsewhere, or leave the code segment.
inline std::string RandomProgram(std::mt19937_64& g, int instructions) {
    std::string text = "loop:\n";
    int pendingLabel = 0;
    bool calls = false;
    // A third of the loops work on the held registers alone: their
    // registers stay in machine registers across the loop.
    if (g() % 3 == 0) {
        for (int i = 0; i < instructions; ++i) {
            if (g() % 6 == 0) {
                ++pendingLabel;
                text += std::string(g() % 2 ? "cjump" : "cnjump") + " r" +
                        std::to_string(RandomSource(g) % 8) + ",skip" +
                        std::to_string(pendingLabel) + "\n";
                text += Bytes(RandomHeldInstruction(g));
                text += "skip" + std::to_string(pendingLabel) + ":\n";
                continue;
            }
            text += Bytes(RandomHeldInstruction(g));
        }
        return text +
               "add r15,r15,-1\nmove r13,r15\ncmp.gt r13,#zero\ncjump r13,loop\n"
               "store.64 [r10+0],r13\n";
    }
    for (int i = 0; i < instructions; ++i) {
        if (g() % 10 == 0) {
            text += "call sub\n";
            calls = true;
            continue;
        }
        if (g() % 8 == 0) {
            ++pendingLabel;
            text += std::string(g() % 2 ? "cjump" : "cnjump") + " r" +
                    std::to_string(RandomSource(g) % 8) + ",skip" + std::to_string(pendingLabel) +
                    "\n";
            text += Bytes(RandomInstruction(g));
            text += "skip" + std::to_string(pendingLabel) + ":\n";
            continue;
        }
        text += Bytes(RandomInstruction(g));
    }
    text +=
        "add r15,r15,-1\n"
        "move r13,r15\n"
        "cmp.gt r13,#zero\n"
        "cjump r13,loop\n";
    if (calls) {
        text += "jump end\nsub:\n";
        for (int i = 1 + static_cast<int>(g() % 4); i > 0; --i)
            text += Bytes(RandomInstruction(g));
        text += "ret\nend: nop\n";
    }
    return text;
}

inline Inputs RandomInputs(std::mt19937_64& g) {
    Inputs in;
    for (u8 r : {0, 1, 2, 3, 4, 5, 6, 7, 12, 14})
        in.emplace_back(r, RandomValue(g));
    in.emplace_back(15, 3);
    return in;
}

}  // namespace ULCZerova2JIT::Testing
