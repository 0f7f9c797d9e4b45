// Writes the seeds of movie_file_player_fuzz (media/fuzz/seeds/
// movie_file_player_fuzz): movies of every frame kind, with palettes, sound
// blocks and key-frame intervals. Their frame contents are the test
// decoders' stamps, which the real decoders reject or read as noise; the
// records around them are what the player reads.
#include "media/tests/stamped_movie.h"
#include "testing/seed_folder.h"

int main(int argc, char** argv) {
    nbx_test::SeedFolder seeds(argc, argv);
    if (seeds.Usage())
        return seeds.Status();
    using media_test::StampedMovieHeader;
    using media_test::StampedMovieWriter;

    StampedMovieHeader lossy;
    lossy.keyFrameInterval = 4;
    StampedMovieWriter bidirectional(lossy);
    bidirectional.Frames("IPBBIPBBPB");
    seeds.Write("lossy_bidirectional", bidirectional.Bytes());

    StampedMovieHeader lossless;
    lossless.transformation = 0x03020000;
    lossless.bitsPerPixel = 8;
    lossless.format = 0x1000001;
    StampedMovieWriter palettes(lossless);
    palettes.Palette({1, 2, 3, 4});
    palettes.Frames("IPP");
    palettes.Palette({5});
    palettes.Frames("PIP");
    seeds.Write("lossless_palettes", palettes.Bytes());

    StampedMovieHeader sound;
    sound.sound = true;
    sound.keyFrameInterval = 2;
    sound.channels = 2;
    StampedMovieWriter withSound(sound);
    for (int f = 0; f < 8; ++f) {
        withSound.Sound(64, f % 3 == 0);
        withSound.Frame(f % 2 == 0 ? 'I' : 'B');
    }
    seeds.Write("sound_blocks", withSound.Bytes());
    return seeds.Status();
}
