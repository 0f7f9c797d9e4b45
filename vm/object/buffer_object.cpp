/*
 * Wraps the two buffer kinds as script objects, so a machine can address their memory and save or
 * load them like other objects. Type tests walk the class records, while casts pick either the
 * object part or the buffer part, which sit at different addresses in one object. Save and Load
 * drop the machine and context and go straight to the buffer's own Write and Read.
 */
#include "vm/object/buffer_object.h"

const NBXClassInfo ULCZerova2::BufferObject::classInfo = {
    "ULCZerova2::BufferObject", &ULCZerova2::Object::classInfo, &ULCZerova2::Buffer::classInfo};
const NBXClassInfo ULCZerova2::DualBufferObject::classInfo = {"ULCZerova2::DualBufferObject",
                                                              &ULCZerova2::Object::classInfo,
                                                              &ULCZerova2::DualBuffer::classInfo};

namespace ULCZerova2 {

namespace {

// The object line of a two-based class: its own record and Object's line.
bool OnObjectLine(const NBXClassInfo* own, const NBXClassInfo* record) {
    return record == own || nbxRecordIsKindOf(&Object::classInfo, record);
}

}  // namespace

MemoryBlockInfo* DescribeBuffer(const Buffer& buffer, MemoryBlockInfo* info) {
    info->base = buffer.base;
    // Size, not capacity: RoundCapacity(20) gives 32, yet a 20-byte buffer reports length 20, so
    // the padding is not exposed.
    info->length = buffer.size;
    // This is a borrowed pointer. Resize, SetCapacity or Free may move or release the block, so
    // describe the buffer again after them.
    info->host = buffer.data;
    return info;
}

bool BufferObject::IsKindOf(const NBXClassInfo* record) const {
    return nbxRecordIsKindOf(&classInfo, record);
}

void* BufferObject::DynamicCast(const NBXClassInfo* record) {
    // The static_cast must come before the conversion to void*, or a buffer record would get the
    // object part's address. An ancestor common to both lines yields the object part, since that
    // line is tested first.
    if (OnObjectLine(&classInfo, record))
        return static_cast<Object*>(this);
    if (nbxRecordIsKindOf(&Buffer::classInfo, record))
        return static_cast<Buffer*>(this);
    return nullptr;
}

MemoryBlockInfo* BufferObject::QueryMemoryBlock(MemoryBlockInfo* info) {
    return DescribeBuffer(*this, info);
}

const char16_t* BufferObject::GetScriptClassName() {
    return u"SSystem::Buffer";
}

NBXError BufferObject::Save(SSystem::SFileInterface* stream, VirtualMachine*, Context*) {
    return Write(stream);
}

NBXError BufferObject::Load(SSystem::SFileInterface* stream, VirtualMachine*, Context*) {
    return Read(stream);
}

bool DualBufferObject::IsKindOf(const NBXClassInfo* record) const {
    return nbxRecordIsKindOf(&classInfo, record);
}

void* DualBufferObject::DynamicCast(const NBXClassInfo* record) {
    if (OnObjectLine(&classInfo, record))
        return static_cast<Object*>(this);
    if (record == &DualBuffer::classInfo)
        return static_cast<DualBuffer*>(this);
    if (nbxRecordIsKindOf(&Buffer::classInfo, record))
        return static_cast<Buffer*>(this);
    return nullptr;
}

MemoryBlockInfo* DualBufferObject::QueryMemoryBlock(MemoryBlockInfo* info) {
    return DescribeBuffer(*this, info);
}

// Shadows that CreateShadows has not allocated yet come back as null, just like a bad index.
void* DualBufferObject::GetShadowBuffer(int index) {
    if (index == 0)
        return shadow1;
    if (index == 1)
        return shadow2;
    return nullptr;
}

const char16_t* DualBufferObject::GetScriptClassName() {
    return u"SSystem::DualBuffer";
}

NBXError DualBufferObject::Save(SSystem::SFileInterface* stream, VirtualMachine*, Context*) {
    return Write(stream);
}

NBXError DualBufferObject::Load(SSystem::SFileInterface* stream, VirtualMachine*, Context*) {
    return Read(stream);
}

}  // namespace ULCZerova2
