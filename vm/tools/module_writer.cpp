/*
 * Serialises a ModuleImage into a chunked module file. PayloadBuilder packs little-endian values
 * and counted lists, the payload functions use it to lay out one chunk each, and WriteChunk puts
 * the result into the file. WriteModule emits the chunk groups in a fixed order, as the image's
 * write flags allow, and ModuleBytes runs it on a memory buffer. The first failure stops all later
 * chunks.
 */
#include "vm/tools/module_writer.h"

#include "base/byte_order.h"
#include "runtime/file/chunk_file.h"
#include "runtime/memory/smart_buffer.h"
#include "vm/module/module_format.h"

namespace ULCZerova2::Tools {

// Low byte first on every host: 4096 becomes 00 10 00 00. Returning the builder lets calls be
// chained in file order.
PayloadBuilder& PayloadBuilder::U32(u32 value) {
    u8 b[4];
    nbxStoreLE32(b, value);
    bytes_.insert(bytes_.end(), b, b + 4);
    return *this;
}

PayloadBuilder& PayloadBuilder::U64(u64 value) {
    u8 b[8];
    nbxStoreLE64(b, value);
    bytes_.insert(bytes_.end(), b, b + 8);
    return *this;
}

PayloadBuilder& PayloadBuilder::Bytes(const std::vector<u8>& bytes) {
    bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
    return *this;
}

// The count is in UTF-16 units, not bytes, and no terminator follows: "ab" becomes 02 00 00 00 61
// 00 62 00.
PayloadBuilder& PayloadBuilder::Name(const std::u16string& name) {
    U32(static_cast<u32>(name.size()));
    for (char16_t unit : name) {
        bytes_.push_back(static_cast<u8>(unit));
        bytes_.push_back(static_cast<u8>(unit >> 8));
    }
    return *this;
}

// A count comes before the values, so an empty list still takes four bytes.
PayloadBuilder& PayloadBuilder::Array(const std::vector<u32>& values) {
    U32(static_cast<u32>(values.size()));
    for (u32 v : values)
        U32(v);
    return *this;
}

PayloadBuilder& PayloadBuilder::Imports(const std::vector<ModuleImage::Import>& imports) {
    U32(static_cast<u32>(imports.size()));
    for (const auto& import : imports) {
        Name(import.name);
        Array(import.offsets);
    }
    return *this;
}

namespace {

using SSystem::SChunkFile;

bool WriteChunk(SChunkFile& chunks, const char* id, const std::vector<u8>& payload) {
    if (chunks.DescendChunk(id) != 0)
        return false;
    // An empty payload skips the write, but the chunk itself is still opened and closed and so
    // appears in the file with no content.
    if (!payload.empty() &&
        chunks.Write(payload.data(), static_cast<u32>(payload.size())) != payload.size())
        return false;
    return chunks.AscendChunk() == 0;
}

std::vector<u8> HeaderPayload(const ModuleImage& image) {
    std::vector<u8> bytes(36);
    for (u32 i = 0; i < 9; ++i)
        nbxStoreLE32(&bytes[i * 4], image.header[i]);
    // All nine words are encoded first, then the block is cut or padded with zeros to headerBytes.
    // A value of 20 keeps words 0 to 4, and 40 adds four zero bytes.
    bytes.resize(image.headerBytes);
    return bytes;
}

std::vector<u8> FunctionsPayload(const ModuleImage& image) {
    PayloadBuilder p;
    p.U32(static_cast<u32>(image.functions.size()));
    for (const auto& f : image.functions) {
        // The declared extraLength is written rather than the real size of extra, so a test can
        // make the two disagree. With a two-unit name and no extra bytes the record takes 16 + 4 +
        // 4 = 24 bytes.
        p.U32(f.flags).U32(f.offset).U32(f.size).U32(f.extraLength).Name(f.name).Bytes(f.extra);
    }
    return p.Get();
}

std::vector<u8> SymbolsPayload(const ModuleImage& image) {
    PayloadBuilder p;
    p.U32(static_cast<u32>(image.symbols.size()));
    for (const auto& s : image.symbols)
        p.U64(s.descriptor).U64(s.address).Name(s.name);
    return p.Get();
}

std::vector<u8> NamesPayload(const std::vector<std::u16string>& names) {
    PayloadBuilder p;
    p.U32(static_cast<u32>(names.size()));
    for (const auto& n : names)
        p.Name(n);
    return p.Get();
}

std::vector<u8> LinksPayload(const ModuleImage& image) {
    PayloadBuilder p;
    // Bit 0x8 of linkFlags decides whether the fourth relocation list and the fourth import list
    // are present. Without it relocD and importH are left out entirely, not written as empty
    // lists, so the flag word has to come first in the payload.
    const bool extended = (image.linkFlags & 0x8) != 0;
    p.U32(image.linkFlags).Array(image.relocA).Array(image.relocB).Array(image.relocC);
    if (extended)
        p.Array(image.relocD);
    p.Imports(image.importE).Imports(image.importF).Imports(image.importG);
    if (extended)
        p.Imports(image.importH);
    return p.Get();
}

}  // namespace

void ModuleImage::AddSubRecord(Function& function, u32 id, const std::vector<u8>& bytes) {
    PayloadBuilder p;
    p.U32(id).U32(static_cast<u32>(bytes.size())).Bytes(bytes);
    // Get returns a reference to the builder's own vector, so both iterators belong to the same
    // container.
    function.extra.insert(function.extra.end(), p.Get().begin(), p.Get().end());
    // Recomputed from the whole block on each call: two payload bytes give 8 + 2 = 10, and a
    // second such record gives 20. A test that wants a different declared length must set it after
    // its last AddSubRecord.
    function.extraLength = static_cast<u32>(function.extra.size());
}

NBXError WriteModule(const ModuleImage& image, SSystem::SFileInterface* out) {
    unsigned char fileHeader[SChunkFile::kHeaderSize];
    SChunkFile::MakeFileHeader(fileHeader, 0, "executable module");
    SChunkFile chunks;
    if (chunks.Open(out, false, SChunkFile::kModeWrite, fileHeader) != 0)
        return 1;
    // Each step is joined with &&, so after a failure neither the payload is built nor the chunk
    // written.
    bool ok = true;
    if (image.writeHeader)
        ok = ok && WriteChunk(chunks, ModuleChunk::kHeader, HeaderPayload(image));
    if (image.writeImages) {
        ok = ok && WriteChunk(chunks, ModuleChunk::kImage, image.code) &&
             WriteChunk(chunks, ModuleChunk::kGlobalImage, image.global) &&
             WriteChunk(chunks, ModuleChunk::kConstImage, image.constant) &&
             WriteChunk(chunks, ModuleChunk::kSharedImage, image.shared);
    }
    if (image.writeTables) {
        PayloadBuilder init;
        init.Array(image.initFunctions).Array(image.termFunctions);
        ok = ok && WriteChunk(chunks, ModuleChunk::kClassImports, NamesPayload(image.classes)) &&
             WriteChunk(chunks, ModuleChunk::kInitFunctions, init.Get()) &&
             WriteChunk(chunks, ModuleChunk::kFunctions, FunctionsPayload(image)) &&
             WriteChunk(chunks, ModuleChunk::kSymbols, SymbolsPayload(image));
    }
    if (image.writeLinks) {
        PayloadBuilder refs;
        refs.Array(image.classReferences);
        ok = ok && WriteChunk(chunks, ModuleChunk::kLinks, LinksPayload(image)) &&
             WriteChunk(chunks, ModuleChunk::kClassReferences, refs.Get());
    }
    if (image.writeNativeImports && ok) {
        PayloadBuilder naked;
        naked.Bytes(NamesPayload(image.natives)).Array(image.nativeReferences);
        // The names and references sit in a chunk nested inside the native imports chunk.
        // WriteChunk closes the inner one, and the final AscendChunk closes the outer, which must
        // happen before any extra chunk is written or that chunk would land inside it.
        ok = chunks.DescendChunk(ModuleChunk::kNativeImports) == 0 &&
             WriteChunk(chunks, ModuleChunk::kNakedFunctions, naked.Get()) &&
             chunks.AscendChunk() == 0;
    }
    for (const auto& raw : image.extraChunks)
        ok = ok && WriteChunk(chunks, raw.id.c_str(), raw.payload);
    // Closed whether or not the chunks succeeded.
    chunks.Close();
    return ok ? 0 : 1;
}

std::vector<u8> ModuleBytes(const ModuleImage& image) {
    SSystem::SSmartBuffer buffer;
    // A failed write gives an empty vector, so callers can tell failure by emptiness.
    if (WriteModule(image, &buffer) != 0)
        return {};
    std::vector<u8> bytes(static_cast<std::size_t>(buffer.GetLength()));
    // A short read leaves no module: callers see none rather than a cut one.
    if (!bytes.empty() &&
        buffer.ReadAt(0, bytes.data(), static_cast<u32>(bytes.size())) != bytes.size())
        return {};
    return bytes;
}

}  // namespace ULCZerova2::Tools
