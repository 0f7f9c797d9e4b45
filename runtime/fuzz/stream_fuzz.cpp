// Reads serialised strings from arbitrary bytes (through a memory file and
// through a queue that hands them out in small pieces) and matches file
// names against patterns taken from the same bytes. Checks: no crash, a
// string read is exactly the units that followed its count, and writing it
// back gives the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "runtime/file/file.h"
#include "runtime/file/memory_reference_file.h"
#include "runtime/memory/byte_buffer.h"
#include "runtime/memory/queue_buffer.h"
#include "testing/fuzz_check.h"

namespace {

using SSystem::SString;

void CheckStrings(SSystem::SInputStream& in, const std::uint8_t* data, std::size_t size) {
    std::size_t offset = 0;
    for (int i = 0; i < 64; ++i) {
        SString text;
        if (in.ReadString(text) != NBX_SUCCESS)
            return;
        std::uint32_t count;
        std::memcpy(&count, data + offset, 4);
        offset += 4;
        if (count == 0xFFFFFFFFu) {
            nbx_test::Check(text.IsNull());
            continue;
        }
        nbx_test::Check(text.GetLength() == count && offset + std::size_t{count} * 2 <= size);
        nbx_test::Check(!count ||
                        std::memcmp(text.GetData(), data + offset, std::size_t{count} * 2) == 0);
        SSystem::SByteBuffer out;
        nbx_test::Check(out.SArray<unsigned char>::SetLength(4 + count * 2) &&
                        out.WriteString(text) == NBX_SUCCESS &&
                        std::memcmp(out.GetData(), data + offset - 4, 4 + count * 2) == 0);
        offset += std::size_t{count} * 2;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    SSystem::SMemoryReferenceFile file;
    file.Open(const_cast<std::uint8_t*>(data), static_cast<u32>(size));
    CheckStrings(file, data, size);

    SSystem::SQueueBuffer queue;
    nbx_test::Check(!size || queue.Write(data, static_cast<u32>(size)) == size);
    CheckStrings(queue, data, size);

    // Pattern and name: the units before and after the first zero unit.
    std::u16string pattern;
    std::u16string name;
    std::u16string* target = &pattern;
    for (std::size_t i = 0; i + 1 < size; i += 2) {
        const char16_t unit = static_cast<char16_t>(data[i] | data[i + 1] << 8);
        if (unit == 0 && target == &pattern) {
            target = &name;
            continue;
        }
        if (unit)
            target->push_back(unit);
    }
    SSystem::MatchFileName(pattern.c_str(), name.c_str());
    nbx_test::Check(SSystem::MatchFileName(u"*.*", name.c_str()));
    return 0;
}
