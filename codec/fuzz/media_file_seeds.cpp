// Writes the seeds of media_file_fuzz (codec/fuzz/seeds/media_file_fuzz): a
// movie with every header record and stream chunk, and a still picture
// with a preview.
#include "codec/tests/media_file_writer.h"
#include "testing/seed_folder.h"

// Builds both containers in memory from nested chunks and hands them to the seed folder, which
// also supplies the exit code.
int main(int argc, char** argv) {
    nbx_test::SeedFolder seeds(argc, argv);
    if (seeds.Usage())
        return seeds.Status();
    using namespace media_test;
    seeds.Write(
        "movie",
        Container(Join({
            Chunk("Header",
                  Join({Chunk("FileHdr", FileHeader(0x00020100)), Chunk("ImageInf", ImageInfo()),
                        Chunk("SoundInf", SoundInfo()), Chunk("Sequence", Bytes(24, 2)),
                        Chunk("cpyright", {0xFF, 0xFE, 'c', 0}), Chunk("descript", Text("d"))})),
            Chunk("Stream",
                  Join({Chunk("Palette", Bytes(40, 7)), Chunk("ImageFrm", Bytes(30, 1)),
                        Chunk("DiffeFrm", Bytes(20, 2)), Chunk("SoundStm", Bytes(16, 3))})),
        })));
    // The preview comes before the main image and differs in size, 8 x 8 against 64 x 64, so
    // mixing up the two records would show.
    seeds.Write("still", Container(Join({
                             Chunk("Header", Join({Chunk("FileHdr", FileHeader(1)),
                                                   Chunk("PrevwInf", ImageInfo(8, 8)),
                                                   Chunk("ImageInf", ImageInfo(64, 64))})),
                             Chunk("Stream", Chunk("ImageFrm", Bytes(50, 9))),
                         })));
    return seeds.Status();
}
