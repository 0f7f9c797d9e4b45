// Writes the seeds of image_decoder_fuzz (codec/fuzz/seeds/
// image_decoder_fuzz): 12 bytes that choose the image and destination (as
// the target reads them), then a frame decoded twice (key, then
// difference): lossless frames of the three codes and lossy frames of the
// plain and the overlapped transformation.
#include "codec/tests/image_decoder_support.h"
#include "testing/lossy_reference_decoder.h"
#include "testing/seed_folder.h"

int main(int argc, char** argv) {
    nbx_test::SeedFolder seeds(argc, argv);
    if (seeds.Usage())
        return seeds.Status();
    using namespace image_test;
    const auto write = [&](const char* name, Bytes choice, const Bytes& frame) {
        choice[8] = 128;  // the same frame twice
        choice.insert(choice.end(), frame.begin(), frame.end());
        choice.insert(choice.end(), frame.begin(), frame.end());
        seeds.Write(name, choice);
    };
    // Lossless 16 x 16 colour, degree 3, into its own format.
    for (const i32 architecture : {-1, -4, -16}) {
        LosslessSetup setup;
        setup.architecture = architecture;
        const Image image = MakeImage(16, 16, 3, 1);
        const Bytes frame =
            EncodeLossless(setup, image.planes, 16, 16, MakeOperations(4, architecture, 1));
        const u8 pick = architecture == -1 ? 0 : architecture == -4 ? 4 : 8;
        write(architecture == -1   ? "lossless_gamma"
              : architecture == -4 ? "lossless_huffman"
                                   : "lossless_arithmetic",
              {pick, 0x20, 15, 15, 0, 0x0C, 0, 0, 0, 0, 0, 0}, frame);
    }
    // Lossy 32 x 48 colour with half-size colour differences, 32-bit
    // destination, two workers; then the overlapped code with side data.
    for (const u32 transformation : {1u, 5u}) {
        Random r(transformation);
        LossyScene s;
        s.sampling = 0x00040101;
        s.width = 32;
        s.height = 48;
        s.imageTransformation = s.frameTransformation = transformation;
        FillScene(s, r, 8);
        s.sideData = true;
        s.types.assign(s.ImageAcross() * s.ImageDown(), 1);
        s.vectors.assign(s.types.size() * 4, 3);
        write(transformation == 1 ? "lossy_dct" : "lossy_overlapped",
              {static_cast<u8>((transformation == 1 ? 1 : 2) | 4), 0x08, 31, 47, 0, 0x03, 0, 0x05,
               0, 0, 0, 0},
              EncodeScene(s));
    }
    return seeds.Status();
}
