// The pixels of a Photoshop document: each layer's channels and the merged
// picture, raw or PackBits-compressed, into image objects.
#include <algorithm>
#include <cstring>
#include <vector>

#include "graphics/object/image_object.h"
#include "graphics/psd/psd_input.h"
#include "graphics/psd/psd_reader.h"

namespace PSD {

using ZerovaGL::ZGLImageObject;

namespace {

// PackBits cannot make more than 128 bytes of two: a channel of `length`
// bytes holds at most this many samples.
constexpr u64 kMaxExpansion = 128;

// Reads the rows of one channel: raw rows of `width` bytes, or PackBits
// rows whose byte counts were read before.
class RowReader {
public:
    // Both buffers are reused from row to row; the reader continues at the stream's current
    // position, so the caller seeks first.
    RowReader(detail::Input& in, u32 width) : in_(in), width_(width), row_(width) {}

    bool Raw() {
        std::fill(row_.begin(), row_.end(), 0);
        return width_ == 0 || in_.Read(row_.data(), width_);
    }
    bool Packed(u32 bytes) {
        // Cleared first because the packed data may decode to fewer than width_ bytes; the rest of
        // the row is then 0 and not left over from the row before.
        std::fill(row_.begin(), row_.end(), 0);
        packed_.resize(bytes);
        // Takes exactly the counted bytes, however many of them the decoder uses, so the next row
        // starts at the right place.
        if (bytes && !in_.Read(packed_.data(), bytes))
            return false;
        psdUnpackBits(row_.data(), width_, packed_.data(), bytes);
        return true;
    }
    const u8* Row() const { return row_.data(); }

private:
    detail::Input& in_;
    u32 width_;
    std::vector<u8> row_;
    std::vector<u8> packed_;
};

// Where a channel's sample goes and how.
struct Target {
    u8* pixels;
    i64 pitchLine;
    i32 pitchPixel;
    i32 width, height;  // of the picture
    // Colour pixels are stored blue, green, red, alpha: bytes 0 to 3.
    u32 byte;           // byte of the pixel
    bool multiply;      // a = (a x (value + 1)) >> 8 instead of a copy
};

// Writes one row of samples at (x0, y) and drops what falls outside the picture, as a mask's
// rectangle may reach beyond its layer.
void StoreRow(const Target& t, const u8* row, i64 x0, i64 y, u32 width) {
    if (y < 0 || y >= t.height)
        return;
    u8* line = t.pixels + y * t.pitchLine;
    for (u32 i = 0; i < width; ++i) {
        // Signed 64 bits, so a negative x0 works and the sum cannot overflow.
        const i64 x = x0 + i;
        if (x < 0 || x >= t.width)
            continue;
        // The + 1 makes 255 neutral: a x 256 >> 8 is a again, while 0 clears it. For a = 200 and a
        // value of 128 the result is 200 x 129 >> 8 = 100.
        u8* p = line + x * t.pitchPixel + t.byte;
        *p = t.multiply ? static_cast<u8>((*p * (row[i] + 1u)) >> 8) : row[i];
    }
}

// The row byte counts of `rows` PackBits rows.
bool ReadCounts(detail::Input& in, u64 rows, std::vector<u32>& counts) {
    // Two bytes a row must really be there before the vector is sized by a number from the file.
    if (rows * 2 > in.Remaining())
        return false;
    counts.resize(static_cast<std::size_t>(rows));
    for (u32& c : counts)
        if (!in.U16(&c))
            return false;
    return true;
}

// Creates the picture and locks it read-write; the target covers it. Null
// when either fails.
u8* CreateLocked(ZGLImageObject* image, i32 width, i32 height, u32 format, u32 bytes,
                 Target* target) {
    if (image->CreateImage(width, height, format, 8 * bytes, 0, 1, 0) != NBX_SUCCESS)
        return nullptr;
    ZGLImageBufferInfo locked;
    u8* pixels = image->LockBuffer(&locked, ZGLImageObject::lockReadWrite, nullptr);
    *target = {pixels, locked.pitchLine, locked.pitchPixel, width, height, 0, false};
    // On success the image stays locked; both callers pass it to a ZGLImageLockHolder, which
    // covers their later returns.
    return pixels;
}

}  // namespace

// Chooses a pixel format from the colour mode and channel count, checks the sizes against the
// stored data, creates the image and then decodes channel after channel into it. The stream given
// to Open must still be alive.
NBXError FileReader::ReadLayerImage(ZGLImageObject* image, int index) {
    if (!stream || !image)
        return NBX_FAILURE;
    if (index == -1)
        return ReadMerged(image);
    if (index < 0 || static_cast<u32>(index) >= layers.GetLength())
        return NBX_FAILURE;
    const LayerRecord& record = *layers[static_cast<u32>(index)];
    const PSDLayerInfo& info = record.info;
    // Rows are read one byte a sample: only 8-bit documents.
    if (info.channelCount == 0 || depth != 8)
        return NBX_FAILURE;
    const bool indexed = colourMode == kPsdModeIndexed;
    // A layer with fewer than three channels takes one of the grey paths even in a colour
    // document.
    const bool colour = !indexed && colourMode != kPsdModeGrayscale && info.channelCount >= 3;
    u32 format, bytes = 4, read = info.channelCount;
    bool greyAndAlpha = false;
    if (colour) {
        // Three channels leave no room for transparency. The pixel still takes four bytes, so the
        // byte positions are the same in both formats.
        format = info.channelCount == 3 ? formatRGB : formatARGB | formatFlagNoProductOfAlpha;
    } else if (indexed) {
        format = formatARGB | formatFlagPalette;
        bytes = 1;
        // Only the first channel, the palette indices, is read.
        read = 1;
    } else if (info.channelCount == 1) {
        format = formatGray;
        bytes = 1;
    } else {
        format = formatARGB | formatFlagNoProductOfAlpha;
        // The grey channel has id 0 and so lands in byte 2; the last loop of the method spreads it
        // to the other two colours.
        greyAndAlpha = true;
    }

    // Every channel to read must be able to hold its rectangle's samples,
    // and the channels together the picture's.
    u64 total = 0;
    for (u32 k = 0; k < read; ++k) {
        const PSDChannel& ch = info.channels[k];
        const bool mask = ch.id == -2;
        // A mask channel is measured by its own rectangle. Open accepted only sides from 0 to 1 <<
        // 20, so the product fits easily.
        const u64 samples =
            u64(mask ? info.maskWidth : info.width) * u64(mask ? info.maskHeight : info.height);
        // The first two bytes are the compression word. As an example, 1000 x 1000 samples need a
        // length of at least 7813 bytes.
        if (ch.length < 2 || samples > kMaxExpansion * ch.length)
            return NBX_FAILURE;
        total += ch.length;
    }
    // (An empty side is made one pixel long.)
    if (u64(std::max(info.width, 1)) * u64(std::max(info.height, 1)) > kMaxExpansion * total)
        return NBX_FAILURE;

    Target target;
    u8* pixels = CreateLocked(image, info.width, info.height, format, bytes, &target);
    if (!pixels)
        return NBX_FAILURE;
    ZerovaGL::ZGLImageLockHolder unlock(image, ZGLImageObject::lockReadWrite);
    detail::Input in(stream);
    std::vector<u32> counts;
    u64 start = record.dataStart;
    bool alphaSeen = false;
    for (u32 k = 0; k < read; ++k) {
        const PSDChannel& ch = info.channels[k];
        const u64 here = start;
        // Advanced by the stored length and not by what was decoded, so each channel is found even
        // if the one before it left bytes unread.
        start += ch.length;
        u32 compression = 0;
        // 0 is raw and 1 is PackBits; other compressions are refused.
        if (!in.SeekTo(here) || !in.U16(&compression) || compression > 1)
            return NBX_FAILURE;
        const bool mask = ch.id == -2;
        // The mask's offset inside the layer. With the layer at 100 and the mask at 90 it is -10,
        // and StoreRow drops the first ten samples of each row.
        const i64 x0 = mask ? i64{info.maskLeft} - info.left : 0;
        const i64 y0 = mask ? i64{info.maskTop} - info.top : 0;
        const u32 w = static_cast<u32>(mask ? info.maskWidth : info.width);
        const u32 h = static_cast<u32>(mask ? info.maskHeight : info.height);
        if (compression == 0 && u64{w} * h > in.Remaining())
            return NBX_FAILURE;
        // The byte counts of all the channel's rows stand together ahead of the first row.
        if (compression == 1 && !ReadCounts(in, h, counts))
            return NBX_FAILURE;
        if (bytes == 1) {
            target.byte = 0;
            target.multiply = false;
        } else {
            // Ids 0, 1 and 2 go to red, green and blue; any other id goes to alpha. The first such
            // channel is copied and later ones are multiplied in, so transparency and user mask
            // combine.
            target.byte = ch.id == 0 ? 2 : ch.id == 1 ? 1 : ch.id == 2 ? 0 : 3;
            target.multiply = target.byte == 3 && alphaSeen;
        }
        RowReader rows(in, w);
        for (u32 r = 0; r < h; ++r) {
            if (!(compression == 0 ? rows.Raw() : rows.Packed(counts[r])))
                return NBX_FAILURE;
            StoreRow(target, rows.Row(), x0, y0 + r, w);
        }
        // As an unsigned value a negative id is large: -1 becomes 65535 and counts as alpha.
        if (static_cast<u16>(ch.id) > 2)
            alphaSeen = true;
        // A user mask whose default colour is 0 hides what lies outside it.
        if (mask && info.maskDefaultColour == 0 && bytes == 4) {
            // StoreRow reached only pixels under the mask's rectangle, so the alpha around it is
            // cleared here.
            for (i32 y = 0; y < info.height; ++y)
                for (i32 x = 0; x < info.width; ++x)
                    if (x < x0 || x >= x0 + w || y < y0 || y >= y0 + h)
                        pixels[y * target.pitchLine + x * target.pitchPixel + 3] = 0;
        }
    }
    if (greyAndAlpha) {
        for (i32 y = 0; y < info.height; ++y)
            for (i32 x = 0; x < info.width; ++x) {
                u8* p = pixels + y * target.pitchLine + x * target.pitchPixel;
                p[0] = p[1] = p[2];
            }
    }
    return NBX_SUCCESS;
}

// Reads the picture stored after the layer section. Its planes follow one another whole, under a
// single compression word, so one seek is enough.
NBXError FileReader::ReadMerged(ZGLImageObject* image) {
    u32 planes = channels;
    // The image takes signed sides, so larger ones must be refused before the casts below.
    if (planes == 0 || depth != 8 || width > 0x7FFFFFFF || height > 0x7FFFFFFF)
        return NBX_FAILURE;
    const bool indexed = colourMode == kPsdModeIndexed;
    u32 format, bytes = 4, read = planes;
    if (indexed || colourMode == kPsdModeGrayscale || planes < 3) {
        format = indexed ? formatARGB | formatFlagPalette : formatGray;
        bytes = 1;
        if (indexed)
            read = 1;
    } else {
        format = planes == 3 ? formatRGB : formatARGB;
    }
    detail::Input in(stream);
    u32 compression = 0;
    if (!in.SeekTo(imageDataStart) || !in.U16(&compression) || compression > 1)
        return NBX_FAILURE;
    const u64 samples = u64{std::max(width, 1u)} * std::max(height, 1u);
    const u64 remaining = in.Remaining();
    // A packed picture has a byte count for each row of every plane, including planes that are not
    // read.
    if (compression == 0
            ? samples * planes > remaining
            : u64{planes} * height * 2 > remaining || samples > kMaxExpansion * remaining)
        return NBX_FAILURE;
    std::vector<u32> counts;
    if (compression == 1 && !ReadCounts(in, u64{planes} * height, counts))
        return NBX_FAILURE;

    Target target;
    if (!CreateLocked(image, static_cast<i32>(width), static_cast<i32>(height), format, bytes,
                      &target))
        return NBX_FAILURE;
    ZerovaGL::ZGLImageLockHolder unlock(image, ZGLImageObject::lockReadWrite);
    RowReader rows(in, width);
    for (u32 j = 0; j < read; ++j) {
        if (bytes == 1) {
            target.byte = 0;
            // In a one-byte picture the further planes are multiplied into the grey value, so grey
            // 200 under a second plane of 128 becomes 100.
            target.multiply = j > 0;
        } else {
            // Planes 0, 1 and 2 are red, green and blue, and plane 3 is copied to alpha; those
            // after it are multiplied into alpha.
            target.byte = j < 3 ? 2 - j : 3;
            target.multiply = j > 3;
        }
        for (u32 r = 0; r < height; ++r) {
            // Widened to 64 bits before multiplying, as plane times height may exceed 32 bits.
            if (!(compression == 0 ? rows.Raw() : rows.Packed(counts[u64{j} * height + r])))
                return NBX_FAILURE;
            StoreRow(target, rows.Row(), 0, r, width);
        }
    }
    return NBX_SUCCESS;
}

}  // namespace PSD
