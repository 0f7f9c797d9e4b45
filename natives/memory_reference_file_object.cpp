/*
 * Lets a script use a block of the machine's memory as a file. The script object holds a FileTrap,
 * a memory file that remembers the block's script address and length instead of relying on a fixed
 * host pointer. Each read or write maps that address again before the base class moves any bytes.
 * The same two numbers are all that Save needs to record about the block, and Load hands them back
 * to the trap.
 */
#include "natives/memory_reference_file_object.h"

#include "natives/native_binding.h"
#include "natives/native_declarations.h"
#include "vm/object/stream_io.h"

const NBXClassInfo ULCZerova2::MemoryReferenceFileObject::classInfo = {
    "ULCZerova2::MemoryReferenceFileObject", &ULCZerova2::FileObject::classInfo, nullptr};
// Names the memory file as its base, so run-time casts can find the trap as well as its base
// types.
const NBXClassInfo ULCZerova2::MemoryReferenceFileObject::FileTrap::classInfo = {
    "ULCZerova2::MemoryReferenceFileObject::FileTrap", &SSystem::SMemoryReferenceFile::classInfo,
    nullptr};

namespace ULCZerova2 {

// Both fields must be set before Remap, which maps from them. A block that cannot be mapped is no
// error here; later accesses try again.
void MemoryReferenceFileObject::FileTrap::Attach(u64 newAddress, u32 bytes) {
    address = newAddress;
    length = bytes;
    Remap();
}

// The only place a host pointer is obtained. No machine, address 0 or a failed mapping all give
// false, and Read and Write then report 0 bytes.
bool MemoryReferenceFileObject::FileTrap::Remap() {
    void* host = vm && address ? vm->MapPointer(address, length) : nullptr;
    // Without a block the length still answers; reads and writes stop here.
    Open(host, length);
    return host != nullptr;
}

u32 MemoryReferenceFileObject::FileTrap::Read(void* buffer, u32 bytes) {
    return Remap() ? SMemoryReferenceFile::Read(buffer, bytes) : 0;
}

u32 MemoryReferenceFileObject::FileTrap::Write(const void* buffer, u32 bytes) {
    return Remap() ? SMemoryReferenceFile::Write(buffer, bytes) : 0;
}

// The copy refers to the same block, so bytes written through one are seen through the other.
SSystem::SFileInterface* MemoryReferenceFileObject::FileTrap::Duplicate() {
    auto* copy = new FileTrap(vm);
    if (copy)
        copy->Attach(address, length);
    return copy;
}

MemoryReferenceFileObject::MemoryReferenceFileObject(VirtualMachine* vm) : trap_(new FileTrap(vm)) {
    // The base gets the same trap that trap_ points to, so attaching memory later changes the file
    // it works on. There is no path and no open flag to record.
    Attach(SSystem::SString(), 0, trap_);
}

const char16_t* MemoryReferenceFileObject::GetScriptClassName() {
    return u"SSystem::MemoryReferenceFile";
}

NBXError MemoryReferenceFileObject::Save(SSystem::SFileInterface* stream, VirtualMachine*,
                                         Context*) {
    if (!WriteSavedPath(stream))
        return 1;
    const u64 address = trap_ ? trap_->GetAddress() : 0;
    const u64 length = trap_ ? trap_->GetLength() : 0;
    return WriteU64(stream, address) && WriteU64(stream, length) ? 0 : 1;
}

NBXError MemoryReferenceFileObject::Load(SSystem::SFileInterface* stream, VirtualMachine*,
                                         Context*) {
    // The path comes first in the record and has to be read to reach the two numbers. They are
    // applied only when all three parts are there, so a short record leaves the trap as it was.
    SavedPath saved;
    u64 address = 0, length = 0;
    if (!ReadSavedPath(stream, saved) || !ReadU64(stream, address) || !ReadU64(stream, length))
        return 1;
    // Lengths are stored in 8 bytes but used in 32 bits. If the block cannot be mapped at this
    // moment, the next read or write looks it up again.
    if (trap_)
        trap_->Attach(address, static_cast<u32>(length));
    return 0;
}

}  // namespace ULCZerova2

using ULCZerova2::MemoryReferenceFileObject;
using ULCZerova2Processor::Context;

extern "C" {

ULCZerova2::Object* ulc_new_object_SSystem_MemoryReferenceFile(Context* context, u32) {
    auto* object = new MemoryReferenceFileObject(context ? context->machine : nullptr);
    if (object && !object->GetTrap()) {
        delete object;
        return nullptr;
    }
    return object;
}

const char16_t* ulc_nakedcall_SSystem_MemoryReferenceFile_AttachMemory(Context* context,
                                                                       const u64* args) {
    // The this argument is resolved straight to the trap, not the wrapper, since the trap holds
    // the address and length being replaced.
    auto* trap = ULCZerova2::ThisObject<MemoryReferenceFileObject::FileTrap>(context, args[0]);
    if (!trap)
        return u"invalid this pointer at MemoryReferenceFile::AttachMemory";
    trap->Attach(args[1], ULCZerova2::SlotUInt32(args[2]));
    return nullptr;
}

}  // extern "C"
