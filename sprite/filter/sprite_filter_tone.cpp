// The tone filter: per-channel tone tables, mixed with the identity by the
// filter parameter, read from tone files or built from values.
#include <cstring>
#include <memory>

#include "graphics/codec/image_filters.h"
#include "pixel/pixel_convert.h"
#include "runtime/file/chunk_file.h"
#include "sprite/core/sprite_stream.h"
#include "sprite/filter/sprite_filter.h"

// Remaps the colour channels of a picture through four 256-entry lookup tables. The tables and
// toneFlags are the shared state: the constructor starts the tables at the identity, the tone file
// reader, the two table setters and ReadObject replace them, and Apply reads them without changing
// them. Apply blends the tables with the identity on the stack, locks the picture, then tones it
// as it is, as gray or as YUV. WriteObject and ReadObject must keep the same field order.
NBX_IMPLEMENT_CLASS(ZerovaGL::ZGLSpriteFilterTone, ZerovaGL::ZGLSpriteFilter);

namespace ZerovaGL {

namespace {

constexpr u32 kTableSize = 256;

// Sets each entry to its own index, so a lookup returns its input. Taking the array by reference
// makes the compiler reject a table of another size.
void Identity(u8 (&table)[kTableSize]) {
    for (u32 i = 0; i < kTableSize; ++i)
        table[i] = static_cast<u8>(i);
}

}  // namespace

ZGLSpriteFilterTone::ZGLSpriteFilterTone() {
    Identity(blue);
    Identity(green);
    Identity(red);
    Identity(alpha);
}

ZGLObject* ZGLSpriteFilterTone::Duplicate() {
    auto* copy = new ZGLSpriteFilterTone;
    if (!copy)
        return nullptr;
    CopyFilterTo(copy);
    // The fields of this class are copied one by one, so a new field needs a line here as well as
    // in WriteObject and ReadObject.
    copy->useParam = useParam;
    copy->toneFlags = toneFlags;
    std::memcpy(copy->blue, blue, kTableSize);
    std::memcpy(copy->green, green, kTableSize);
    std::memcpy(copy->red, red, kTableSize);
    std::memcpy(copy->alpha, alpha, kTableSize);
    return copy;
}

int ZGLSpriteFilterTone::WriteObject(SSystem::SFileInterface* stream) {
    // The base part comes first in the stream, and a nonzero result from it returns before any
    // tone data is written.
    if (const int result = ZGLSpriteFilter::WriteObject(stream); result != 0)
        return result;
    sprite_stream::Writer w(stream);
    w.U32(useParam ? 1 : 0);
    w.U32(toneFlags);
    w.Bytes(blue, kTableSize);
    w.Bytes(green, kTableSize);
    w.Bytes(red, kTableSize);
    w.Bytes(alpha, kTableSize);
    return w.Result();
}

int ZGLSpriteFilterTone::ReadObject(SSystem::SFileInterface* stream) {
    if (const int result = ZGLSpriteFilter::ReadObject(stream); result != 0)
        return result;
    sprite_stream::Reader r(stream);
    // Keeps bit 0 of the stored word: 1 reads as 1, while 2 would read as 0.
    useParam = static_cast<u8>(r.U32() & 1);
    toneFlags = r.U32();
    r.Bytes(blue, kTableSize);
    r.Bytes(green, kTableSize);
    r.Bytes(red, kTableSize);
    r.Bytes(alpha, kTableSize);
    return r.Result();
}

int ZGLSpriteFilterTone::LoadToneFile(const char16_t* path) {
    std::unique_ptr<SSystem::SFileInterface> file(
        SSystem::SFileOpener::GlobalOpenFile(path, SSystem::kOpenRead | SSystem::kOpenShareRead));
    // A file that does not open returns 1 with the current tables untouched.
    if (!file)
        return 1;
    return ReadToneFile(file.get());
}

int ZGLSpriteFilterTone::ReadToneFile(SSystem::SFileInterface* stream) {
    SSystem::SChunkFile chunks;
    if (!stream || chunks.Open(stream, false, 0, nullptr) != NBX_SUCCESS)
        return 1;
    // The reset waits until the chunk file has opened, so a failed open changes nothing. After it,
    // a channel without a chunk stays at the identity rather than keeping its earlier table.
    Identity(blue);
    Identity(green);
    Identity(red);
    Identity(alpha);
    toneFlags = 0;
    // Chunks may come in any order. If an id occurs twice, the later chunk writes over the earlier
    // one, and an id not listed below changes nothing.
    while (chunks.DescendChunk(nullptr) == NBX_SUCCESS) {
        const char* id = chunks.GetCurrentChunk()->id;
        u8* table = nullptr;
        if (SSystem::SChunkFile::CompareChunkId(id, "blue"))
            table = blue;
        else if (SSystem::SChunkFile::CompareChunkId(id, "green"))
            table = green;
        else if (SSystem::SChunkFile::CompareChunkId(id, "red"))
            table = red;
        else if (SSystem::SChunkFile::CompareChunkId(id, "alpha"))
            table = alpha;
        if (table) {
            // A short chunk leaves what it delivered.
            static_cast<void>(chunks.Read(table, kTableSize));
        } else if (SSystem::SChunkFile::CompareChunkId(id, "info")) {
            // The flags are little-endian in the file: bytes 01 02 00 00 load as 0x0201. With
            // fewer than four bytes, toneFlags keeps the value it had.
            u8 word[4];
            if (chunks.Read(word, 4) == 4)
                toneFlags = nbxLoadLE32(word);
        }
        if (chunks.AscendChunk() != NBX_SUCCESS)
            break;
    }
    // A file cut short keeps the tables read before the cut, and says so.
    return chunks.EndedCleanly() ? 0 : 1;
}

// A null pointer leaves that channel's table as it was; any other must give 256 readable bytes
// outside the table it fills. The flags are replaced in every case.
void ZGLSpriteFilterTone::SetToneTables(const u8* r, const u8* g, const u8* b, const u8* a,
                                        u32 flags) {
    if (r)
        std::memcpy(red, r, kTableSize);
    if (g)
        std::memcpy(green, g, kTableSize);
    if (b)
        std::memcpy(blue, b, kTableSize);
    if (a)
        std::memcpy(alpha, a, kTableSize);
    toneFlags = flags;
}

void ZGLSpriteFilterTone::MakeToneTables(int r, int g, int b, int a, int type, u32 flags) {
    // One builder serves all four channels, and a type without a case below uses the brightness
    // builder.
    void (*build)(u8*, int) = zglMakeBrightnessToneTable;
    switch (type) {
        case toneMultiple:
            build = zglMakeMultipleToneTable;
            break;
        case toneAdditional:
            build = zglMakeAdditionalToneTable;
            break;
        case toneOffsetMultiple:
            build = zglMakeOffsetMultipleToneTable;
            break;
        case toneGamma:
            build = zglMakeGammaToneTable;
            break;
        default:
            break;
    }
    build(red, r);
    build(green, g);
    build(blue, b);
    build(alpha, a);
    toneFlags = flags;
    // Entry 0 is forced after the builders have filled the tables, or they would overwrite it.
    // SetToneTables stores this flag but leaves entry 0 as given.
    if (flags & toneBlackStays)
        red[0] = green[0] = blue[0] = alpha[0] = 0;
}

void ZGLSpriteFilterTone::Apply(ZGLPaintContextInterface*, ZGLImageObject* image) {
    if (!image)
        return;
    u8 mixed[4][kTableSize];
    const u8* tables[4] = {red, green, blue, alpha};
    // param1 is a weight out of 256: negative values count as 0, which gives the identity, and 256
    // or more uses the tables unmixed. With weight 64, an entry of 200 at index 100 becomes (64 *
    // 200 + 192 * 100) / 256 = 125. The result goes to a local copy, so the next call starts from
    // the full tables again.
    if (useParam && param1 < 256) {
        const i32 w = std::max(param1, 0);
        for (int t = 0; t < 4; ++t) {
            for (u32 i = 0; i < kTableSize; ++i)
                mixed[t][i] = static_cast<u8>((w * tables[t][i] + (256 - w) * i32(i)) / 256);
            tables[t] = mixed[t];
        }
    }
    ZGLLockedImageBuffer locked(image, ZGLImageObject::lockReadWrite);
    ZGLImageBuffer* pixels = locked.Get();
    if (!pixels)
        return;
    ZGLImageBuffer& buffer = *pixels;
    // Gray is tested first and wins when the YUV flag is set too. The tables run after the
    // graying, so differing tables can still tint the gray picture.
    if (toneFlags & toneGray) {
        NBX_IGNORE_STATUS(zglMakeGrayImageFromRGB(&buffer), "only 32-bit pictures are toned");
        NBX_IGNORE_STATUS(
            zglApplyToneImageFilter(&buffer, nullptr, tables[0], tables[1], tables[2], tables[3]),
            "only 32-bit pictures are toned");
    } else if (toneFlags & toneYUV) {
        ZGLImageBuffer yuv = buffer;
        // Swaps just the type bits of the format and keeps its other bits, so the tables act on
        // the YUV channels.
        yuv.format = (buffer.format & ~formatTypeMask) | formatYUV;
        if (zglConvertImageBuffer(&yuv, &buffer, 0, 0, nullptr) == NBX_SUCCESS) {
            NBX_IGNORE_STATUS(
                zglApplyToneImageFilter(&yuv, nullptr, tables[0], tables[1], tables[2], tables[3]),
                "only 32-bit pictures are toned");
            NBX_IGNORE_STATUS(zglConvertImageBuffer(&buffer, &yuv, 0, 0, nullptr),
                              "the conversion back mirrors the one that worked");
        }
    } else {
        NBX_IGNORE_STATUS(
            zglApplyToneImageFilter(&buffer, nullptr, tables[0], tables[1], tables[2], tables[3]),
            "only 32-bit pictures are toned");
    }
    // Comes after the toning so that the colours are multiplied by the toned alpha, and the tables
    // see colours not yet scaled.
    if (toneFlags & toneMultiplyAlpha)
        NBX_IGNORE_STATUS(zglMultiplyImageRGBAlpha(&buffer), "only 32-bit pictures are toned");
}

}  // namespace ZerovaGL
