// What every exported native and wrapper object of this library shares:
// reading argument slots, resolving `this` and object arguments through the
// machine's handles, translating script pointers against the bounds of
// their block, writing the return register, handing texts back through a
// VMBufferDescriptor and registering new objects for the script.
//
// A native is (context, argument slots) -> null or a constant message that
// the machine raises in the calling thread; it never unwinds and leaves the
// return register alone when it fails.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/types.h"
#include "runtime/string/string.h"
#include "vm/machine/this_object.h"
#include "vm/machine/vm_buffer_descriptor.h"
#include "vm/object/virtual_machine.h"

namespace ULCZerova2 {

// ---- slots ----
inline bool SlotBoolean(u64 slot) {
    return slot != 0;
}
inline i32 SlotInt32(u64 slot) {
    return static_cast<i32>(static_cast<u32>(slot));
}
inline u32 SlotUInt32(u64 slot) {
    return static_cast<u32>(slot);
}
inline i64 SlotInt64(u64 slot) {
    return static_cast<i64>(slot);
}
double SlotReal(u64 slot);
inline u32 SlotHandle(u64 slot) {
    return static_cast<u32>(slot >> 32);
}

// ---- the return register ----
inline void ReturnValue(Context* context, u64 value) {
    context->r[ULCZerova2Processor::kRegAcc] = value;
}
inline void ReturnInteger(Context* context, i64 value) {
    ReturnValue(context, static_cast<u64>(value));
}
// A 32-bit engine result, sign-extended.
inline void ReturnResult(Context* context, i32 value) {
    ReturnValue(context, static_cast<u64>(static_cast<i64>(value)));
}
// True sets all 64 bits.
inline void ReturnBoolean(Context* context, bool value) {
    ReturnValue(context, value ? ~u64{0} : 0);
}
void ReturnReal(Context* context, double value);
// The reference of an object the machine holds (handle << 32), 0 for none.
inline void ReturnReference(Context* context, const Object* object) {
    ReturnValue(context, object ? u64{object->handle} << 32 : 0);
}

// ---- objects ----
// The object argument of a slot cast to T (the wrapper class, or the engine
// class an is-a or has-a wrapper answers for), or null. Same lookup as
// ThisObject.
template <class T>
T* ObjectArgument(Context* context, u64 slot) {
    return SlotHandle(slot) ? ThisObject<T>(context, slot) : nullptr;
}

// ---- pointers ----
// The bytes an array of count elements takes, or kUnmappableSize when the
// product does not fit a 32-bit size: such a range lies in no block.
inline constexpr u64 kUnmappableSize = u64{1} << 32;
inline u64 ArrayBytes(u64 count, u64 elementSize) {
    if (elementSize != 0 && count > (u64{0xFFFFFFFF} / elementSize))
        return kUnmappableSize;
    return count * elementSize;
}

// A translated pointer argument: a zero slot is null and good; any other
// address is good only when `bytes` from it lie inside its block.
struct ScriptPointer {
    void* host = nullptr;
    bool good = true;

    bool IsNull() const { return good && !host; }
    template <class T>
    T* As() const {
        return static_cast<T*>(host);
    }
};
ScriptPointer TranslatePointer(Context* context, u64 address, u64 bytes);
// The host address of a script address and the bytes from it to the end of
// its block; null (and 0) when it lies in no block.
void* TranslateToBlockEnd(Context* context, u64 address, u32* bytesLeft);
// A counted array argument of `count` elements of `elementSize` bytes: a
// zero count passes null without a check; a null pointer passes null with
// a count of 0, so the engine never reads or writes through it.
struct CountedPointer {
    void* host = nullptr;
    u32 count = 0;
    bool good = true;
};
CountedPointer TranslateCounted(Context* context, u64 address, u32 count, u32 elementSize);
// Optional pointers: one that is not good is passed on as null.
inline void* OptionalPointer(Context* context, u64 address, u64 bytes) {
    return TranslatePointer(context, address, bytes).host;
}

// An input text: a good pointer to at least its first character, read up
// to its NUL and never past its block. A zero slot gives an empty text and
// `isNull`. False for a pointer that is not good.
[[nodiscard]] bool ReadInputText(Context* context, u64 address, SSystem::SString& out,
                                 bool* isNull = nullptr);
[[nodiscard]] bool ReadInputText(Context* context, u64 address, std::u16string& out,
                                 bool* isNull = nullptr);

// A text argument that is never refused: empty when the slot is 0 or the
// text does not lie in script memory.
SSystem::SString TextOrEmpty(Context* context, u64 address);

// Hands a text back through the VMBufferDescriptor at a script address:
// (re)allocates its block for the text and its NUL, length = characters,
// capacity = length + 1.
enum class OutputText {
    kStored,
    kNoDescriptor,  // a null pointer: nothing written
    kBadPointer,    // the descriptor's 16 bytes are not inside a block
    kNoMemory,      // the machine gave no block; length 0
};
OutputText StoreOutputText(Context* context, u64 descriptorAddress, std::u16string_view text);

// Hands a list of texts back: the descriptor's block becomes count 8-byte
// addresses (length = capacity = count), each of a new 16-byte text
// descriptor in script memory filled as by StoreOutputText. A text whose
// descriptor cannot be mapped stays unfilled. False when the descriptor
// is not good (nothing is written); a null descriptor is left alone.
template <class Names>
bool StoreOutputTextList(Context* context, u64 descriptorAddress, const Names& names);
bool StoreOutputTextList(Context* context, u64 descriptorAddress, const std::u16string_view* names,
                         u32 count);

// ---- creating objects for the script ----
// Registers the new object in the machine's default heap inside the
// exclusive section and puts its reference in r0; a null object puts 0
// there and registers nothing.
void ReturnNewObject(Context* context, Object* object);

// ---- messages ----
// Builds "invalid this pointer at Class::Method" and its kin once per
// native; the texts are constants the machine copies.
#define ULC_INVALID_THIS(cls, method) u"invalid this pointer at " cls u"::" method
#define ULC_INVALID_OBJECT(cls, method) u"invalid object pointer at " cls u"::" method
#define ULC_INVALID_NAMED_OBJECT(arg, cls, method) \
    u"invalid object pointer at " arg u" at " cls u"::" method
#define ULC_INVALID_POINTER(arg, cls, method) u"invalid pointer for " arg u" at " cls u"::" method
#define ULC_INVALID_BUFFER(cls, method) u"invalid buffer pointer at " cls u"::" method

template <class Names>
bool StoreOutputTextList(Context* context, u64 descriptorAddress, const Names& names) {
    std::vector<std::u16string_view> views;
    for (u32 i = 0; i < names.GetLength(); ++i)
        views.emplace_back(names[i]
                               ? std::u16string_view(names[i]->GetText(), names[i]->GetLength())
                               : std::u16string_view());
    return StoreOutputTextList(context, descriptorAddress, views.data(),
                               static_cast<u32>(views.size()));
}

}  // namespace ULCZerova2
