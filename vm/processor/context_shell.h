// ULCZerova2Processor::ContextShell: wraps a context and drives it. Before
// each stretch of interpretation it derives the code base, native-code
// table and stack window from IP and SP; it runs the dispatch loop and
// serves the flags the loop stops on (system calls, far jumps, stop
// requests, stack growth, run-mode changes, traps); it turns faults into
// script exceptions raised into the frame r13 points at; and it lets native
// code call script functions and push values onto the script stack. The
// script thread object derives from it and supplies ExtendStack.
#pragma once

#include "base/object/object.h"
#include "base/types.h"
#include "vm/processor/context_layout.h"
#include "vm/processor/dispatch.h"

namespace ULCZerova2Processor {

class ContextShell : public NBXObject {
    NBX_DECLARE_CLASS()

public:
    ContextShell();
    ~ContextShell() override;
    ContextShell(const ContextShell&) = delete;
    ContextShell& operator=(const ContextShell&) = delete;

    // Clears the caches, finds the code segment of IP (state 0x2 when there
    // is none) and the stack window of SP; the lookup's result.
    virtual int LoadSegments();
    // Runs until something needs the caller; the flags.
    virtual u32 Run();
    // Runs, raising faults as script exceptions, until the run ends; null,
    // or the message of an exception no frame took.
    virtual const char16_t* Execute();
    // Raises a message into the frame r13 points at: null when taken.
    virtual const char16_t* RaiseException(const char16_t* message);
    virtual int WaitWhileSuspended();
    // One frame of sleeping: 5 while still asleep, 0 when done.
    virtual int CountSleepFrame();
    virtual const char16_t* CallFunction(u32 offset, u32 handle, const u64* args, int count);
    virtual const char16_t* CallVirtual(u32 objectOffset, u32 objectHandle, int slot,
                                        const u64* args, int count);
    // Pushes count values as one block (values[0] lowest).
    virtual const char16_t* PushValues(const u64* values, int count);
    // Pushes bytes in whole zero-padded slots; *slots receives their number.
    virtual const char16_t* PushBytes(int* slots, const void* data, u32 size);
    // Pushes a UTF-16 text with its NUL (one zero slot for no text).
    virtual const char16_t* PushString(int* slots, const char16_t* text, int length);
    // SP -= 8 * count and the host address of the new top.
    virtual const char16_t* AllocateStack(void** out, int count);
    virtual int FreeStack(int count);
    virtual u32 OnStopRequest(u32 flags);
    virtual u32 OnSystemCall(u32 flags);
    // Grows the stack window (clearing 0x1), or sets 0x400 when it cannot.
    virtual u32 ExtendStack(u32 flags) = 0;
    virtual u32 OnFarJump(u32 flags);
    virtual u32 OnTrap(u32 flags);
    virtual const char16_t* GetExceptionMessage(u32 flags);

    Context context{};

protected:
    // Run's loop, entered with the run mode already 1: a shell that must
    // decide the step into running under a lock of its own calls it itself.
    u32 RunLoop();

private:
    // True when the segments prepared last still hold after a native
    // returned: no barrier since, and the same code and stack segments.
    bool SegmentsStand(u64 epoch) const;

    // After a far jump with no barrier since and the same stack segment:
    // IP's code segment set from the ones prepared in this epoch, without
    // the machine's lock. False (nothing changed) when it is not one.
    bool SwitchPreparedCode(u64 epoch);
    // Keeps the code segment LoadSegments prepared for SwitchPreparedCode.
    void KeepPreparedCode(u64 epoch);
    // Whether IP's segment is one prepared in this epoch.
    bool IsPreparedCode(u64 epoch) const;

    // What the last preparation derived its segments from.
    u64 preparedEpoch_ = ~u64{0};
    const unsigned char* preparedCode_ = nullptr;
    u32 preparedCodeHandle_ = 0;

    // Code segments prepared in one epoch: a call into another module and
    // its return go back and forth between a few.
    static constexpr u32 kPreparedCodes = 4;
    PreparedCode preparedCodes_[kPreparedCodes];
    u64 preparedCodesEpoch_ = ~u64{0};
    u32 preparedCodesNext_ = 0;
};

}  // namespace ULCZerova2Processor
