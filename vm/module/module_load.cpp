// ExecutableModule::Load: the module file reader.
#include <string>

#include "base/byte_order.h"
#include "runtime/file/chunk_file.h"
#include "vm/module/executable_module.h"
#include "vm/module/module_format.h"
#include "vm/object/stream_io.h"

namespace ULCZerova2 {

namespace {

using SSystem::SChunkFile;

// Reads the payload of the current chunk; every count is held against the
// bytes the chunk really has left before anything is sized by it.
class Payload {
public:
    explicit Payload(SChunkFile& chunks) : chunks_(chunks) {}

    // Clamped at 0, since a position past the end would otherwise wrap to a huge remainder and let
    // any count through.
    u64 Remaining() {
        const u64 length = chunks_.GetLength();
        const u64 position = chunks_.GetPosition();
        return length > position ? length - position : 0;
    }
    // Repeats the read because one call may deliver less than asked, and answers the bytes that
    // really came. Callers that accept short data use this one; the others go through Bytes, which
    // demands the full amount.
    u32 ReadSome(void* buffer, u32 bytes) {
        u32 got = 0;
        auto* p = static_cast<unsigned char*>(buffer);
        while (got < bytes) {
            const u32 n = chunks_.Read(p + got, bytes - got);
            // Stops at the end of the data. An answer larger than the request, which is what -1
            // becomes as a u32, also stops it before `got` can pass the end of the buffer.
            if (n == 0 || n > bytes - got)
                break;
            got += n;
        }
        return got;
    }
    bool Bytes(void* buffer, u32 bytes) { return ReadSome(buffer, bytes) == bytes; }
    bool U32(u32& value) { return ReadU32(&chunks_, value); }
    bool U64(u64& value) { return ReadU64(&chunks_, value); }
    // A count of entries of at least `minimum` bytes each.
    bool Count(u32& count, u32 minimum) {
        // The count is read first, so Remaining covers only the bytes after it. The product is
        // made in u64: 0x40000000 entries of 4 bytes would come to 0 in 32 bits and pass.
        return U32(count) && u64{count} * minimum <= Remaining();
    }
    bool Name(SSystem::SString& out) {
        u32 units = 0;
        if (!Count(units, 2))
            return false;
        // The text is sized only after Count has shown that its bytes exist. A name of 0 units is
        // valid and gives an empty string.
        std::u16string text(units, u'\0');
        if (!Bytes(text.data(), units * 2))
            return false;
        out = SSystem::SString(text.data(), static_cast<int>(units));
        return true;
    }
    // A counted u32 array: a count of 0 leaves the list as it was.
    bool Array(std::vector<u32>& list) {
        u32 count = 0;
        if (!Count(count, 4))
            return false;
        if (count == 0)
            return true;
        // Replaces what the list held. The raw file bytes are read straight into the elements and
        // then turned in place from little-endian to the host's order.
        list.assign(count, 0);
        if (!Bytes(list.data(), count * 4))
            return false;
        for (u32& value : list)
            value = nbxLoadLE32(reinterpret_cast<const u8*>(&value));
        return true;
    }
    bool ImportList(ExecutableModule::ImportList& list) {
        u32 count = 0;
        // The smallest entry is 8 bytes: the unit count of an empty name and an offset count of 0.
        if (!Count(count, 8))
            return false;
        for (u32 i = 0; i < count; ++i) {
            ExecutableModule::ImportEntry entry;
            if (!Name(entry.name))
                return false;
            u32 n = 0;
            if (!Count(n, 4))
                return false;
            entry.offsets.assign(n, 0);
            if (n && !Bytes(entry.offsets.data(), n * 4))
                return false;
            for (u32& value : entry.offsets)
                value = nbxLoadLE32(reinterpret_cast<const u8*>(&value));
            // SetImport replaces an entry of equal name, so when a name is repeated within one
            // list only the offsets of its last entry remain.
            ExecutableModule::SetImport(list, std::move(entry));
        }
        return true;
    }

private:
    SChunkFile& chunks_;
};

bool IsChunk(const SChunkFile& chunks, const char* name) {
    return SChunkFile::CompareChunkId(chunks.GetCurrentChunk()->id, name);
}

// Enters the next chunk of the current level: 1 for a clean end, 0 when
// entered, -1 when bytes are left that do not make a chunk.
int NextChunk(SChunkFile& chunks) {
    // Length and position are those of the level the reader is in, so the same test serves the top
    // of the file and the inside of a chunk.
    Payload level(chunks);
    if (level.Remaining() == 0)
        return 1;
    return chunks.DescendChunk(nullptr) == 0 ? 0 : -1;
}

bool ReadImage(Payload& payload, Buffer& image, u64 chunkLength) {
    const u32 size = static_cast<u32>(chunkLength);
    // Allocate drops any earlier contents, so a repeated image chunk replaces the one before it.
    if (image.Allocate(size, 0) != 0)
        return false;
    payload.ReadSome(image.data, size);  // a short image is kept as it came
    return true;
}

bool ReadFunctions(Payload& payload, ExecutableModule& module) {
    u32 count = 0;
    // The smallest entry is 20 bytes: four u32 fields and the unit count of an empty name.
    if (!payload.Count(count, 20))
        return false;
    for (u32 i = 0; i < count; ++i) {
        ExecutableModule::FunctionRecord record;
        if (!payload.U32(record.flags) || !payload.U32(record.codeOffset) ||
            !payload.U32(record.codeSize) || !payload.U32(record.extraLength) ||
            !payload.Name(record.name))
            return false;
        if (record.extraLength) {
            const u64 left = payload.Remaining();
            // A block that claims more than the chunk has is cut to what is left: a length of 100
            // with 60 bytes remaining reads 60. The record's extraLength keeps the claimed 100.
            const u32 take =
                record.extraLength < left ? record.extraLength : static_cast<u32>(left);
            std::vector<u8> extra(take);
            if (!payload.Bytes(extra.data(), take))
                return false;
            // Sub-records until the block is used up; one whose header or
            // bytes are cut ends the sequence.
            std::size_t at = 0;
            // `at` never passes the end of the block, so the subtraction cannot wrap. In a 20-byte
            // block, a first sub-record of 4 bytes moves `at` to 12; the 8 bytes left can then
            // hold one more header, whose length must be 0.
            while (extra.size() - at >= 8) {
                ExecutableModule::FunctionSubRecord sub;
                sub.id = nbxLoadLE32(&extra[at]);
                const u32 length = nbxLoadLE32(&extra[at + 4]);
                at += 8;
                // Compared with the bytes left rather than by adding to `at`, so a huge length
                // cannot overflow.
                if (length > extra.size() - at)
                    break;
                sub.bytes.assign(extra.begin() + static_cast<std::ptrdiff_t>(at),
                                 extra.begin() + static_cast<std::ptrdiff_t>(at + length));
                at += length;
                record.subRecords.push_back(std::move(sub));
            }
        }
        // SetFunction inserts by name, so the entries may stand in the file in any order, and a
        // later one replaces an earlier one of equal name.
        module.SetFunction(std::move(record));
    }
    return true;
}

bool ReadSymbols(Payload& payload, ExecutableModule& module) {
    u32 count = 0;
    // Two u64 values and the unit count of an empty name make 20 bytes.
    if (!payload.Count(count, 20))
        return false;
    for (u32 i = 0; i < count; ++i) {
        ExecutableModule::SymbolInfo symbol;
        if (!payload.U64(symbol.descriptor) || !payload.U64(symbol.address) ||
            !payload.Name(symbol.name))
            return false;
        module.SetSymbol(std::move(symbol));
    }
    return true;
}

bool ReadLinks(Payload& payload, ExecutableModule& module) {
    u32 flags = 0;
    if (!payload.U32(flags))
        flags = 0;
    module.linkFlags = flags;
    // Lists D and H take no bytes at all without the flag. Reading them anyway would take the next
    // list's count for theirs.
    const bool extended = (flags & ExecutableModule::kLinkExtended) != 0;
    // The lists have no tags, so this order is the format. The && chain reads from left to right
    // and stops at the first list that fails.
    return payload.Array(module.relocA) && payload.Array(module.relocB) &&
           payload.Array(module.relocC) && (!extended || payload.Array(module.relocD)) &&
           payload.ImportList(module.importE) && payload.ImportList(module.importF) &&
           payload.ImportList(module.importG) && (!extended || payload.ImportList(module.importH));
}

bool ReadNames(Payload& payload, SortedNameList& list) {
    u32 count = 0;
    if (!payload.Count(count, 4))
        return false;
    for (u32 i = 0; i < count; ++i) {
        SSystem::SString name;
        if (!payload.Name(name))
            return false;
        // Add keeps repeats on purpose, because the code image refers to names by position. The
        // names A, B, A must stay 0, 1 and 2; Link later gives 0 and 2 the same program number.
        list.Add(name);
    }
    return true;
}

bool ReadNativeImports(SChunkFile& chunks, ExecutableModule& module) {
    for (;;) {
        const int next = NextChunk(chunks);
        // The reader is still inside the outer chunk here; Load's own AscendChunk leaves it.
        if (next > 0)
            return true;
        if (next < 0)
            return false;
        if (IsChunk(chunks, ModuleChunk::kNakedFunctions)) {
            Payload payload(chunks);
            if (!ReadNames(payload, module.nativeImports) ||
                !payload.Array(module.nativeReferences))
                return false;
        }
        // Leaves the sub-chunk whether it was read or not, so that the next round starts at its
        // neighbour.
        if (chunks.AscendChunk() != 0)
            return false;
    }
}

bool ReadChunk(SChunkFile& chunks, ExecutableModule& module) {
    Payload payload(chunks);
    const u64 length = chunks.GetCurrentChunk()->length;
    if (IsChunk(chunks, ModuleChunk::kHeader)) {
        // Defaults go in first, so a header chunk shorter than nine words leaves no values of an
        // earlier load in the rest.
        ExecutableModule::SetDefaultHeader(module.header);
        u8 words[ExecutableModule::kHeaderWords * 4];
        const u32 n = payload.ReadSome(
            words, length < sizeof words ? static_cast<u32>(length) : sizeof words);
        // Takes only whole words: 10 bytes fill words 0 and 1, and the 2 bytes left over are
        // merged into word 2 below.
        for (u32 i = 0; i * 4 + 4 <= n; ++i)
            module.header[i] = nbxLoadLE32(words + i * 4);
        if (n % 4) {
            // A word cut short keeps its default in its remaining bytes.
            const u32 i = n / 4;
            u8 word[4];
            // The default is laid out in file order, so the bytes that came replace its low end. A
            // default of 0x00010000 with the bytes 34 12 gives 0x00011234. The index stays in
            // range, because a cut word means fewer than 36 bytes were read.
            nbxStoreLE32(word, module.header[i]);
            for (u32 b = 0; b < n % 4; ++b)
                word[b] = words[i * 4 + b];
            module.header[i] = nbxLoadLE32(word);
        }
        return true;
    }
    if (IsChunk(chunks, ModuleChunk::kImage))
        return ReadImage(payload, module.codeImage, length);
    if (IsChunk(chunks, ModuleChunk::kGlobalImage))
        return ReadImage(payload, module.globalImage, length);
    if (IsChunk(chunks, ModuleChunk::kConstImage))
        return ReadImage(payload, module.constImage, length);
    if (IsChunk(chunks, ModuleChunk::kSharedImage))
        return ReadImage(payload, module.sharedImage, length);
    if (IsChunk(chunks, ModuleChunk::kClassImports))
        return ReadNames(payload, module.classImports);
    if (IsChunk(chunks, ModuleChunk::kInitFunctions))
        return payload.Array(module.initFunctions) && payload.Array(module.termFunctions);
    if (IsChunk(chunks, ModuleChunk::kFunctions))
        return ReadFunctions(payload, module);
    if (IsChunk(chunks, ModuleChunk::kSymbols))
        return ReadSymbols(payload, module);
    if (IsChunk(chunks, ModuleChunk::kLinks))
        return ReadLinks(payload, module);
    if (IsChunk(chunks, ModuleChunk::kClassReferences))
        return payload.Array(module.classReferences);
    if (IsChunk(chunks, ModuleChunk::kNativeImports))
        return ReadNativeImports(chunks, module);
    return true;  // another chunk: skipped
}

}  // namespace

NBXError ExecutableModule::Load(SSystem::SFileInterface* file) {
    // Done before the file is even looked at, so a null or unreadable file also leaves an emptied
    // module.
    Reset();
    SChunkFile chunks;
    if (!file || chunks.Open(file, false, 0, nullptr) != 0)
        return 1;
    for (;;) {
        const int next = NextChunk(chunks);
        if (next > 0)
            break;
        // ReadChunk must run before AscendChunk, which leaves the chunk it reads from. On failure
        // the module keeps what was read so far, so the caller must not go on to link it.
        if (next < 0 || !ReadChunk(chunks, *this) || chunks.AscendChunk() != 0) {
            chunks.Close();
            return 1;
        }
    }
    chunks.Close();
    // The offsets can be checked only now: chunks come in any order, so the link lists may be read
    // before the code image whose size limits them.
    return PatchOffsetsFit() ? 0 : 1;
}

}  // namespace ULCZerova2
