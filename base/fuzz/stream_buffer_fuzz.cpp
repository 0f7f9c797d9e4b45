// Runs arbitrary sequences of queue operations and checks the bytes against
// a plain model of the queue.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <vector>

#include "base/file/stream_buffer.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    EStreamBuffer buffer;
    std::deque<std::uint8_t> model;
    std::uint8_t next = 0;
    for (std::size_t i = 0; i + 2 < size; i += 3) {
        const u32 amount = (static_cast<u32>(data[i + 1]) << 8 | data[i + 2]) % 20000;
        switch (data[i] % 4) {
            case 0: {  // write
                std::vector<std::uint8_t> bytes(amount);
                for (auto& b : bytes)
                    b = next++;
                if (buffer.Write(bytes.data(), amount) != amount)
                    std::abort();
                model.insert(model.end(), bytes.begin(), bytes.end());
                break;
            }
            case 1: {  // read
                std::vector<std::uint8_t> out(amount);
                const u32 got = buffer.Read(out.data(), amount);
                if (got != (amount < model.size() ? amount : model.size()))
                    std::abort();
                for (u32 k = 0; k < got; ++k) {
                    if (out[k] != model.front())
                        std::abort();
                    model.pop_front();
                }
                break;
            }
            case 2: {  // contiguous view
                u32 length = 0;
                const u8* view = buffer.GetBuffer(amount, &length);
                const std::size_t want =
                    (amount == 0 || amount > model.size()) ? model.size() : amount;
                if (length != want || (want && !view))
                    std::abort();
                for (u32 k = 0; k < length; ++k) {
                    if (view[k] != model[k])
                        std::abort();
                }
                break;
            }
            default: {  // partial write through the raw interface
                u8* target = buffer.GetWriteBuffer(amount);
                if (!target)
                    std::abort();
                const u32 used = amount / 2;
                for (u32 k = 0; k < used; ++k)
                    target[k] = next++;
                if (buffer.CommitWrite(used) != used)
                    std::abort();
                for (u32 k = 0; k < used; ++k)
                    model.push_back(target[k]);
                break;
            }
        }
        if (buffer.GetCount() != model.size())
            std::abort();
    }
    return 0;
}
