// Writes the seeds of movie_file_player_fuzz (media/fuzz/seeds/
// movie_file_player_fuzz): movies the real decoders read (lossless frames
// of the three entropy codes with palettes and difference frames, lossy
// frames of both transformations with predicted and bidirectional frames,
// padded picture sizes, lossless sound blocks with start points), each
// followed by a script that plays, loops, seeks, skips and streams sound.
#include <string>
#include <utility>
#include <vector>

#include "media/fuzz/movie_script.h"
#include "media/tests/coded_movie.h"
#include "testing/seed_folder.h"

namespace {

using media_test::CodedMovieHeader;
using media_test::CodedMovieWriter;
using Step = std::pair<movie_script::Operation, u8>;

// The frames in file order with `samplesPerFrame` of sound after each (a
// start point every fourth block).
std::vector<u8> Movie(const CodedMovieHeader& header, const std::string& frames,
                      u32 samplesPerFrame, const std::vector<u32>& palette = {}) {
    CodedMovieWriter writer(header);
    for (std::size_t i = 0; i < frames.size(); ++i) {
        if (!palette.empty() && i % 3 == 0)
            writer.Palette({palette.begin(), palette.begin() + 1 + (i / 3) % palette.size()});
        writer.Frame(frames[i]);
        if (header.sound)
            writer.Sound(samplesPerFrame, i % 4 == 0);
    }
    return writer.Bytes();
}

std::vector<u8> WithScript(std::vector<u8> movie, const std::vector<Step>& steps) {
    std::vector<u8> script(movie_script::kScriptBytes, 0);
    for (std::size_t i = 0; i < steps.size() && 2 * i + 1 < script.size(); ++i) {
        script[2 * i] = steps[i].first;
        script[2 * i + 1] = steps[i].second;
    }
    movie.insert(movie.end(), script.begin(), script.end());
    return movie;
}

}  // namespace

int main(int argc, char** argv) {
    nbx_test::SeedFolder seeds(argc, argv);
    if (seeds.Usage())
        return seeds.Status();
    using namespace movie_script;

    // Plays with sound on a slow clock (skipping pending bidirectional
    // frames), loops back from a loop end, seeks back across a key frame,
    // catches up and starts the sound at a frame.
    const std::vector<Step> playing = {{kSound, 1}, {kPlay, 0x47},  {kLoop, 0x53}, {kPlay, 0x17},
                                       {kSeek, 2},  {kCatchUp, 40}, {kSoundAt, 7}, {kPlay, 0xFF}};
    // Steps frame by frame, skips, seeks past the end and plays a loop.
    const std::vector<Step> stepping = {{kAdvance, 0}, {kAdvance, 1}, {kSeek, 200},  {kRewind, 0},
                                        {kSound, 1},   {kLoop, 0x21}, {kPlay, 0x37}, {kSeek, 4}};

    CodedMovieHeader lossy;
    lossy.keyFrameInterval = 6;
    lossy.width = 16;
    lossy.height = -16;
    lossy.sound = true;
    lossy.frequency = 1000;
    seeds.Write("lossy_bidirectional_sound", WithScript(Movie(lossy, "IBBPBBIBBPBP", 83), playing));

    CodedMovieHeader overlapped;
    overlapped.transformation = 5;
    overlapped.width = 12;  // padded to 16 x 16 and cropped back
    overlapped.height = 10;
    overlapped.sampling = 0x00040101;
    overlapped.seed = 2;
    seeds.Write("lossy_overlapped_padded", WithScript(Movie(overlapped, "IBPBPIBP", 0), stepping));

    CodedMovieHeader palette;
    palette.transformation = 0x03020000;
    palette.width = 16;
    palette.height = 16;
    palette.keyFrameInterval = 3;
    palette.sound = true;
    palette.soundChannels = 1;
    palette.soundBits = 8;
    palette.frequency = 1000;
    palette.seed = 3;
    seeds.Write(
        "lossless_palettes_sound",
        WithScript(Movie(palette, "IPPIPPIPP", 111, {0xFF0000, 0x00FF00, 0x0000FF}), playing));

    for (const i32 architecture : {-1, -16}) {
        CodedMovieHeader lossless;
        lossless.transformation = 0x03020000;
        lossless.architecture = architecture;
        lossless.channels = architecture == -1 ? 3 : 4;
        lossless.width = 12;
        lossless.height = -8;
        lossless.seed = 4;
        seeds.Write(architecture == -1 ? "lossless_gamma" : "lossless_arithmetic_alpha",
                    WithScript(Movie(lossless, "IPPPIP", 0), stepping));
    }
    return seeds.Status();
}
