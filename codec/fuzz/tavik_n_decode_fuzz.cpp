// Feeds arbitrary bytes to the TAVIK-N decoder, directly and behind the
// bit-shuffle decoder, in requests of varying size; and checks that any
// input survives an encode/decode round trip unchanged.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "codec/entropy/tavik_decode_context.h"
#include "codec/entropy/tavik_encode_context.h"
#include "testing/fuzz_check.h"
#include "testing/memory_file_object.h"

namespace {

using nbx_test::Check;
using nbx_test::MemoryFileObject;

// Drives the decoder in four ways chosen by the low two bits of the first input byte: whole reads,
// reads in small pieces, decoding through the bit-shuffle context, or an encode/decode round trip.
// The second byte sets the request or chunk size, and the rest is the payload. Malformed code may
// end early without being a fault; a failed Check marks one.
constexpr TVQBshfSettings kSettings{'*', 0x00};
constexpr std::size_t kMaxOutput = 1u << 20;

void DecodeArbitrary(const std::uint8_t* data, std::size_t size, bool shuffled, u32 request,
                     std::size_t readLimit) {
    MemoryFileObject in(data, size);
    in.readPiece = readLimit;
    // Declared after the file and before the model, so destruction runs model, shuffle, file, and
    // no context outlives the source it was pointed at.
    std::unique_ptr<TAVIKDecodeContext> shuffle(new TAVIKDecodeContext);
    std::unique_ptr<TAVIKDecodeContext> model(new TAVIKDecodeContext);
    if (shuffled) {
        shuffle->SetFile(&in);
        Check(shuffle->PrepareBitShuffle("fuzz", kSettings) == NBX_SUCCESS);
        model->SetSourceContext(shuffle.get());
    } else {
        model->SetFile(&in);
    }
    Check(model->PrepareModelDecoding() == NBX_SUCCESS);
    std::vector<u8> out(request);
    std::size_t total = 0;
    // The limit is tested between requests, so the total can pass it by up to request - 1 bytes.
    while (total < kMaxOutput) {
        const u32 got = model->Decode(out.data(), request);
        Check(got <= request);
        total += got;
        if (got < request)
            break;
    }
    if (model->IsEnded())
        Check(model->Decode(out.data(), request) == 0);
}

void RoundTrip(const std::uint8_t* data, std::size_t size, u32 chunk) {
    MemoryFileObject coded;
    std::unique_ptr<TAVIKEncodeContext> encoder(new TAVIKEncodeContext(0x4000));
    encoder->SetFile(&coded);
    Check(encoder->PrepareModelEncoding() == NBX_SUCCESS);
    for (std::size_t at = 0; at < size; at += chunk) {
        const u32 n = static_cast<u32>(size - at < chunk ? size - at : chunk);
        Check(encoder->EncodeModelBytes(data + at, n) == n);
    }
    Check(encoder->FinishModelCode() == NBX_SUCCESS);
    Check(coded.Bytes().size() % 4 == 0 && coded.Bytes()[0] == 0 && coded.Bytes()[1] == 0);

    MemoryFileObject in(coded.Bytes());
    std::unique_ptr<TAVIKDecodeContext> decoder(new TAVIKDecodeContext);
    decoder->SetFile(&in);
    Check(decoder->PrepareModelDecoding() == NBX_SUCCESS);
    // The extra byte keeps the vector from being empty when size is 0, so data() still points at
    // real storage.
    std::vector<u8> back(size + 1);
    Check(decoder->DecodeModelBytes(back.data(), static_cast<u32>(size)) == size);
    Check(std::memcmp(back.data(), data, size) == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2)
        return 0;
    const u8 mode = data[0];
    // Ranges from 1 to 24736. The 1 matters: a request of 0 would deliver nothing, never count as
    // short, and loop forever.
    const u32 request = 1 + data[1] * 97u;
    data += 2;
    size -= 2;
    switch (mode % 4) {
        case 0:
            DecodeArbitrary(data, size, false, request, ~std::size_t{0});
            break;
        case 1:
            // The upper six bits give a piece of 1 to 64 bytes: mode 13 selects this case and
            // yields 1 + 3 = 4.
            DecodeArbitrary(data, size, false, request, 1 + (mode >> 2));
            break;
        case 2:
            DecodeArbitrary(data, size, true, request, ~std::size_t{0});
            break;
        default:
            // data has moved past the two control bytes, so data[-1] is the second one; chunks run
            // from 1 to 3316 bytes.
            RoundTrip(data, size, 1 + data[-1] * 13u);
            break;
    }
    return 0;
}
