/*
 * Finds the `this` of running compiled code and lends it to the script context while a native runs
 * script code. The word in the frame that BP marks comes first; a zero there falls back to the
 * inherited one in Reg::kCurrentThis. CompiledCallThis sets the context's floor and current `this`
 * when made, and its destructor puts the old floor back.
 */
#include "script/compiler/runtime/call_this.h"

#include <cstdint>
#include <cstring>

#include "script/compiler/compiler.h"
#include "script/compiler/emit/module_maker.h"
#include "script/compiler/runtime/native_words.h"
#include "script/core/context.h"

namespace Pellion {

namespace {

using ULCZerova2Processor::Context;

// The `this` word of the compiled function whose frame BP marks; 0 when it
// cannot be read.
u64 FrameThisWord(Context* c) {
    const u64 bp = c->r[ULCZerova2Processor::kRegBp];
    const u64 offset = u64{static_cast<u32>(bp)} + PLCompiler::kIncomingThisSlot;
    // Eight bytes must fit below 4 GiB, so 0xFFFFFFF8 is the last offset allowed; a larger one
    // could carry into the segment handle in the upper half.
    if (offset > 0xFFFFFFF8u)
        return 0;
    u64 word = 0;
    const auto& w = c->stackWindow;
    if (w.host && w.handle == static_cast<u32>(bp >> 32) && offset >= w.base &&
        offset - w.base + 8 <= w.length) {
        std::memcpy(&word, w.host + (offset - w.base), 8);
        return word;
    }
    const void* host = c->MapPointer((bp & 0xFFFFFFFF00000000ull) | offset, 8);
    if (host)
        std::memcpy(&word, host, 8);
    return word;
}

}  // namespace

u64 CompiledCurrentThis(Context* c) {
    const u64 word = FrameThisWord(c);
    return word ? word : c->r[ULCZerova2::Reg::kCurrentThis];
}

CompiledCallThis::CompiledCallThis(Context* c) : c_(c), ctx_(NativeWords::Script(c)) {
    if (!ctx_)
        return;
    const u64 word = FrameThisWord(c);
    ownWord_ = word != 0;
    floor_ = ctx_->SetThisFloor(ctx_->GetFrameCount());
    if (ownWord_ && c->r[ULCZerova2::Reg::kCurrentThis] == kConstThisMark) {
        // A const method's: as its frame would hold it, a const reference.
        PLObject* target = NativeWords::Object(word);
        target->AddRef();
        PLObject* constant = ctx_->NewReference(target);
        constant->SetAttributes(kAttributeConst);
        ctx_->SetCurrentThis(constant);
        ctx_->ReleaseObject(constant);
        return;
    }
    ctx_->SetCurrentThis(
        NativeWords::Object(ownWord_ ? word : c->r[ULCZerova2::Reg::kCurrentThis]));
}

CompiledCallThis::~CompiledCallThis() {
    if (!ctx_)
        return;
    // With an own word the register is left alone, since it may hold kConstThisMark and not an
    // object.
    if (!ownWord_)
        c_->r[ULCZerova2::Reg::kCurrentThis] = reinterpret_cast<std::uintptr_t>(ctx_->GetThis());
    ctx_->SetThisFloor(floor_);
}

}  // namespace Pellion
