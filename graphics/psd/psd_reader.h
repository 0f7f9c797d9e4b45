// PSD::FileReader: reads Photoshop documents (version 1): the header, the
// layer records with their names, blend modes, flags and group markers,
// each layer's channel pixels and the merged picture. Only 8-bit RGB,
// greyscale and indexed documents are read; the image resources are
// skipped. Every length, count and rectangle from the file is checked
// against what is really there before anything is allocated.
#pragma once

#include "base/object/object.h"
#include "base/types.h"
#include "runtime/file/stream.h"
#include "runtime/memory/array.h"
#include "runtime/string/string.h"

namespace ZerovaGL {
class ZGLImageObject;
}

// Layer kinds.
inline constexpr i32 layerNormal = 0;
inline constexpr i32 layerBackground = 1;
inline constexpr i32 layerGroup = 2;       // start of a group
inline constexpr i32 layerEndOfGroup = 3;  // its end marker

// Colour modes of the header read here.
inline constexpr u32 kPsdModeGrayscale = 1;
inline constexpr u32 kPsdModeIndexed = 2;

// One channel of a layer: its id (0 red, 1 green, 2 blue, -1 transparency,
// -2 user mask, ...) and the bytes of its data.
struct PSDChannel {
    i16 id;
    u32 length;
};

struct PSDLayerInfo {
    static constexpr u32 kMaxChannels = 24;

    i32 left = 0, top = 0, width = 0, height = 0;
    // The mask's rectangle (the layer's when the layer has no mask).
    i32 maskLeft = 0, maskTop = 0, maskWidth = 0, maskHeight = 0;
    u32 channelCount = 0;
    PSDChannel channels[kMaxChannels] = {};
    u32 blendKey = 0;      // four characters big-endian ('norm' = 0x6E6F726D)
    i32 transparency = 0;  // 0 opaque .. 256 invisible
    u8 flags = 0;          // bit 1: hidden
    u8 maskFlags = 0;
    u8 maskDefaultColour = 0;
    i32 kind = layerNormal;
    u32 groupBlendKey = 0;
    SSystem::SString name;
};

// PackBits decoding of one line: header byte h >= 128 repeats the next byte
// 257 - h times, h < 128 copies the next h + 1 bytes; stops when dstLength
// bytes are written or fewer than two source bytes are left. Returns the
// bytes written.
u32 psdUnpackBits(u8* dst, u32 dstLength, const u8* src, u32 srcLength);

namespace PSD {

class FileReader : public NBXObject {
    NBX_DECLARE_CLASS()

public:
    static constexpr u32 kHeaderSize = 26;

    FileReader() = default;
    ~FileReader() override;
    FileReader(const FileReader&) = delete;
    FileReader& operator=(const FileReader&) = delete;

    // Reads the header and every layer record of a seekable stream (not
    // owned). 0, or 1 for a short read, a failed seek, a bad signature,
    // more than 24 channels or a length, count or rectangle the file does
    // not hold.
    [[nodiscard]] NBXError Open(SSystem::SFileInterface* stream);
    // 0, or 1 for an index out of range.
    [[nodiscard]] NBXError GetLayerInfo(PSDLayerInfo* out, unsigned index) const;
    // Decodes layer `index` (file order, bottom layer first; -1 the merged
    // picture) into the image. 1 on any failure (the image may then be
    // created and partly filled).
    [[nodiscard]] NBXError ReadLayerImage(ZerovaGL::ZGLImageObject* image, int index);
    // Forgets the stream and frees what Open read.
    void Close();

    u32 GetLayerCount() const { return layers.GetLength(); }
    u32 GetWidth() const { return width; }
    u32 GetHeight() const { return height; }
    u32 GetChannelCount() const { return channels; }
    u32 GetDepth() const { return depth; }
    u32 GetColourMode() const { return colourMode; }
    const SSystem::SArray<u8>& GetColourModeData() const { return colourModeData; }

private:
    struct LayerRecord {
        PSDLayerInfo info;
        u64 dataStart;  // where its first channel's data begins
    };

    [[nodiscard]] NBXError ReadLayerRecord(LayerRecord* record);
    [[nodiscard]] NBXError ParseExtraData(const u8* data, u32 length, PSDLayerInfo* info);
    [[nodiscard]] NBXError ReadMerged(ZerovaGL::ZGLImageObject* image);

    SSystem::SFileInterface* stream = nullptr;
    u32 channels = 0;
    u32 height = 0;
    u32 width = 0;
    u32 depth = 0;
    u32 colourMode = 0;
    SSystem::SArray<u8> colourModeData;
    SSystem::SObjectArray<LayerRecord> layers;
    u64 channelDataStart = 0;
    u64 imageDataStart = 0;
};

}  // namespace PSD
