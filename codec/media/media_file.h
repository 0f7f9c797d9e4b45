// TAVIK::ZGLMediaFile: the reader of the engine's media file, a chunked
// container whose root holds "Header  " (the information records) and
// "Stream  " (the frame and sound records). Open reads and keeps the
// information records and leaves the chunk window on the content of
// "Stream  ", from where a player reads the frame records in file order
// (DescendChunk, read the content, AscendChunk).
#pragma once

#include "codec/media/media_file_records.h"
#include "runtime/file/chunk_file.h"
#include "runtime/memory/array.h"
#include "runtime/string/string.h"

namespace TAVIK {

class ZGLMediaFile : public SSystem::SChunkFile {
    NBX_DECLARE_FILE_CLASS(SSystem::SChunkFile)

public:
    // Bits of `recordFlags`: the records read whole by the last Open.
    static constexpr u32 kHasFileHeader = 0x01;
    static constexpr u32 kHasPreviewInfo = 0x02;
    static constexpr u32 kHasImageInfo = 0x04;
    static constexpr u32 kHasSoundInfo = 0x08;
    static constexpr u32 kHasCopyright = 0x10;
    static constexpr u32 kHasDescription = 0x20;
    static constexpr u32 kHasSequence = 0x80;

    // The newest file version this reader accepts.
    static constexpr u32 kMaxVersion = 0x00020100;
    // A player uses at most this many entries of a "Palette " record.
    static constexpr u32 kMaxPaletteEntries = 256;

    // One entry of the "Sequence" record, kept as read.
    struct SequenceEntry {
        u8 bytes[8];
    };

    ZGLMediaFile() = default;
    ~ZGLMediaFile() override;

    // Reads the header records and enters "Stream  ". 0 on success; the
    // container's own code when the file is no container or lacks
    // "Header  " or "FileHdr "; 1 for a short file header, a newer
    // version, neither image nor sound information, or no "Stream  ".
    // After a failure the container stays attached to the file.
    [[nodiscard]] NBXError Open(SSystem::SFileInterface* file, bool ownsFile);

    // With the window on a "Palette " record: its 32-bit colour entries
    // into `palette` (the first 256 at most; a longer record is cut).
    // 0 when all of them arrived, else 1.
    [[nodiscard]] NBXError ReadPalette();

    u32 recordFlags = 0;
    TVQFileHeader fileHeader = {};
    TVQImageInfo previewInfo = {};
    TVQImageInfo imageInfo = {};
    TVQSoundInfo soundInfo = {};
    SSystem::SArray<u32> palette;  // filled by the player from "Palette "
    SSystem::SString copyright;
    SSystem::SString description;
    SSystem::SArray<SequenceEntry> sequence;

private:
    // Reads a record of `size` bytes from the current chunk into `bytes`;
    // true when all of them arrived.
    [[nodiscard]] bool ReadRecord(u8* bytes, u32 size);
    // Replaces `text` with the content of the current chunk.
    void ReadText(SSystem::SString& text);
    void ReadSequence();
};

}  // namespace TAVIK
