// Feeds arbitrary bytes to the executable resource reader as an image, and
// reads every resource it then opens.
#include <cstddef>
#include <cstdint>

#include "base/file/exe_image_file.h"
#include "base/file/memory_file.h"
#include "testing/fuzz_check.h"

using nbx_test::Check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 0xFFFFFFFFu)
        return 0;
    EMemoryFile image;
    if (image.Create(static_cast<u32>(size)) != NBX_SUCCESS ||
        image.Write(data, static_cast<u32>(size)) != size)
        return 0;
    NBX_IGNORE_STATUS(image.Seek(0, NBX_SEEK_BEGIN), "a memory file rewinds to 0 always");
    EXEImageFileObject reader;
    if (reader.OpenPEImageFile(&image)) {
        Check(reader.OpenResource("RT_RCDATA", "IDR_ARCHIVE", 0) != nullptr);
        Check(image.GetLength() == size);
        return 0;
    }
    struct Lookup {
        const char* type;
        const char* name;
        u32 language;
    };
    const Lookup lookups[] = {
        {"RT_RCDATA", "IDR_ARCHIVE", 0},           {"RT_RCDATA", "IDR_ARCHIVE", 0x0411},
        {"RT_RCDATA", nbxResourceId(101), 0x0409}, {nbxResourceId(10), "IDR_ARCHIVE", 0},
        {nbxResourceId(10), nbxResourceId(1), 0},
    };
    u8 buffer[4096];
    for (const Lookup& l : lookups) {
        if (reader.OpenResource(l.type, l.name, l.language))
            continue;
        // The resource lies whole inside the image: it reads back whole.
        const u32 length = reader.GetLength();
        u64 total = 0;
        while (const u32 n = reader.Read(buffer, sizeof buffer))
            total += n;
        Check(total == length);
        Check(reader.Seek(0, NBX_SEEK_END) == length);
        Check(reader.Seek(-1, NBX_SEEK_BEGIN) == 0);
        Check(reader.Seek(static_cast<i32>(length / 2), NBX_SEEK_CURRENT) == length / 2);
    }
    // The image is only read: a memory file that may grow stays as it was.
    Check(image.GetLength() == size);
    return 0;
}
