/*
 * Carries values between script slots and the host: it translates script addresses, reads texts,
 * writes texts back through descriptors and registers new objects. Other functions here build on
 * TranslatePointer, which tells a null address from a bad one. A host pointer into script memory
 * holds only until the next allocation, so the output functions change a local copy of the
 * descriptor, allocate, and then map the script address again before storing it.
 */
#include "natives/native_binding.h"

#include "vm/machine/thread_object.h"

#include <cstring>

namespace ULCZerova2 {

// Reinterprets the bits without converting the number: 0x3FF0000000000000 gives 1.0. ReturnReal
// does the reverse.
double SlotReal(u64 slot) {
    double value;
    std::memcpy(&value, &slot, sizeof value);
    return value;
}

void ReturnReal(Context* context, double value) {
    u64 bits;
    std::memcpy(&bits, &value, sizeof bits);
    ReturnValue(context, bits);
}

ScriptPointer TranslatePointer(Context* context, u64 address, u64 bytes) {
    ScriptPointer pointer;
    if (address == 0)
        return pointer;
    // Sizes are computed in 64 bits; one past 32 bits lies in no block and
    // must not wrap into a small one.
    pointer.host =
        bytes < kUnmappableSize ? context->MapPointer(address, static_cast<u32>(bytes)) : nullptr;
    // A refused address leaves host null with good false, so IsNull holds for a zero address
    // alone.
    pointer.good = pointer.host != nullptr;
    return pointer;
}

CountedPointer TranslateCounted(Context* context, u64 address, u32 count, u32 elementSize) {
    CountedPointer pointer;
    // With a zero count even a meaningless address is accepted, since nothing will be accessed
    // through it.
    if (count == 0 || address == 0)
        return pointer;
    const ScriptPointer translated =
        TranslatePointer(context, address, ArrayBytes(count, elementSize));
    pointer.good = translated.good;
    if (translated.good) {
        pointer.host = translated.host;
        pointer.count = count;
    }
    return pointer;
}

void* TranslateToBlockEnd(Context* context, u64 address, u32* bytesLeft) {
    *bytesLeft = 0;
    // The upper half of the address is the handle, the lower half the offset: 0x0000000500000010
    // is offset 0x10 under handle 5.
    MemoryBlockInfo block = {};
    const u32 offset = static_cast<u32>(address);
    if (address == 0 || !context->translate ||
        !context->translate(context, &block, offset, static_cast<u32>(address >> 32)) ||
        !block.host || !BlockHolds(block, offset, 0))
        return nullptr;
    // Block offsets need not start at 0. With base 0x100, length 0x40 and offset 0x110, relative
    // is 0x10 and 0x30 bytes are left.
    const u32 relative = offset - block.base;
    *bytesLeft = block.length - relative;
    return block.host + relative;
}

bool ReadInputText(Context* context, u64 address, std::u16string& out, bool* isNull) {
    if (isNull)
        *isNull = address == 0;
    if (address == 0) {
        out.clear();
        return true;
    }
    return ReadScriptText(context, address, out);
}

// On failure out keeps its former text, as the units are gathered in a local first.
bool ReadInputText(Context* context, u64 address, SSystem::SString& out, bool* isNull) {
    std::u16string units;
    if (!ReadInputText(context, address, units, isNull))
        return false;
    out = SSystem::SString(units.c_str(), units.size());
    return true;
}

OutputText StoreOutputText(Context* context, u64 descriptorAddress, std::u16string_view text) {
    const ScriptPointer pointer =
        TranslatePointer(context, descriptorAddress, sizeof(VMBufferDescriptor));
    if (!pointer.good)
        return OutputText::kBadPointer;
    if (pointer.IsNull())
        return OutputText::kNoDescriptor;
    // Keeps the byte size within 32 bits: the longest accepted text, 0x7FFFFFFE units, takes
    // 0xFFFFFFFE bytes with its NUL. A longer one leaves the descriptor untouched.
    if (text.size() >= 0x7FFFFFFF)
        return OutputText::kNoMemory;
    const u32 length = static_cast<u32>(text.size());
    VMBufferDescriptor copy = *pointer.As<VMBufferDescriptor>();
    // For "abc" this asks for 4 elements of 2 bytes, then sets length 3 and capacity 4.
    void* elements = copy.Reallocate(length + 1, 2, context->machine);
    if (elements) {
        std::memcpy(elements, text.data(), text.size() * 2);
        static_cast<char16_t*>(elements)[length] = 0;
        copy.length = length;
        copy.capacity = length + 1;
    } else {
        copy.length = 0;
        copy.capacity = 0;
    }
    // Reallocating may have moved the block the descriptor lives in.
    if (auto* descriptor = static_cast<VMBufferDescriptor*>(
            context->MapPointer(descriptorAddress, sizeof(VMBufferDescriptor))))
        *descriptor = copy;
    return elements ? OutputText::kStored : OutputText::kNoMemory;
}

bool StoreOutputTextList(Context* context, u64 descriptorAddress, const std::u16string_view* names,
                         u32 count) {
    const ScriptPointer list = TranslatePointer(context, descriptorAddress, 16);
    if (!list.good)
        return false;
    if (list.IsNull())
        return true;
    VirtualMachine* vm = context->machine;
    VMBufferDescriptor descriptor = *list.As<VMBufferDescriptor>();
    void* elements = descriptor.Reallocate(count, 8, vm);
    // Written back before the null check, so the script's descriptor matches the outcome even when
    // no block was given.
    if (auto* stored = static_cast<VMBufferDescriptor*>(context->MapPointer(descriptorAddress, 16)))
        *stored = descriptor;
    // Still true: false is kept for a bad descriptor address.
    if (!elements)
        return true;
    for (u32 i = 0; i < count; ++i) {
        const u64 text = vm->AllocateMemory(16, 0);
        // Each allocation may move blocks: the array is mapped again.
        if (auto* slots = static_cast<u64*>(vm->MapPointer(descriptor.address, count * 8)))
            slots[i] = text;
        // The new descriptor is emptied before use, so that StoreOutputText does not reallocate
        // from leftover contents. Do not use this pointer after that call, which may move the
        // block.
        auto* fresh = static_cast<VMBufferDescriptor*>(vm->MapPointer(text, 16));
        if (!fresh)
            continue;
        *fresh = VMBufferDescriptor{};
        (void)StoreOutputText(context, text, names[i]);
    }
    return true;
}

SSystem::SString TextOrEmpty(Context* context, u64 address) {
    SSystem::SString text;
    if (!ReadInputText(context, address, text))
        text = SSystem::SString(u"");
    return text;
}

// Takes ownership of the object: with no machine to register it, it is deleted and the script gets
// 0.
void ReturnNewObject(Context* context, Object* object) {
    if (!object || !context->machine) {
        delete object;
        ReturnValue(context, 0);
        return;
    }
    // The section covers just the registration; the return register belongs to this context and is
    // written after leaving.
    ULCZerova2Processor::EnterExclusive();
    const u64 reference = context->machine->NewReference(object, 0);
    ULCZerova2Processor::LeaveExclusive();
    ReturnValue(context, reference);
}

}  // namespace ULCZerova2
