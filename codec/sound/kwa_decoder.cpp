/*
 * Turns coded sound blocks into interleaved samples. Initialize checks the stream's parameters,
 * chooses the lossless or the lossy path and must succeed before DecodeSound, which attaches the
 * entropy coders to the stream and runs that path. Blocks share the coders' adaptive statistics,
 * so they must be decoded in order from a reset point; PrepareStatistics enforces this, and a
 * failed block shuts decoding until the next reset point. Errors return through Fail, which keeps
 * the text for the caller.
 */
#include "codec/sound/kwa_decoder.h"

#include "base/byte_order.h"
#include "codec/sound/kwa_internal.h"

NBX_IMPLEMENT_CLASS(TAVIK::ZGLSoundDecoder, NBXObject);

// Reads 8 bytes field by field, with the count in little-endian order whatever the host's.
void KWABlockHeader::Load(const u8* bytes) {
    reserved0 = bytes[0];
    flags = bytes[1];
    reserved1[0] = bytes[2];
    reserved1[1] = bytes[3];
    samples = nbxLoadLE32(bytes + 4);
}

// The inverse of Load; the reserved bytes are written back unchanged.
void KWABlockHeader::Store(u8* bytes) const {
    bytes[0] = reserved0;
    bytes[1] = flags;
    bytes[2] = reserved1[0];
    bytes[3] = reserved1[1];
    nbxStoreLE32(bytes + 4, samples);
}

namespace TAVIK {

ZGLSoundDecoder::ZGLSoundDecoder() = default;

ZGLSoundDecoder::~ZGLSoundDecoder() = default;

// Keeps the pointer and not a copy, so the text must outlive the decoder, as string literals do.
NBXError ZGLSoundDecoder::Fail(const char* text) {
    errorText_ = text;
    return NBX_FAILURE;
}

// Leaves info_ and errorText_ alone, so both can still be read after a Release.
void ZGLSoundDecoder::ClearState() {
    initialized_ = false;
    lossy_ = false;
    rotationCode_ = false;
    statisticsReady_ = false;
    capacity_ = 0;
    degree_ = 0;
    length_ = 0;
    for (u32& r : bands_)
        r = 0;
    rotationTable_ = nullptr;
    rotationTables_ = nullptr;
}

void ZGLSoundDecoder::Release() {
    bytes_.RemoveAll();
    coefficients_.RemoveAll();
    work_.RemoveAll();
    bandWeights_.RemoveAll();
    codes_.RemoveAll();
    rotations_.RemoveAll();
    weightWords_.RemoveAll();
    scales_.RemoveAll();
    ClearState();
}

// Releases first, so a failed call leaves the decoder uninitialized rather than on its former
// stream. The information is copied before the checks, and GetInfo returns it even when the stream
// is refused.
NBXError ZGLSoundDecoder::Initialize(const TVQSoundInfo* info) {
    Release();
    errorText_ = "";
    if (!info)
        return Fail("no sound information");
    info_ = *info;
    const u32 channels = info_.channelCount;
    if (channels != 1 && channels != 2)
        return Fail("KWA sound: the channel count must be 1 or 2");

    if (info_.transformation == kTransformLossless) {
        if (info_.architecture != kArchitectureHuffman)
            return Fail("lossless KWA sound: the architecture must be -4");
        if (info_.bitsPerSample != 8 && info_.bitsPerSample != 16)
            return Fail("lossless KWA sound: samples must have 8 or 16 bits");
        // No buffers are set up here, as bytes_ grows while a lossless block decodes.
        initialized_ = true;
        return NBX_SUCCESS;
    }
    if (info_.transformation != kTransformLossy && info_.transformation != kTransformLossyRotation)
        return Fail("KWA sound: unknown transformation");
    const i32 a = info_.architecture;
    if (a != kArchitectureArithmetic && a != kArchitectureHuffman &&
        a != kArchitectureHuffmanAlternative && a != kArchitectureGamma)
        return Fail("lossy KWA sound: unknown architecture");
    if (info_.bitsPerSample != 16)
        return Fail("lossy KWA sound: samples must have 16 bits");
    if (info_.blockDegree < kMinimumBlockDegree || info_.blockDegree > kMaximumBlockDegree)
        return Fail("lossy KWA sound: the block degree must be 8 to 12");
    if (info_.lappedBlockCount != 1)
        return Fail("lossy KWA sound: the lapped block count must be 1");
    rotationTables_ = zglGetSoundRotationTables();
    if (!rotationTables_)
        return Fail(
            "lossy KWA sound is not supported: the pair-rotation tables of its synthesis are "
            "the encoder's and are not available");

    // 256 to 4096 samples, by the degree check above.
    const u32 n = 1u << info_.blockDegree;
    // Lapped histories (cleared), then the work vectors of the synthesis.
    if (!work_.SetLength(channels * n + kwa::kWorkVectors * n) || !bandWeights_.SetLength(n))
        return Fail("KWA sound: out of memory");
    lossy_ = true;
    // The rotation joins two channels, so a mono stream with this transformation decodes without
    // it.
    rotationCode_ = info_.transformation == kTransformLossyRotation && channels == 2;
    // Must follow the fetch of rotationTables_, from which it picks the table for this degree.
    SetSubBlockDegree(info_.blockDegree);
    initialized_ = true;
    return NBX_SUCCESS;
}

void ZGLSoundDecoder::SetSubBlockDegree(u32 d) {
    degree_ = d;
    length_ = 1u << d;
    // Boundaries in units of c = 2^(d - 6): 1/2, 3/2, 3, 6, 12, 24, 48.
    const u32 c = d >= kMinimumSubBlockDegree ? 1u << (d - kMinimumSubBlockDegree) : 0;
    const u32 halves[7] = {1, 3, 6, 12, 24, 48, 96};
    // Multiplied before halving, so only degree 6 loses a fraction. Degree 11 has c = 32 and
    // boundaries 16, 48, 96, 192, 384, 768 and 1536; degree 6 has c = 1 and starts 0, 1, 3. Below
    // degree 6 they are all 0.
    for (u32 j = 0; j < 7; ++j)
        bands_[j] = c * halves[j] / 2;
    rotationTable_ =
        rotationTables_ && d < kZGLRotationTableCount ? (*rotationTables_)[d] : nullptr;
}

// Away from a reset point the statistics carry on from the block before, and the call fails if
// there are none in step.
bool ZGLSoundDecoder::PrepareStatistics(const KWABlockHeader& header) {
    if (!header.IsResetPoint())
        return statisticsReady_;
    // Cleared first, so a failed preparation does not leave the old statistics marked as usable.
    statisticsReady_ = false;
    if (lossy_ && info_.architecture == kArchitectureArithmetic) {
        if (!arithmetic_.Prepare())
            return false;
    } else if (!huffman_.ResetTrees(1)) {
        return false;
    }
    statisticsReady_ = true;
    return true;
}

NBXError ZGLSoundDecoder::DecodeSound(ZGLDecodeBitStream* stream, const KWABlockHeader* header,
                                      void* output) {
    errorText_ = "";
    if (!initialized_)
        return Fail("KWA sound: the decoder has no supported stream");
    if (!stream || !header || (!output && header->samples))
        return Fail("KWA sound: missing stream, header or output");
    // Reading restarts at the source's position.
    stream->bitsLeft = 0;
    stream->bytesLeft = 0;
    // All three coders are attached, because the path taken below decides which of them reads.
    gamma_.bitStream = stream;
    huffman_.bitStream = stream;
    arithmetic_.bitStream = stream;

    const NBXError result = lossy_ ? DecodeLossy(*stream, *header, static_cast<i16*>(output))
                                   : DecodeLossless(*stream, *header, output);
    // A failed block leaves adaptive statistics out of step with the
    // encoder's: later blocks decode only from the next reset point.
    if (result != NBX_SUCCESS)
        statisticsReady_ = false;
    return result;
}

NBXError ZGLSoundDecoder::DecodeLossless(ZGLDecodeBitStream&, const KWABlockHeader& header,
                                         void* output) {
    const u32 n = header.samples;
    const u32 channels = info_.channelCount;
    const bool wide = info_.bitsPerSample == 16;
    // Computed in 64 bits, since the header's count times 4 can exceed 32 bits; the limit is
    // checked before the narrowing below.
    const u64 coded = u64{n} * channels * (wide ? 2 : 1);
    if (coded > SSystem::kMaxArrayLength)
        return Fail("KWA sound: block too large");
    if (n > capacity_)
        capacity_ = n;
    // Must come before any byte is decoded, as it restarts the Huffman trees at a reset point.
    if (!PrepareStatistics(header))
        return Fail(header.IsResetPoint() ? "KWA sound: out of memory"
                                          : "KWA sound: a block before the first reset point");
    // The count is the block header's: the buffer grows as bytes decode.
    const kwa::Decoded decoded =
        kwa::DecodeGrowing(bytes_, static_cast<u32>(coded),
                           [this](u8* at, u32 count) { return huffman_.DecodeBytes(at, count); });
    if (decoded == kwa::Decoded::kNoMemory)
        return Fail("KWA sound: out of memory");
    if (decoded == kwa::Decoded::kShort)
        return Fail("lossless KWA sound: the coded samples end early");
    const u8* bytes = bytes_.GetData();

    if (!wide) {
        // Channel-planar differences; a sample is their running byte sum.
        u8* out = static_cast<u8*>(output);
        for (u32 c = 0; c < channels; ++c) {
            const u8* d = bytes + std::size_t{c} * n;
            // Starts from 0 in each block and wraps at 256: differences 5, 255 and 3 give samples
            // 5, 4 and 7.
            u8 sum = 0;
            for (u32 i = 0; i < n; ++i) {
                sum = static_cast<u8>(sum + d[i]);
                out[std::size_t{i} * channels + c] = sum;
            }
        }
        return NBX_SUCCESS;
    }
    // Per channel n high bytes, then n low bytes, of second differences.
    i16* out = static_cast<i16*>(output);
    for (u32 c = 0; c < channels; ++c) {
        const u8* high = bytes + std::size_t{c} * 2 * n;
        const u8* low = high + n;
        // Two running sums modulo 65536, both restarted for each channel and block: d adds up the
        // coded values and s adds up d. Coded values 3, 1 and 65535 give d = 3, 4, 3 and samples
        // 3, 7, 10.
        u16 d = 0, s = 0;
        for (u32 i = 0; i < n; ++i) {
            d = static_cast<u16>(d + kwa::CombineBytes(high[i], low[i]));
            s = static_cast<u16>(s + d);
            out[std::size_t{i} * channels + c] = static_cast<i16>(s);
        }
    }
    return NBX_SUCCESS;
}

}  // namespace TAVIK
