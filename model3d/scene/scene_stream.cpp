// Shared pieces of the scene classes' stored forms.
#include "model3d/scene/scene_stream.h"

#include <algorithm>

#include "base/byte_order.h"
#include "graphics/object/saving_mapper.h"
#include "runtime/file/stream.h"

namespace ZerovaGL::scene_stream {

// Reads and writes the small units that scene objects are stored in: little-endian words, object
// names and counted blocks of data. The block and name functions build on the word and raw-data
// ones, and each reports a short transfer as false, after which the stream position is no longer
// useful.
bool WriteWord(SSystem::SFileInterface* stream, u32 value) {
    u8 bytes[4];
    nbxStoreLE32(bytes, value);
    return stream->Write(bytes, 4) == 4;
}

bool ReadWord(SSystem::SFileInterface* stream, u32& value) {
    u8 bytes[4];
    if (stream->Read(bytes, 4) != 4)
        return false;
    value = nbxLoadLE32(bytes);
    return true;
}

bool ReadData(SSystem::SFileInterface* stream, u64 bytes, std::vector<u8>& out) {
    constexpr u64 kBlock = 1u << 16;
    out.clear();
    try {
        // The buffer grows one block at a time, so a size far beyond what the stream holds fails
        // at the first short read instead of being allocated up front. 150000 bytes arrive as
        // 65536, 65536 and 18928.
        while (out.size() < bytes) {
            const u32 n = static_cast<u32>(std::min<u64>(kBlock, bytes - out.size()));
            const size_t at = out.size();
            out.resize(at + n);
            if (stream->Read(out.data() + at, n) != n)
                return false;
        }
    } catch (...) {
        return false;
    }
    return true;
}

bool WriteName(SSystem::SFileInterface* stream, ZGLObjectSavingMapper* mapper,
               const SSystem::SObject* object) {
    const SSystem::SString* name = mapper && object ? mapper->FindName(object) : nullptr;
    return stream->WriteString(name ? *name : SSystem::SString()) == 0;
}

bool ReadName(SSystem::SFileInterface* stream, ZGLObjectSavingMapper* mapper,
              SSystem::SObject*& object) {
    object = nullptr;
    SSystem::SString name;
    if (stream->ReadString(name) != 0)
        return false;
    // A null name or an unknown one still counts as a successful read; the caller sees only a null
    // object.
    if (mapper && !name.IsNull())
        object = mapper->FindObject(name.GetText());
    return true;
}

bool WriteBlocks(SSystem::SFileInterface* stream, const void* data, u32 count, u32 size) {
    if (!WriteWord(stream, count))
        return false;
    const u64 bytes = u64{count} * size;
    const u8* p = static_cast<const u8*>(data);
    for (u64 done = 0; done < bytes;) {
        const u32 n = static_cast<u32>(std::min<u64>(bytes - done, 1u << 30));
        if (stream->Write(p + done, n) != n)
            return false;
        done += n;
    }
    return true;
}

bool ReadBlocks(SSystem::SFileInterface* stream, u32 size, u32& count, std::vector<u8>& out) {
    count = 0;
    out.clear();
    u32 n;
    if (!ReadWord(stream, n))
        return false;
    if (!ReadData(stream, u64{n} * size, out)) {
        out.clear();
        return false;
    }
    // Set only once all the data has arrived, so a failed read leaves a count of 0 and an empty
    // buffer.
    count = n;
    return true;
}

}  // namespace ZerovaGL::scene_stream
