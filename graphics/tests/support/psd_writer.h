// Test-side writer of Photoshop documents (version 1), from the file's
// rules as the reader knows them: the header, colour-mode data, image
// resources, layer records (rectangle, channels, blend block, mask data,
// blending ranges, padded name, "8BIM" information blocks), each layer's
// channel data raw or PackBits, and the merged picture.
#pragma once

#include <string>
#include <vector>

#include "base/types.h"

namespace graphics_test::psd {

using Bytes = std::vector<u8>;

inline void Put16(Bytes& b, u32 v) {
    b.push_back(static_cast<u8>(v >> 8));
    b.push_back(static_cast<u8>(v));
}
inline void Put32(Bytes& b, u32 v) {
    for (int s = 24; s >= 0; s -= 8)
        b.push_back(static_cast<u8>(v >> s));
}
inline void PutText(Bytes& b, const char* four) {
    for (int i = 0; i < 4; ++i)
        b.push_back(static_cast<u8>(four[i]));
}
inline void Append(Bytes& b, const Bytes& more) {
    b.insert(b.end(), more.begin(), more.end());
}
inline u32 Key(const char* four) {
    return u32(u8(four[0])) << 24 | u32(u8(four[1])) << 16 | u32(u8(four[2])) << 8 | u8(four[3]);
}

// PackBits: runs of 2 to 128 equal bytes as (257 - n, byte), anything else
// as literal runs of up to 128 bytes (n - 1, bytes).
inline Bytes PackBits(const Bytes& row) {
    Bytes out;
    std::size_t i = 0;
    while (i < row.size()) {
        std::size_t run = 1;
        while (i + run < row.size() && run < 128 && row[i + run] == row[i])
            ++run;
        if (run >= 2) {
            out.push_back(static_cast<u8>(257 - run));
            out.push_back(row[i]);
            i += run;
            continue;
        }
        std::size_t literal = 1;
        while (i + literal < row.size() && literal < 128 &&
               !(i + literal + 1 < row.size() && row[i + literal] == row[i + literal + 1]))
            ++literal;
        out.push_back(static_cast<u8>(literal - 1));
        out.insert(out.end(), row.begin() + i, row.begin() + i + literal);
        i += literal;
    }
    return out;
}

// Rows of `width` samples, raw (compression 0) or PackBits (1) with the
// byte counts of all rows first.
inline Bytes RowData(const Bytes& samples, u32 width, u32 rows, bool packed) {
    Bytes out;
    if (!packed) {
        out = samples;
        return out;
    }
    // Rows the samples really hold (a test may describe an odd rectangle).
    if (width == 0 || rows > samples.size() / width)
        rows = width ? static_cast<u32>(samples.size() / width) : 0;
    std::vector<Bytes> packedRows;
    for (u32 r = 0; r < rows; ++r)
        packedRows.push_back(
            PackBits(Bytes(samples.begin() + r * width, samples.begin() + (r + 1) * width)));
    for (const Bytes& p : packedRows)
        Put16(out, static_cast<u32>(p.size()));
    for (const Bytes& p : packedRows)
        Append(out, p);
    return out;
}

struct Channel {
    i16 id;
    Bytes samples;  // width x height of its rectangle (the mask's for id -2)
    bool packed = false;
    int compression = -1;  // written as it is when not negative (raw rows follow)
};

struct Block {
    std::string key;
    Bytes data;
};

struct Layer {
    i32 top = 0, left = 0, bottom = 0, right = 0;
    std::vector<Channel> channels;
    std::string blendKey = "norm";
    u8 opacity = 255;
    u8 flags = 0;
    bool hasMask = false;
    i32 maskTop = 0, maskLeft = 0, maskBottom = 0, maskRight = 0;
    u8 maskDefault = 0, maskFlags = 0;
    Bytes ranges;  // blending ranges
    Bytes name;    // the length-prefixed name's bytes (Shift_JIS)
    std::vector<Block> blocks;

    u32 Width() const { return static_cast<u32>(right - left); }
    u32 Height() const { return static_cast<u32>(bottom - top); }
};

// Information blocks.
inline Block Luni(const std::u16string& text) {
    Block b{"luni", {}};
    Put32(b.data, static_cast<u32>(text.size()));
    for (char16_t c : text)
        Put16(b.data, c);
    return b;
}
inline Block Lnsr(const char* value) {
    Block b{"lnsr", {}};
    PutText(b.data, value);
    return b;
}
// A group start (divider type, "8BIM", blend key) or, without a key, the
// 4-byte end-of-group form.
inline Block Lsct(u32 type, const char* blendKey = nullptr) {
    Block b{"lsct", {}};
    Put32(b.data, type);
    if (blendKey) {
        PutText(b.data, "8BIM");
        PutText(b.data, blendKey);
    }
    return b;
}

struct Document {
    u32 channels = 3;
    u32 width = 4, height = 4;
    u32 depth = 8;
    u32 mode = 3;  // RGB
    Bytes colourModeData;
    Bytes resources;
    std::vector<Layer> layers;
    bool negativeCount = false;
    bool layerSection = true;
    // The merged picture: `channels` planes of width x height samples.
    std::vector<Bytes> merged;
    bool mergedPacked = false;
};

inline Bytes LayerExtra(const Layer& l) {
    Bytes extra;
    if (l.hasMask) {
        Put32(extra, 20);
        Put32(extra, static_cast<u32>(l.maskTop));
        Put32(extra, static_cast<u32>(l.maskLeft));
        Put32(extra, static_cast<u32>(l.maskBottom));
        Put32(extra, static_cast<u32>(l.maskRight));
        extra.push_back(l.maskDefault);
        extra.push_back(l.maskFlags);
        Put16(extra, 0);
    } else {
        Put32(extra, 0);
    }
    Put32(extra, static_cast<u32>(l.ranges.size()));
    Append(extra, l.ranges);
    // Length byte and text fill a multiple of 4 bytes.
    Bytes name{static_cast<u8>(l.name.size())};
    Append(name, l.name);
    while (name.size() % 4)
        name.push_back(0);
    Append(extra, name);
    for (const Block& b : l.blocks) {
        PutText(extra, "8BIM");
        PutText(extra, b.key.c_str());
        Put32(extra, static_cast<u32>(b.data.size()));
        Append(extra, b.data);
    }
    return extra;
}

inline Bytes ChannelData(const Layer& l, const Channel& c) {
    const bool mask = c.id == -2;
    const u32 w = mask ? static_cast<u32>(l.maskRight - l.maskLeft) : l.Width();
    const u32 h = mask ? static_cast<u32>(l.maskBottom - l.maskTop) : l.Height();
    Bytes out;
    if (c.compression >= 0) {
        Put16(out, static_cast<u32>(c.compression));
        Append(out, c.samples);
        return out;
    }
    Put16(out, c.packed ? 1 : 0);
    Append(out, RowData(c.samples, w, h, c.packed));
    return out;
}

inline Bytes Write(const Document& d) {
    Bytes out;
    PutText(out, "8BPS");
    Put16(out, 1);
    out.insert(out.end(), 6, 0);
    Put16(out, d.channels);
    Put32(out, d.height);
    Put32(out, d.width);
    Put16(out, d.depth);
    Put16(out, d.mode);
    Put32(out, static_cast<u32>(d.colourModeData.size()));
    Append(out, d.colourModeData);
    Put32(out, static_cast<u32>(d.resources.size()));
    Append(out, d.resources);

    Bytes section;
    if (d.layerSection) {
        Bytes info;
        const int count = static_cast<int>(d.layers.size());
        Put16(info, static_cast<u32>(d.negativeCount ? -count : count));
        for (const Layer& l : d.layers) {
            Put32(info, static_cast<u32>(l.top));
            Put32(info, static_cast<u32>(l.left));
            Put32(info, static_cast<u32>(l.bottom));
            Put32(info, static_cast<u32>(l.right));
            Put16(info, static_cast<u32>(l.channels.size()));
            for (const Channel& c : l.channels) {
                Put16(info, static_cast<u16>(c.id));
                Put32(info, static_cast<u32>(ChannelData(l, c).size()));
            }
            PutText(info, "8BIM");
            PutText(info, l.blendKey.c_str());
            info.push_back(l.opacity);
            info.push_back(0);  // clipping
            info.push_back(l.flags);
            info.push_back(0);  // filler
            const Bytes extra = LayerExtra(l);
            Put32(info, static_cast<u32>(extra.size()));
            Append(info, extra);
        }
        for (const Layer& l : d.layers)
            for (const Channel& c : l.channels)
                Append(info, ChannelData(l, c));
        Put32(section, static_cast<u32>(info.size()));
        Append(section, info);
        Put32(section, 0);  // global layer mask information
    }
    Put32(out, static_cast<u32>(section.size()));
    Append(out, section);

    Put16(out, d.mergedPacked ? 1 : 0);
    if (d.mergedPacked) {
        std::vector<Bytes> rows;
        for (const Bytes& plane : d.merged)
            for (u32 r = 0; r < d.height; ++r)
                rows.push_back(PackBits(
                    Bytes(plane.begin() + r * d.width, plane.begin() + (r + 1) * d.width)));
        for (const Bytes& p : rows)
            Put16(out, static_cast<u32>(p.size()));
        for (const Bytes& p : rows)
            Append(out, p);
    } else {
        for (const Bytes& plane : d.merged)
            Append(out, plane);
    }
    return out;
}

}  // namespace graphics_test::psd
