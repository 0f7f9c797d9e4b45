// The "scpd" reader on arbitrary bytes: the first byte picks the password,
// the next bytes drive seeks and reads; the rest is the file. Reads must
// stay within the header's length and never touch memory outside the data.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "codec/cipher/simple_crypt_file.h"
#include "runtime/file/memory_reference_file.h"
#include "testing/fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 9)
        return 0;
    const char16_t* passwords[] = {nullptr, u"", u"a", u"password", u"鍵"};
    const char16_t* password = passwords[data[0] % 5];
    u8 script[8];
    std::memcpy(script, data + 1, 8);
    std::vector<u8> file(data + 9, data + size);

    SSystem::SMemoryReferenceFile inner;
    inner.Open(file.data(), static_cast<u32>(file.size()));
    TAVIK::ZGLDecrypt32File reader;
    if (reader.Open(&inner, false, password) != NBX_SUCCESS)
        return 0;
    const u64 length = reader.GetLength();
    // Else the header was not checked against the data.
    nbx_test::Check(length <= file.size());

    std::vector<u8> buffer(5000);
    for (int step = 0; step < 8; ++step) {
        const u8 op = script[step];
        const i64 offset = static_cast<i64>(op) * 37 - 100;
        NBX_IGNORE_STATUS(reader.Seek(offset, op % 3),
                          "any seek is tried; the reads after it are what is checked");
        nbx_test::Check(reader.GetPosition() <= length);
        const u32 want = 1 + (op * 19) % 5000;
        const u64 before = reader.GetPosition();
        const u32 got = reader.Read(buffer.data(), want);
        nbx_test::Check(got <= want && before + got <= length &&
                        reader.GetPosition() == before + got);
    }
    SSystem::SFileInterface* copy = reader.Duplicate();
    if (copy) {
        nbx_test::Check(copy->Read(buffer.data(), static_cast<u32>(buffer.size())) <=
                        buffer.size());
        delete copy;
    }
    return 0;
}
