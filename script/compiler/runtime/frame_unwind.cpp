#include "script/compiler/runtime/frame_unwind.h"

#include <cstdint>
#include <cstring>

#include "script/compiler/runtime/pointer_mapper.h"
#include "script/core/context.h"
#include "vm/object/virtual_machine.h"

namespace Pellion {

namespace {

struct LinkedRecord {
    u64 link;
    u64 kind;
    u64 owned;
};

// The record at a, read under the machine's lock; false ends the walk.
bool ReadRecord(ULCZerova2::VirtualMachine* vm, u64 a, LinkedRecord& record) {
    ULCZerova2::MachineLock hold(vm);
    ULCZerova2::MemoryBlockInfo block = {};
    if (!vm->QueryObjectMemory(&block, static_cast<u32>(a >> 32)))
        return false;
    const u32 d = static_cast<u32>(a) - block.base;
    if (static_cast<i32>(d) < 0 || u64{d} + sizeof record > block.length || !block.host)
        return false;
    std::memcpy(&record, block.host + d, sizeof record);
    return true;
}

}  // namespace

u32 ReleaseCompiledFrames(ULCZerova2Processor::Context* context) {
    ULCZerova2::VirtualMachine* vm = context->machine;
    PLContext* ctx = context->plContext;
    u32 released = 0;
    u64 a = context->r[ULCZerova2Processor::kRegYp];
    LinkedRecord record;
    while (a && vm && ReadRecord(vm, a, record)) {
        if (record.kind == 0) {
            ReleaseScriptPointer(context, record.owned);
        } else {
            auto* object = reinterpret_cast<PLObject*>(static_cast<std::uintptr_t>(record.owned));
            if (ctx)
                ctx->ReleaseObject(object);
            else
                PLObject::Release(object);
        }
        ++released;
        // Older slots lie above newer ones on the stack: a link that does
        // not move up in the same segment would release a record twice.
        const u64 next = record.link;
        if (next && (next >> 32 != a >> 32 || static_cast<u32>(next) <= static_cast<u32>(a)))
            break;
        a = next;
    }
    return released;
}

}  // namespace Pellion
