// The execution context of one script thread, laid out field by field: the
// interpreter, compiled code and every native address it by these offsets,
// so the layout is fixed here with static_asserts. Natives and the JIT
// include only this header.
//
// x86-64 form: every pointer field is 8 bytes, a segment descriptor is 32
// bytes (so that an entry is found with one shift), and the context starts
// on a 16-byte boundary, which makes every even register pair 16-byte
// aligned.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstring>

#include "base/types.h"

namespace Pellion {
class PLContext;
}

namespace ULCZerova2Processor {
struct Context;
struct DispatchSlot;
}  // namespace ULCZerova2Processor

namespace ULCZerova2 {

class VirtualMachine;
class ThreadObject;

// The record through which a script address becomes host memory: the
// segment's handle, the script-side offset of its first byte, its length and
// its first byte in host memory. An access of n bytes at offset o is valid
// when o - base, read as a signed 32-bit number, is not negative and
// (o - base) + n does not exceed length.
struct MemoryBlockInfo {
    u32 handle;
    u32 base;
    u32 length;
    u32 reserved0;
    unsigned char* host;
    u64 reserved1;
};
static_assert(sizeof(MemoryBlockInfo) == 32, "a segment descriptor is 32 bytes");
static_assert(offsetof(MemoryBlockInfo, handle) == 0);
static_assert(offsetof(MemoryBlockInfo, base) == 4);
static_assert(offsetof(MemoryBlockInfo, length) == 8);
static_assert(offsetof(MemoryBlockInfo, host) == 16);

// True when n bytes at offset lie inside the block.
inline bool BlockHolds(const MemoryBlockInfo& block, u32 offset, u32 n) {
    const u32 relative = offset - block.base;
    return static_cast<i32>(relative) >= 0 && u64{relative} + n <= block.length;
}

// A native: the calling context and the argument slots (slot 0 at SP).
// Returns null on success or a UTF-16 message raised as a script exception.
using NativeFunction = const char16_t* (*)(ULCZerova2Processor::Context* context, const u64* args);

// A native is not told how many slots the script pushed, so it may read
// this many through `args` whatever SP is: the caller hands it a zero-padded
// copy when fewer lie inside the stack window (or SP is not 8-aligned).
// Slots past these a native maps through the context, segment-checked.
constexpr u32 kNativeArgumentSlots = 32;

}  // namespace ULCZerova2

namespace ULCZerova2Processor {

using ULCZerova2::kNativeArgumentSlots;
using ULCZerova2::MemoryBlockInfo;

// Handler of one opcode, entered with IP at the instruction.
using Handler = void (*)(Context* context);
// Memory access of one operand type at (offset, segment handle).
using ReadRoutine = u64 (*)(Context* context, u32 offset, u32 handle);
using WriteRoutine = void (*)(Context* context, u32 offset, u32 handle, u64 value);
// Fills `out` with the descriptor of `handle`; non-zero on success.
using LookupRoutine = int (*)(Context* context, MemoryBlockInfo* out, u32 offset, u32 handle);

// Bits of the state word.
enum : u32 {
    kStateStackExtension = 0x1,
    kStateFarJump = 0x2,
    kStateObjectMode = 0x4,
    kStateSystemCall = 0x8,
    kStateReadFault = 0x100,
    kStateWriteFault = 0x200,
    kStateStackOverflow = 0x400,
    kStateIllegalInstruction = 0x800,
    kStateDivideByZero = 0x1000,
    kStateMisalignedStack = 0x2000,
    kStateMessage = 0x10000,
    kStateStopRequest = 0x10000000,
    kStateRunModeChange = 0x20000000,
    kStateTrap = 0x40000000,
    // Bits the shell serves itself rather than raising.
    kStateServiceMask = 0xF000000F,
};

// Run modes.
enum : u32 {
    kRunFinished = 0,
    kRunRunning = 1,
    kRunSuspended = 2,
    kRunSleeping = 3,
};

// Registers with a role.
enum : u32 {
    kRegAcc = 0,
    kRegSp = 8,
    kRegBp = 9,
    kRegTp = 10,
    kRegXp = 13,
    kRegYp = 14,
    kRegZp = 15,
    kRegException = 144,  // r144..r147: the exception record
    kRegZero = 240,
    kRegOne = 241,
    kRegFill = 242,
    kRegLow32 = 243,
    kRegLow16 = 244,
    kRegLow8 = 245,
    kRegOnePointZero = 249,
    kRegPi = 250,
};

// Segment handle spaces.
enum : u32 {
    kSpaceCode = 1,
    kSpaceGlobal = 4,
    kSpaceConstant = 5,
    kSpaceShared = 6,
    kSpaceHeap = 7,
    kSpaceSharedHeap = 8,
    kSpaceContexts = 9,
};
inline constexpr u32 kCodeHandle = kSpaceCode << 24;
// The return address a call from native code pushes: a ret to it ends the run.
inline constexpr u64 kReturnToHost = ~u64{0};

struct alignas(16) Context {
    u64 r[256];
    Handler dispatch[256];          // copied from the program's table at reset
    ReadRoutine readRoutines[8];    // by operand type
    WriteRoutine writeRoutines[8];  // by operand type
    // Keeps the stack window and the caches off the low 12 address bits of
    // the registers compiled code writes (r0 to r129): a load that matches
    // a pending store in those bits waits for the store (4 KiB aliasing),
    // and compiled code reads the window right after writing registers
    // back. They meet r160 and up here.
    unsigned char aliasGap[1152];
    MemoryBlockInfo stackWindow;    // the segment SP points into
    MemoryBlockInfo readCache[4];   // entry = handle & 3
    MemoryBlockInfo writeCache[4];  // entry = handle & 3
    u32 translationValid;           // bit i: translation-cache entry i valid
    u32 reserved0[3];
    MemoryBlockInfo translationCache[32];  // entry = (handle ^ (handle >> 21)) & 31
    u64 ip;                                // low half offset, high half code segment handle
    u32 state;                             // changed only by locked OR and AND
    u32 nativeNumber;                      // operand of the last syscall
    // Not 0: a syscall runs its native inside the dispatch loop (see
    // CallNativeInLoop) instead of leaving the loop for the shell.
    u32 nativesInLoop;
    u32 runMode;
    char16_t* message;                 // owned copy, valid with kStateMessage
    i64 sleepCount;                    // frames to sleep in run mode 3; negative: no end
    const unsigned char* codeBase;     // the code image of IP's segment
    const unsigned char* nativeTable;  // its native-code table: u32 offsets into codeArena
    LookupRoutine segmentLookup;       // unlocked, through the translation cache
    LookupRoutine translate;           // under the machine's critical section
    ULCZerova2::VirtualMachine* machine;
    ULCZerova2::ThreadObject* thread;
    Pellion::PLContext* plContext;
    const unsigned char* codeArena;    // base of the compiled code of IP's module
    const std::atomic<u32>* stopWord;  // the program-wide stop word
    u32 codeLength;                    // bytes of the code image
    u32 nativeTableLength;             // bytes of the native-code table (0: none)
    // The running thread's count of dispatch loops (set while a loop runs).
    DispatchSlot* dispatchSlot;

    // ---- operations (context.cpp, interpreter.cpp) ----
    // Presets the registers, SP and the code handle, clears everything else
    // and copies the program's dispatch and routine tables.
    void Reset(u64 initialSp);
    // Forgets every cached descriptor.
    void ClearCaches();
    // Host address of `size` bytes at the script address, through the
    // translate routine; null unless the whole range is valid.
    void* MapPointer(u64 address, u32 size);
    // Keeps an owned copy and sets kStateMessage; null frees it and clears it.
    void SetMessage(const char16_t* text);
    // Under the process-wide lock; then requests the loop to stop. Returns
    // the previous mode.
    u32 SetRunMode(u32 mode);
    // The dispatch loop: runs until the state word or the stop word is not
    // zero and returns their OR.
    u32 ExecuteCore();
    // IP and the 256 registers to the debugger output.
    void DumpRegisters();

    // Locked changes of the state word; other threads set bits in it too.
    void RaiseState(u32 bits) {
        std::atomic_ref<u32>(state).fetch_or(bits, std::memory_order_acq_rel);
    }
    void ClearState(u32 bits) {
        std::atomic_ref<u32>(state).fetch_and(~bits, std::memory_order_acq_rel);
    }
    u32 LoadState() const {
        return std::atomic_ref<u32>(const_cast<u32&>(state)).load(std::memory_order_acquire);
    }
    void StoreState(u32 value) {
        std::atomic_ref<u32>(state).store(value, std::memory_order_release);
    }
    u32 LoadRunMode() const {
        return std::atomic_ref<u32>(const_cast<u32&>(runMode)).load(std::memory_order_acquire);
    }
    void StoreRunMode(u32 mode) {
        std::atomic_ref<u32>(runMode).store(mode, std::memory_order_release);
    }

    // The halves are read as 32-bit words: compiled code writes IP's and
    // SP's offsets alone, and a 64-bit load right after such a store waits
    // for it to reach the cache instead of taking it from the store buffer.
    u32 IpOffset() const { return LowWord(ip); }
    u32 IpHandle() const { return HighWord(ip); }
    void SetIpOffset(u32 offset) { ip = (ip & 0xFFFFFFFF00000000ull) | offset; }
    u32 SpOffset() const { return LowWord(r[kRegSp]); }
    u32 SpHandle() const { return HighWord(r[kRegSp]); }
    static u32 LowWord(const u64& word) {
        u32 half;
        std::memcpy(&half, &word, sizeof half);
        return half;
    }
    static u32 HighWord(const u64& word) {
        u32 half;
        std::memcpy(&half, reinterpret_cast<const unsigned char*>(&word) + sizeof half,
                    sizeof half);
        return half;
    }
    void SetSpOffset(u32 offset) { r[kRegSp] = (r[kRegSp] & 0xFFFFFFFF00000000ull) | offset; }
};

// The offsets compiled code and natives use.
namespace ContextOffset {
inline constexpr std::size_t kRegisters = 0;
inline constexpr std::size_t kDispatch = 2048;
inline constexpr std::size_t kReadRoutines = 4096;
inline constexpr std::size_t kWriteRoutines = 4160;
inline constexpr std::size_t kStackWindow = 5376;
inline constexpr std::size_t kReadCache = 5408;
inline constexpr std::size_t kWriteCache = 5536;
inline constexpr std::size_t kTranslationValid = 5664;
inline constexpr std::size_t kTranslationCache = 5680;
inline constexpr std::size_t kIp = 6704;
inline constexpr std::size_t kState = 6712;
inline constexpr std::size_t kNativeNumber = 6716;
inline constexpr std::size_t kNativesInLoop = 6720;
inline constexpr std::size_t kRunMode = 6724;
inline constexpr std::size_t kMessage = 6728;
inline constexpr std::size_t kSleepCount = 6736;
inline constexpr std::size_t kCodeBase = 6744;
inline constexpr std::size_t kNativeTable = 6752;
inline constexpr std::size_t kSegmentLookup = 6760;
inline constexpr std::size_t kTranslate = 6768;
inline constexpr std::size_t kMachine = 6776;
inline constexpr std::size_t kThread = 6784;
inline constexpr std::size_t kPLContext = 6792;
inline constexpr std::size_t kCodeArena = 6800;
inline constexpr std::size_t kStopWord = 6808;
inline constexpr std::size_t kCodeLength = 6816;
inline constexpr std::size_t kNativeTableLength = 6820;
inline constexpr std::size_t kDispatchSlot = 6824;
inline constexpr std::size_t kSize = 6832;
}  // namespace ContextOffset

static_assert(offsetof(Context, r) == ContextOffset::kRegisters);
static_assert(offsetof(Context, dispatch) == ContextOffset::kDispatch);
static_assert(offsetof(Context, readRoutines) == ContextOffset::kReadRoutines);
static_assert(offsetof(Context, writeRoutines) == ContextOffset::kWriteRoutines);
static_assert(offsetof(Context, stackWindow) == ContextOffset::kStackWindow);
static_assert(offsetof(Context, readCache) == ContextOffset::kReadCache);
static_assert(offsetof(Context, writeCache) == ContextOffset::kWriteCache);
static_assert(offsetof(Context, translationValid) == ContextOffset::kTranslationValid);
static_assert(offsetof(Context, translationCache) == ContextOffset::kTranslationCache);
static_assert(offsetof(Context, ip) == ContextOffset::kIp);
static_assert(offsetof(Context, state) == ContextOffset::kState);
static_assert(offsetof(Context, nativeNumber) == ContextOffset::kNativeNumber);
static_assert(offsetof(Context, nativesInLoop) == ContextOffset::kNativesInLoop);
static_assert(offsetof(Context, dispatchSlot) == ContextOffset::kDispatchSlot);
static_assert(offsetof(Context, runMode) == ContextOffset::kRunMode);
static_assert(offsetof(Context, message) == ContextOffset::kMessage);
static_assert(offsetof(Context, sleepCount) == ContextOffset::kSleepCount);
static_assert(offsetof(Context, codeBase) == ContextOffset::kCodeBase);
static_assert(offsetof(Context, nativeTable) == ContextOffset::kNativeTable);
static_assert(offsetof(Context, segmentLookup) == ContextOffset::kSegmentLookup);
static_assert(offsetof(Context, translate) == ContextOffset::kTranslate);
static_assert(offsetof(Context, machine) == ContextOffset::kMachine);
static_assert(offsetof(Context, thread) == ContextOffset::kThread);
static_assert(offsetof(Context, plContext) == ContextOffset::kPLContext);
static_assert(offsetof(Context, codeArena) == ContextOffset::kCodeArena);
static_assert(offsetof(Context, stopWord) == ContextOffset::kStopWord);
static_assert(offsetof(Context, codeLength) == ContextOffset::kCodeLength);
static_assert(offsetof(Context, nativeTableLength) == ContextOffset::kNativeTableLength);
static_assert(sizeof(Context) == ContextOffset::kSize);
// The stack window and the caches lie, in the low 12 address bits, among
// r160 to r255, away from the registers compiled code writes.
static_assert(ContextOffset::kStackWindow % 4096 >= 8 * 160 &&
              ContextOffset::kTranslationValid % 4096 <= 8 * 256 &&
              ContextOffset::kStackWindow / 4096 == ContextOffset::kTranslationValid / 4096);
static_assert(alignof(Context) == 16, "even register pairs are 16-byte aligned");
static_assert(sizeof(void*) == 8, "the context layout is the x86-64 one");

// The stop-the-world barrier: while held, no context executes an
// instruction. It nests; the holder must not be inside a dispatch loop.
void EnterExclusive();
void LeaveExclusive();

}  // namespace ULCZerova2Processor
