// Writes the seeds of tone_file_fuzz (sprite/fuzz/seeds/tone_file_fuzz): a
// tone file with all four tables and its flags, and one with the flags
// only.
#include <vector>

#include "runtime/file/chunk_file.h"
#include "runtime/memory/smart_buffer.h"
#include "testing/seed_folder.h"

namespace {

// Builds the tone file in memory and returns its bytes, or an empty vector when the writer cannot
// open or the bytes cannot be read back.
std::vector<u8> ToneFile(bool tables) {
    SSystem::SSmartBuffer file;
    unsigned char header[SSystem::SChunkFile::kHeaderSize];
    SSystem::SChunkFile::MakeFileHeader(header, 0x454E4F54, "tone table");
    SSystem::SChunkFile writer;
    if (writer.Open(&file, false, SSystem::SChunkFile::kModeWrite, header) != NBX_SUCCESS)
        return {};
    u8 table[256];
    // The table is inverted: entry 0 holds 255 and entry 255 holds 0. All four chunks share it.
    for (int i = 0; i < 256; ++i)
        table[i] = static_cast<u8>(255 - i);
    for (const char* id : {"blue", "green", "red", "alpha"}) {
        // Without tables the loop ends on its first pass, which leaves the info chunk below as the
        // only one.
        if (!tables)
            break;
        // Each chunk is entered, filled and left before the next begins, so the chunks lie side by
        // side and not inside one another.
        NBX_IGNORE_STATUS(writer.DescendChunk(id), "a memory file takes every chunk");
        NBX_IGNORE_STATUS(writer.Write(table, 256), "a memory file takes every byte");
        NBX_IGNORE_STATUS(writer.AscendChunk(), "a memory file takes every chunk");
    }
    const u8 flags[4] = {0x0B, 0, 0, 0};
    NBX_IGNORE_STATUS(writer.DescendChunk("info"), "a memory file takes every chunk");
    NBX_IGNORE_STATUS(writer.Write(flags, 4), "a memory file takes every byte");
    NBX_IGNORE_STATUS(writer.AscendChunk(), "a memory file takes every chunk");
    // The writer is closed before the length is taken, so the copy is made only once it is done
    // with the file.
    writer.Close();
    std::vector<u8> bytes(static_cast<size_t>(file.GetLength()));
    NBX_IGNORE_STATUS(file.Seek(0, SSystem::kSeekBegin), "a memory file rewinds to 0 always");
    if (!bytes.empty() && file.Read(bytes.data(), static_cast<u32>(bytes.size())) != bytes.size())
        return {};
    return bytes;
}

}  // namespace

int main(int argc, char** argv) {
    nbx_test::SeedFolder seeds(argc, argv);
    if (seeds.Usage())
        return seeds.Status();
    seeds.Write("tables", ToneFile(true));
    seeds.Write("flags_only", ToneFile(false));
    return seeds.Status();
}
