// The script objects over buffers: "SSystem::Buffer" and
// "SSystem::DualBuffer". The buffer is a second base after the object part;
// a cast to the buffer's records yields that base.
#pragma once

#include "vm/object/buffer.h"
#include "vm/object/vm_object.h"

namespace ULCZerova2 {

// Both bases bring the library heap's operators; name them once.
#define ULC_OBJECT_HEAP_OPERATORS()                                \
    static void* operator new(std::size_t bytes) noexcept {        \
        return ULCZerova2::Object::operator new(bytes);            \
    }                                                              \
    static void operator delete(void* block) noexcept {            \
        ULCZerova2::Object::operator delete(block);                \
    }                                                              \
    static void* operator new(std::size_t, void* place) noexcept { \
        return place;                                              \
    }                                                              \
    static void operator delete(void*, void*) noexcept {}

class BufferObject : public Object, public Buffer {
public:
    static const NBXClassInfo classInfo;
    const NBXClassInfo* GetClassInfo() const override { return &classInfo; }
    const char* GetClassName() const override { return classInfo.className; }
    bool IsKindOf(const NBXClassInfo* record) const override;
    // The object part for its own line, the buffer part for Buffer's.
    void* DynamicCast(const NBXClassInfo* record) override;
    ULC_OBJECT_HEAP_OPERATORS()

    BufferObject() = default;
    ~BufferObject() override = default;

    MemoryBlockInfo* QueryMemoryBlock(MemoryBlockInfo* info) override;
    const char16_t* GetScriptClassName() override;
    [[nodiscard]] NBXError Save(SSystem::SFileInterface* stream, VirtualMachine* vm,
                                Context* context) override;
    [[nodiscard]] NBXError Load(SSystem::SFileInterface* stream, VirtualMachine* vm,
                                Context* context) override;
};

class DualBufferObject : public Object, public DualBuffer {
public:
    static const NBXClassInfo classInfo;
    const NBXClassInfo* GetClassInfo() const override { return &classInfo; }
    const char* GetClassName() const override { return classInfo.className; }
    bool IsKindOf(const NBXClassInfo* record) const override;
    void* DynamicCast(const NBXClassInfo* record) override;
    ULC_OBJECT_HEAP_OPERATORS()

    DualBufferObject() = default;
    ~DualBufferObject() override = default;

    MemoryBlockInfo* QueryMemoryBlock(MemoryBlockInfo* info) override;
    // shadow1 for 0, shadow2 for 1, null otherwise.
    void* GetShadowBuffer(int index) override;
    const char16_t* GetScriptClassName() override;
    [[nodiscard]] NBXError Save(SSystem::SFileInterface* stream, VirtualMachine* vm,
                                Context* context) override;
    [[nodiscard]] NBXError Load(SSystem::SFileInterface* stream, VirtualMachine* vm,
                                Context* context) override;

    // The compiled code of the image's module: the native-code table holds
    // u32 offsets from it. Null until the module is compiled; not owned.
    const unsigned char* nativeCodeArena = nullptr;
};

// Fills `info` from a buffer: base, length = size, host = data.
MemoryBlockInfo* DescribeBuffer(const Buffer& buffer, MemoryBlockInfo* info);

}  // namespace ULCZerova2
