// The header and layer records of a Photoshop document.
#include "graphics/psd/psd_reader.h"

#include <cstring>

#include "graphics/psd/psd_input.h"
#include "runtime/string/text_encoding.h"

NBX_IMPLEMENT_CLASS(PSD::FileReader, NBXObject);

namespace PSD {

using detail::Input;
using detail::LoadBE16;
using detail::LoadBE32;

namespace {

constexpr u32 kSignature = 0x38425053;  // "8BPS"
constexpr u32 k8BIM = 0x3842494D;
// Keys of the additional blocks that ParseExtraData evaluates; blocks with other keys are stepped
// over.
constexpr u32 kLuni = 0x6C756E69;
constexpr u32 kLnsr = 0x6C6E7372;
constexpr u32 kLsct = 0x6C736374;
// Values found inside a kLnsr block, not block keys.
constexpr u32 kBgnd = 0x62676E64;
constexpr u32 kLset = 0x6C736574;
// A side of a rectangle longer than this is no document's.
constexpr i64 kMaxSide = 1 << 20;

// The size of a rectangle given by its edges; false when it is inverted or
// absurd.
bool RectangleSize(i32 top, i32 left, i32 bottom, i32 right, i32* width, i32* height) {
    // Taken in 64 bits because the difference of two 32-bit edges can overflow. Equal edges are
    // accepted and give an empty rectangle.
    const i64 w = i64{right} - left, h = i64{bottom} - top;
    if (w < 0 || h < 0 || w > kMaxSide || h > kMaxSide)
        return false;
    *width = static_cast<i32>(w);
    *height = static_cast<i32>(h);
    return true;
}

i32 Signed32(const u8* p) {
    return static_cast<i32>(LoadBE32(p));
}

}  // namespace

FileReader::~FileReader() {
    Close();
}

void FileReader::Close() {
    // The stream is only forgotten, not deleted: it belongs to the caller.
    stream = nullptr;
    colourModeData.RemoveAll();
    layers.RemoveAll();
    channels = height = width = depth = colourMode = 0;
    channelDataStart = imageDataStart = 0;
}

// Walks the sections in file order, since each begins where the one before it ends. A failure
// leaves the reader partly filled until the next Open or Close.
NBXError FileReader::Open(SSystem::SFileInterface* file) {
    Close();
    if (!file)
        return NBX_FAILURE;
    stream = file;
    Input in(file);
    u8 header[kHeaderSize];
    if (!in.Read(header, kHeaderSize) || LoadBE32(header) != kSignature)
        return NBX_FAILURE;
    channels = LoadBE16(header + 12);
    height = LoadBE32(header + 14);
    width = LoadBE32(header + 18);
    depth = LoadBE16(header + 22);
    colourMode = LoadBE16(header + 24);

    // Colour-mode data: kept (the palette of indexed documents).
    u32 length = 0;
    // The length is compared with the bytes left before the array is sized by it; 0 is valid and
    // leaves the array empty.
    if (!in.U32(&length) || length > in.Remaining() || !colourModeData.SetLength(length) ||
        (length && !in.Read(colourModeData.GetData(), length)))
        return NBX_FAILURE;
    // Image resources: skipped.
    if (!in.U32(&length) || !in.SeekTo(in.Position() + length))
        return NBX_FAILURE;
    // Layer and mask information.
    if (!in.U32(&length))
        return NBX_FAILURE;
    // Computed from the section's length, so the merged picture is found however much of the
    // section is parsed below.
    imageDataStart = in.Position() + length;
    if (imageDataStart > in.Length())
        return NBX_FAILURE;
    if (length != 0) {
        u32 infoLength = 0, count = 0;
        if (!in.U32(&infoLength))
            return NBX_FAILURE;
        if (infoLength != 0) {
            if (!in.U16(&count))
                return NBX_FAILURE;
            // A negative count (the first alpha channel holds the merged
            // transparency) counts as its magnitude, -32768 included.
            int layerCount = static_cast<i16>(count);
            // Held in an int, where 32768 fits; an i16 could not hold it.
            if (layerCount < 0)
                layerCount = -layerCount;
            for (int i = 0; i < layerCount; ++i) {
                auto* record = new (std::nothrow) LayerRecord();
                // Added before it is parsed, so Close also clears a record whose parsing fails.
                if (!record || layers.Add(record) < 0)
                    return NBX_FAILURE;
                if (ReadLayerRecord(record) != NBX_SUCCESS)
                    return NBX_FAILURE;
            }
        }
    }
    // The records end here and the channel data follows directly. Without layers this position is
    // not used to find any pixels.
    channelDataStart = in.Position();
    // Each layer's data follows the one before; all of it must be there.
    u64 start = channelDataStart;
    // Running sum of the channel lengths: if a layer starts at 1000 and its channels take 100 and
    // 50 bytes, the next one starts at 1150. ReadLayerImage seeks by these positions.
    for (u32 i = 0; i < layers.GetLength(); ++i) {
        layers[i]->dataStart = start;
        for (u32 c = 0; c < layers[i]->info.channelCount; ++c)
            start += layers[i]->info.channels[c].length;
        if (start > in.Length())
            return NBX_FAILURE;
    }
    return NBX_SUCCESS;
}

// Reads the fixed part field by field and the variable rest in one piece, which leaves the stream
// at the next record whatever ParseExtraData makes of that rest.
NBXError FileReader::ReadLayerRecord(LayerRecord* record) {
    Input in(stream);
    PSDLayerInfo& info = record->info;
    u8 head[18];
    if (!in.Read(head, sizeof head))
        return NBX_FAILURE;
    // The edges are stored as top, left, bottom, right.
    const i32 top = Signed32(head), left = Signed32(head + 4);
    if (!RectangleSize(top, left, Signed32(head + 8), Signed32(head + 12), &info.width,
                       &info.height))
        return NBX_FAILURE;
    // The mask starts out as the layer's own rectangle; ParseExtraData replaces it when mask data
    // is present.
    info.left = info.maskLeft = left;
    info.top = info.maskTop = top;
    info.maskWidth = info.width;
    info.maskHeight = info.height;
    info.channelCount = LoadBE16(head + 16);
    // The channels go into a fixed array, so this check must come before the loop.
    if (info.channelCount > PSDLayerInfo::kMaxChannels)
        return NBX_FAILURE;
    for (u32 c = 0; c < info.channelCount; ++c) {
        u8 entry[6];
        if (!in.Read(entry, sizeof entry))
            return NBX_FAILURE;
        info.channels[c].id = static_cast<i16>(LoadBE16(entry));
        info.channels[c].length = LoadBE32(entry + 2);
    }
    u8 blend[16];
    if (!in.Read(blend, sizeof blend))
        return NBX_FAILURE;
    info.blendKey = LoadBE32(blend + 4);
    const u32 opacity = blend[8];
    // Opacity 0 to 255 is stretched to 0 to 256 and inverted: 255 gives 256 - (255 + 1) = 0, 128
    // gives 256 - 129 = 127 and 0 gives 256.
    info.transparency = static_cast<i32>(256 - (opacity + (opacity >> 7)));
    info.flags = blend[10];
    const u32 extraLength = LoadBE32(blend + 12);
    if (extraLength > in.Remaining())
        return NBX_FAILURE;
    SSystem::SArray<u8> extra;
    if (!extra.SetLength(extraLength) || (extraLength && !in.Read(extra.GetData(), extraLength)))
        return NBX_FAILURE;
    return ParseExtraData(extra.GetData(), extraLength, &info);
}

// Steps through the mask data, blending ranges, name and additional blocks, moving on by each
// part's stored length. A part that does not fit fails the record, but a cut-off additional block
// is only shortened.
NBXError FileReader::ParseExtraData(const u8* data, u32 length, PSDLayerInfo* info) {
    u64 at = 0;
    // The offset is 64 bits wide, so adding any 32-bit length to it cannot wrap round.
    auto have = [&](u64 bytes) { return at + bytes <= length; };
    // Layer mask data: the first 20 bytes are kept.
    if (!have(4))
        return NBX_FAILURE;
    const u32 maskLength = LoadBE32(data + at);
    at += 4;
    if (!have(maskLength))
        return NBX_FAILURE;
    // Up to the flags byte 18 bytes are needed; with fewer, as when the length is 0 for no mask,
    // the layer's rectangle stays.
    if (maskLength >= 18) {
        const u8* m = data + at;
        const i32 top = Signed32(m), left = Signed32(m + 4);
        if (!RectangleSize(top, left, Signed32(m + 8), Signed32(m + 12), &info->maskWidth,
                           &info->maskHeight))
            return NBX_FAILURE;
        info->maskTop = top;
        info->maskLeft = left;
        info->maskDefaultColour = m[16];
        info->maskFlags = m[17];
    }
    at += maskLength;
    // Blending ranges: skipped.
    if (!have(4))
        return NBX_FAILURE;
    const u32 rangesLength = LoadBE32(data + at);
    at += 4;
    if (!have(rangesLength))
        return NBX_FAILURE;
    at += rangesLength;
    // The name, a length byte and the text, padded to a multiple of 4.
    if (!have(1))
        return NBX_FAILURE;
    const u32 nameLength = data[at];
    if (!have(1 + nameLength))
        return NBX_FAILURE;
    // Text that cannot be decoded does not fail the record. A kLuni block further on replaces this
    // name.
    if (SSystem::DecodeText(info->name, SSystem::kEncodingShiftJIS, data + at + 1,
                            static_cast<int>(nameLength)) < 0)
        info->name = SSystem::SString(u"");
    // The length byte is part of the padded size: a name of 5 bytes takes (1 + 5 + 3) & ~3 = 8.
    // This may step past the end, and then the loop below does not start.
    at += (1 + nameLength + 3) & ~u64{3};
    // Additional layer information blocks.
    while (have(12) && LoadBE32(data + at) == k8BIM) {
        const u32 key = LoadBE32(data + at + 4);
        const u64 blockLength = LoadBE32(data + at + 8);
        const u8* block = data + at + 12;
        at += 12;
        // The loop condition guaranteed 12 more bytes, so this cannot go below zero.
        const u64 available = length - at;
        const u64 inside = blockLength < available ? blockLength : available;
        if (key == kLuni && inside >= 4) {
            const u64 count = LoadBE32(block);
            // Each unit takes two bytes after the four of the count. A count that is too large is
            // ignored and the earlier name stays.
            if (count <= (inside - 4) / 2) {
                SSystem::SString name;
                char16_t* units = name.GetBuffer(static_cast<int>(count));
                if (units) {
                    for (u64 i = 0; i < count; ++i)
                        units[i] = static_cast<char16_t>(LoadBE16(block + 4 + 2 * i));
                    name.ReleaseBuffer(static_cast<int>(count));
                    info->name = name;
                }
            }
        } else if (key == kLnsr && inside >= 4) {
            const u32 source = LoadBE32(block);
            if (source == kBgnd)
                info->kind = layerBackground;
            else if (source == kLset)
                info->kind = layerEndOfGroup;
        } else if (key == kLsct) {
            // The short form marks the end of a group. The long form starts one and must carry the
            // signature ahead of its blend key.
            if (blockLength < 12) {
                info->kind = layerEndOfGroup;
            } else if (inside >= 12 && LoadBE32(block + 4) == k8BIM) {
                info->kind = layerGroup;
                info->groupBlendKey = LoadBE32(block + 8);
            }
        }
        // For a shortened block this is exactly the end of the data, which ends the loop.
        at += inside;
    }
    return NBX_SUCCESS;
}

NBXError FileReader::GetLayerInfo(PSDLayerInfo* out, unsigned index) const {
    if (!out || index >= layers.GetLength() || !layers[index])
        return NBX_FAILURE;
    *out = layers[index]->info;
    return NBX_SUCCESS;
}

}  // namespace PSD

u32 psdUnpackBits(u8* dst, u32 dstLength, const u8* src, u32 srcLength) {
    u32 written = 0, at = 0;
    // A header byte is useful only with at least one byte after it, so both branches can read
    // src[at] without a further check.
    while (written < dstLength && srcLength - at >= 2) {
        const u32 h = src[at++];
        if (h >= 128) {
            // h = 254 repeats the next byte 257 - 254 = 3 times; the run is cut to the room left
            // in the row.
            u32 n = 257 - h;
            if (n > dstLength - written)
                n = dstLength - written;
            std::memset(dst + written, src[at++], n);
            written += n;
        } else {
            u32 n = h + 1;
            if (n > dstLength - written)
                n = dstLength - written;
            // The copy is limited by the output and also by the source, which may end inside a
            // run.
            if (n > srcLength - at)
                n = srcLength - at;
            std::memcpy(dst + written, src + at, n);
            written += n;
            // Skips the whole run even when the output took only part of it, but stops at the end
            // of the source, so srcLength - at cannot wrap.
            at += h + 1 < srcLength - at ? h + 1 : srcLength - at;
        }
    }
    // Less than dstLength when the source ran out; the rest of dst is untouched, which is why
    // RowReader clears its row first.
    return written;
}
