/*
 * Keeps the table of mesh records resizable. Growing capacity by about half lets repeated small
 * increases seldom reallocate; the old array is freed only once its replacement is filled.
 */
#include "render3d/opengl/mesh_layout.h"

#include <cstring>
#include <new>

namespace ZerovaGL {

ZGLMeshLayoutTable::~ZGLMeshLayoutTable() {
    delete[] records;
}

NBXError ResizePrimitiveEntries(ZGLMeshLayoutTable& table, u32 count) {
    if (table.capacity < count) {
        // Sums are made in 64 bits so they cannot wrap. From capacity 40, count 41: 67 rounds down
        // to 64 against 48, so 64.
        const u64 grown = (u64{table.capacity} + table.capacity / 2 + 7) & ~u64{7};
        const u64 needed = (u64{count} + 7) & ~u64{7};
        const u64 wanted = grown > needed ? grown : needed;
        if (wanted > 0xFFFFFFFFu)
            return 1;
        auto* larger = new (std::nothrow) ZGLMeshLayout[static_cast<std::size_t>(wanted)];
        if (!larger)
            return 1;
        if (table.length)
            std::memcpy(larger, table.records, sizeof(ZGLMeshLayout) * table.length);
        delete[] table.records;
        table.records = larger;
        table.capacity = static_cast<u32>(wanted);
    }
    if (count > table.length)
        std::memset(table.records + table.length, 0,
                    sizeof(ZGLMeshLayout) * (count - table.length));
    table.length = count;
    return 0;
}

}  // namespace ZerovaGL
