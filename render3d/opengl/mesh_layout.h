// Where one flushed mesh of an OpenGL vertex buffer lives in the context's
// array and element buffers, and the growable table of those records.
#pragma once

#include <cstddef>

#include "base/types.h"

namespace ZerovaGL {

struct ZGLMeshLayout {
    u32 primitive;
    u32 vertexOffset;      // bytes into the array buffer
    u32 indexOffset;       // bytes into the element buffer
    u32 subListOffset[4];  // 0: the sub list shares the main indices or is absent
    u32 morphOffset;       // 0: no morph targets
    u32 weightOffset;      // 0: no bone weights
};
static_assert(sizeof(ZGLMeshLayout) == 36, "a mesh layout record is nine u32");

// Records in primitive order; grows only through ResizePrimitiveEntries.
class ZGLMeshLayoutTable {
public:
    ZGLMeshLayoutTable() = default;
    ~ZGLMeshLayoutTable();
    ZGLMeshLayoutTable(const ZGLMeshLayoutTable&) = delete;
    ZGLMeshLayoutTable& operator=(const ZGLMeshLayoutTable&) = delete;

    u32 Length() const { return length; }
    u32 Capacity() const { return capacity; }
    ZGLMeshLayout& operator[](u32 index) { return records[index]; }
    const ZGLMeshLayout& operator[](u32 index) const { return records[index]; }

private:
    friend NBXError ResizePrimitiveEntries(ZGLMeshLayoutTable& table, u32 count);
    ZGLMeshLayout* records = nullptr;
    u32 length = 0;
    u32 capacity = 0;
};

// Sets the length to `count`. When the capacity is short it grows to the
// larger of (capacity * 3/2 + 7) and (count + 7), each rounded down to a
// multiple of 8; records past the old length are zeroed. A failed
// allocation leaves the table as it was and gives 1.
NBXError ResizePrimitiveEntries(ZGLMeshLayoutTable& table, u32 count);

}  // namespace ZerovaGL
