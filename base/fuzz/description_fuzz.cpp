// Reads arbitrary bytes as an XML element tree and writes the tree back.
// The first input byte picks the mode, the second the default encoding; the
// rest is the document. The tree must respect the nesting limit, and
// writing it must work in the same mode and encoding.
#include <cstddef>
#include <cstdint>

#include "base/file/stream_buffer.h"
#include "base/xml/description.h"
#include "testing/fuzz_check.h"
#include "testing/memory_file_object.h"

namespace {

// Bounded input: the reader is linear, but attribute lists keep sorted
// arrays whose inserts move the later names, so huge inputs only slow the
// fuzzer down without reaching new code.
constexpr std::size_t kMaxInput = 1 << 16;

int Depth(const EDescription& node) {
    int deepest = 0;
    for (u32 i = 0; i < node.GetContentCount(); ++i) {
        const int d = Depth(*node.GetContentAt(i));
        if (d > deepest)
            deepest = d;
    }
    return deepest + 1;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2 || size > kMaxInput)
        return 0;
    const int mode = data[0] % 3;
    const int encoding = data[1] % 5;
    EStreamBuffer source;
    NBX_IGNORE_STATUS(source.Write(data + 2, static_cast<u32>(size - 2)),
                      "a memory file takes every byte");
    EDescription document;
    const NBXError result = document.ReadDescription(source, mode, encoding);
    nbx_test::Check(result == NBX_SUCCESS || result == NBX_FAILURE);
    nbx_test::Check(source.GetCount() == 0);
    nbx_test::Check(Depth(document) <= EDescription::kMaxNestingDepth + 2);
    nbx_test::MemoryFileObject file;
    nbx_test::Check(document.WriteDescription(file, data[0] % 4, mode, encoding) == NBX_SUCCESS);
    return 0;
}
