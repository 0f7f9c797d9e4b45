/*
 * Releases the references that compiled frames still hold when a run is cut short. They come from
 * two places: records chained from YP, and the temporaries that a direct caller saved, as listed
 * for its call site. The innermost frame's records go first, then the callback runs, then the walk
 * climbs the BP chain, releasing each caller's saved temporaries before its records. An address
 * that cannot be read ends a walk.
 */
#include "script/compiler/runtime/frame_unwind.h"

#include <cstdint>
#include <cstring>

#include "script/compiler/emit/module_maker.h"
#include "script/compiler/runtime/pointer_mapper.h"
#include "script/core/context.h"
#include "vm/object/virtual_machine.h"

namespace Pellion {

namespace {

constexpr u32 kFirstTemporary = ULCZerova2::Reg::kFirstTemporary;
constexpr u32 kOwnedObjectBit = ULCZerova2::ExecutableModuleMaker::kOwnedObject;

// Copied whole from script memory, so the order and width of the fields are the record's layout on
// the stack.
struct LinkedRecord {
    u64 link;
    u64 kind;
    u64 owned;
};

// n bytes at the script address a, read under the machine's lock; false
// when they are not all in memory.
bool ReadBytes(ULCZerova2::VirtualMachine* vm, u64 a, void* out, u32 n) {
    ULCZerova2::MachineLock hold(vm);
    ULCZerova2::MemoryBlockInfo block = {};
    if (!vm->QueryObjectMemory(&block, static_cast<u32>(a >> 32)))
        return false;
    const u32 d = static_cast<u32>(a) - block.base;
    // An address below the block's base gives a difference that is refused when it reads as
    // negative. With d 20 and n 8 the block must be at least 28 bytes long.
    if (static_cast<i32>(d) < 0 || u64{d} + n > block.length || !block.host)
        return false;
    std::memcpy(out, block.host + d, n);
    return true;
}

bool ReadRecord(ULCZerova2::VirtualMachine* vm, u64 a, LinkedRecord& record) {
    return ReadBytes(vm, a, &record, sizeof record);
}

bool ReadWord(ULCZerova2::VirtualMachine* vm, u64 a, u64& word) {
    return ReadBytes(vm, a, &word, sizeof word);
}

void ReleaseOwnedWord(ULCZerova2Processor::Context* context, PLContext* ctx, bool isObject,
                      u64 word) {
    if (!isObject) {
        ReleaseScriptPointer(context, word);
        return;
    }
    auto* object = reinterpret_cast<PLObject*>(static_cast<std::uintptr_t>(word));
    if (ctx)
        ctx->ReleaseObject(object);
    else
        PLObject::Release(object);
}

}  // namespace

u32 ReleaseCompiledFrames(ULCZerova2Processor::Context* context, u64 limit) {
    ULCZerova2::VirtualMachine* vm = context->machine;
    PLContext* ctx = context->plContext;
    u32 released = 0;
    u64& yp = context->r[ULCZerova2Processor::kRegYp];
    u64 a = yp;
    LinkedRecord record;
    // A limit of 0 takes the whole chain. Otherwise only records below the limit in its own
    // segment go, which leaves those of outer frames for a later call.
    while (a && vm && (!limit || (a >> 32 == limit >> 32 && a < limit)) &&
           ReadRecord(vm, a, record)) {
        ReleaseOwnedWord(context, ctx, record.kind != 0, record.owned);
        ++released;
        // Older slots lie above newer ones on the stack: a link that does
        // not move up in the same segment would release a record twice.
        const u64 next = record.link;
        if (next && (next >> 32 != a >> 32 || static_cast<u32>(next) <= static_cast<u32>(a))) {
            a = 0;
            break;
        }
        a = next;
    }
    // YP now names the first record kept, or 0, so the next call goes on from there and releases
    // nothing twice.
    yp = a;
    return released;
}

u32 ReleaseDirectCallFrames(ULCZerova2Processor::Context* context, const CallSiteLookup& lookup,
                            const std::function<void()>& afterInnermost) {
    ULCZerova2::VirtualMachine* vm = context->machine;
    PLContext* ctx = context->plContext;
    u64 bp = context->r[ULCZerova2Processor::kRegBp];
    (void)ReleaseCompiledFrames(context, bp);
    afterInnermost();
    u32 callers = 0;
    std::vector<u32> owned;
    u64 returnAddress = 0, outer = 0;
    // Each step moves up the stack, so the walk ends; the frames of one
    // run are at most the thread's call limit deep.
    while (bp && vm && ReadWord(vm, bp + 16, returnAddress) && ReadWord(vm, bp, outer)) {
        i32 savedAt = 0;
        if (!lookup(returnAddress, savedAt, owned))
            break;
        ++callers;
        for (u32 entry : owned) {
            u64 word = 0;
            // `savedAt` counts from the BP of the called frame, with one 8-byte slot per
            // temporary: at savedAt 24, entry kFirstTemporary + 2 is read at bp + 40. A register
            // below kFirstTemporary would wrap the subtraction, so the test below comes before the
            // read.
            const u64 slot = bp + static_cast<u64>(static_cast<i64>(savedAt)) +
                             8 * static_cast<u64>((entry & 0xFF) - kFirstTemporary);
            if ((entry & 0xFF) >= kFirstTemporary && ReadWord(vm, slot, word))
                ReleaseOwnedWord(context, ctx, (entry & kOwnedObjectBit) != 0, word);
        }
        if (outer >> 32 != bp >> 32 || static_cast<u32>(outer) <= static_cast<u32>(bp))
            break;
        bp = outer;
        (void)ReleaseCompiledFrames(context, bp);
    }
    (void)ReleaseCompiledFrames(context);
    // The innermost frame is not counted: a function that failed two direct calls deep gives 2
    // when both call sites are found.
    return callers;
}

}  // namespace Pellion
