// Arbitrary frames through the image decoder: the first bytes choose the
// image (code, architecture, channels, sampling, size) and the destination
// (depth, row order, flags, references, half-pel target); the rest is frame
// data, decoded as a key frame and again as a difference frame. Every
// buffer is exactly as large as its description, so a write or read past
// one is caught; results must be 0 or 1.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "codec/image/image_decoder.h"
#include "runtime/file/memory_reference_file.h"
#include "testing/fuzz_check.h"

namespace {

using nbx_test::Check;

// Couples a destination description with memory of just the size it describes, so the decoder's
// view of the buffer and the real allocation cannot differ.
struct Buffer {
    Buffer(u32 format, u32 depth, i32 width, i32 height, i32 pitchPixel) {
        info.format = format;
        info.depth = depth;
        info.width = width;
        info.height = height;
        info.pitchPixel = pitchPixel;
        // A side-by-side format doubles the pixels in a line: width 10 at 4 bytes per pixel gives
        // a pitchLine of 80 instead of 40.
        const i32 w = (format & formatFlagSideBySide) ? 2 * width : width;
        info.pitchLine = w * pitchPixel;
        // The height may be negative to choose the row order, so its absolute value sizes the
        // memory.
        memory.assign(static_cast<std::size_t>(info.pitchLine) * (height < 0 ? -height : height),
                      0x5A);
    }
    ZGLImageBufferInfo info;
    std::vector<u8> memory;
};

// Decodes one frame from a private copy of exactly size bytes, so reading past the frame leaves
// the allocation. The stream's argument follows size % 3 and is 4, 64 or 124, which varies the
// stream with the frame length.
int Decode(TAVIK::ZGLImageDecoder& decoder, const u8* data, std::size_t size, Buffer& out,
           u32 flags) {
    std::vector<u8> copy(data, data + size);
    SSystem::SMemoryReferenceFile file;
    file.Open(copy.data(), static_cast<u32>(copy.size()));
    TAVIK::ZGLDecodeBitStream stream(4 + (size % 3) * 60);
    stream.source = &file;
    return decoder.DecodeImage(out.info, out.memory.data(), &stream, flags);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Twelve choice bytes must be present, and the subtractions of 12 below rely on this to stay
    // at or above zero.
    if (size < 12)
        return 0;
    const u8* p = data;
    static const u32 kTransforms[] = {TVQImageInfo::kTransformLossless, 1, 5, 0x03020000};
    static const i32 kArchitectures[] = {-1, -4, -16, -4};
    static const u32 kFormats[] = {1, 3, formatARGB, formatABGR, 2, 1};
    static const u32 kBits[] = {24, 24, 32, 32, 8, 8};
    static const u32 kDepths[] = {8, 16, 24, 32};

    TVQImageInfo info = {};
    info.transformation = kTransforms[p[0] & 3];
    info.architecture = kArchitectures[(p[0] >> 2) & 3];
    info.version =
        (p[0] & 0x10) ? TVQImageInfo::kVersionLossless1 : TVQImageInfo::kVersionLossless2;
    // Six formats are picked from three bits, so 6 and 7 wrap to entries 0 and 1. The same index
    // picks the matching bits per pixel.
    const u32 formatPick = (p[1] & 7) % 6;
    info.format = kFormats[formatPick];
    info.bitsPerPixel = kBits[formatPick];
    info.samplingFlags = (p[1] & 8) ? TVQImageInfo::kSamplingHalf : TVQImageInfo::kSamplingFull;
    info.blockingDegree =
        info.transformation == TVQImageInfo::kTransformLossless ? 1 + (p[1] >> 4) % 5 : 3;
    info.width = 1 + p[2] % 72;
    const i32 height = 1 + p[3] % 72;
    info.height = (p[4] & 1) ? -height : height;

    const u32 flags = (p[4] & 0x02 ? 0x1 : 0) | (p[4] & 0x04 ? 0x1000 : 0) |
                      (p[4] & 0x08 ? 0x800 : 0) | (p[4] & 0x10 ? 0x400 : 0);
    // Bit 2 takes the image's own depth and bit 3 its own format, so 0x0C decodes without
    // conversion. With 0x03 the depth is 32 and the format is entry 0.
    const u32 depth = (p[5] & 4) ? info.bitsPerPixel : kDepths[p[5] & 3];
    const u32 destFormat = (p[5] & 8) ? info.format : kFormats[(p[5] >> 4) % 6];
    const i32 extraWidth = (p[6] & 3), extraHeight = (p[6] >> 2) & 3;
    const i32 pitchPixel = static_cast<i32>(depth / 8) + ((p[6] & 0x10) ? 1 : 0);
    const u32 workers = 1 + (p[7] & 3);
    const bool useReference = p[7] & 4;
    const bool useSecond = p[7] & 8;
    const bool halfPel = p[7] & 16;
    // Byte 8 divides the data after the choices: with size 112 and p[8] 128, split is 12 + 50,
    // giving two frames of 50 bytes. As p[8] / 256 is below one, split never passes the end.
    const std::size_t split = 12 + (size - 12) * p[8] / 256;
    const u8* frame = data + 12;

    TAVIK::ZGLImageDecoder decoder;
    decoder.SetWorkerLimit(workers);
    if (decoder.Initialize(info) != 0)
        return 0;
    // The destination may be up to three pixels larger than the image or one smaller in each
    // direction. A 1-pixel image can thus shrink to 0, which is rejected below.
    const i32 w = info.width + extraWidth - ((p[6] & 0x20) ? 1 : 0);
    const i32 h = height + extraHeight - ((p[6] & 0x40) ? 1 : 0);
    if (w < 1 || h < 1)
        return 0;
    // Only this buffer takes the image's row order; the references and the half-pel target keep a
    // positive height.
    Buffer out(destFormat, depth, w, info.height < 0 ? -h : h, pitchPixel);
    Buffer reference(destFormat, depth, w, h, pitchPixel);
    Buffer second(formatABGR, 32, w + 1, h, 4);
    Buffer target(formatRGB, 32, w, h, 4);

    const int first = Decode(decoder, frame, split - 12, out, flags);
    Check(first == 0 || first == 1);
    // References are set after the first decode, so that one runs without them. Null pairs stand
    // for a reference not in use.
    decoder.SetReferenceImages(
        useReference ? &reference.info : nullptr, useReference ? reference.memory.data() : nullptr,
        useSecond ? &second.info : nullptr, useSecond ? second.memory.data() : nullptr);
    if (halfPel)
        decoder.SetHalfPelTarget(&target.info, target.memory.data());
    // The same decoder and destination are used again, so this frame meets the state the first one
    // left. The choice bytes never set 0x2, so only this call carries it.
    const int next = Decode(decoder, data + split, size - split, out, flags | 0x2);
    Check(next == 0 || next == 1);
    return 0;
}
