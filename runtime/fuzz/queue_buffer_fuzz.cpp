// Drives a queue buffer with an arbitrary sequence of operations and checks
// every byte it gives against a plain std::deque model.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <vector>

#include "runtime/memory/queue_buffer.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    SSystem::SQueueBuffer queue;
    std::deque<unsigned char> model;
    // A pending reservation: where it is and how much of it the model has
    // been told about.
    unsigned char* reserved = nullptr;
    u32 reservedSize = 0;
    u32 lockSize = 0;
    unsigned char fill = 0;
    std::vector<unsigned char> scratch;

    for (std::size_t i = 0; i + 2 < size; i += 3) {
        const u32 amount = (data[i + 1] | data[i + 2] << 8) % 5000;
        switch (data[i] % 7) {
            case 0: {  // Write, which takes a pending reservation in full
                if (reserved) {
                    model.insert(model.end(), reserved, reserved + reservedSize);
                    reserved = nullptr;
                }
                scratch.assign(amount, 0);
                for (auto& b : scratch)
                    b = fill++;
                if (queue.Write(scratch.data(), amount) != amount)
                    std::abort();
                model.insert(model.end(), scratch.begin(), scratch.end());
                break;
            }
            case 1: {  // Read
                scratch.assign(amount, 0);
                const u32 got = queue.Read(scratch.data(), amount);
                if (got != std::min<std::size_t>(amount, model.size()))
                    std::abort();
                for (u32 k = 0; k < got; ++k) {
                    if (scratch[k] != model.front())
                        std::abort();
                    model.pop_front();
                }
                reserved = nullptr;
                lockSize = 0;
                break;
            }
            case 2: {  // reserve and fill
                unsigned char* space = queue.GetWriteBuffer(amount);
                if (amount && !space)
                    std::abort();
                for (u32 k = 0; k < amount; ++k)
                    space[k] = fill++;
                reserved = amount ? space : reserved;
                reservedSize = amount ? amount : reservedSize;
                break;
            }
            case 3: {  // commit part of a reservation
                if (reserved) {
                    const u32 taken = std::min(amount, reservedSize);
                    model.insert(model.end(), reserved, reserved + taken);
                    reserved = nullptr;
                }
                queue.CommitWriteBuffer(amount);
                break;
            }
            case 4: {  // borrow the head
                u32 want = amount;
                unsigned char* head = queue.GetReadBuffer(want);
                if (want > model.size() || (model.empty() && want))
                    std::abort();
                for (u32 k = 0; k < want; ++k) {
                    if (head[k] != model[k])
                        std::abort();
                }
                lockSize = want;
                break;
            }
            case 5: {  // give the head back
                const int n = data[i + 1] & 1 ? -1 : static_cast<int>(amount);
                const u32 taken = n < 0 ? lockSize : std::min<u32>(static_cast<u32>(n), lockSize);
                queue.ReleaseReadBuffer(n);
                model.erase(model.begin(), model.begin() + taken);
                lockSize = 0;
                break;
            }
            default:
                if (queue.GetLength() != model.size())
                    std::abort();
                break;
        }
        if (queue.GetLength() != model.size())
            std::abort();
    }
    return 0;
}
