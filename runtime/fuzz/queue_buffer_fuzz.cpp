// Drives a queue buffer with an arbitrary sequence of operations and checks
// every byte it gives against a plain std::deque model.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <deque>
#include <vector>

#include "runtime/memory/queue_buffer.h"
#include "testing/fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    SSystem::SQueueBuffer queue;
    std::deque<unsigned char> model;
    // A pending reservation: where it is and how much of it the model has
    // been told about.
    unsigned char* reserved = nullptr;
    u32 reservedSize = 0;
    u32 lockSize = 0;
    // Runs on across all operations and wraps at 256, so neighbouring bytes differ and a shifted
    // or repeated byte shows up in the comparisons.
    unsigned char fill = 0;
    std::vector<unsigned char> scratch;

    for (std::size_t i = 0; i + 2 < size; i += 3) {
        // Three input bytes make one operation: the kind, then a little-endian amount reduced to 0
        // .. 4999. Bytes 0x89 0x13 give 5001, hence 1.
        const u32 amount = (data[i + 1] | data[i + 2] << 8) % 5000;
        switch (data[i] % 7) {
            case 0: {  // Write, which takes a pending reservation in full
                // The reserved bytes are copied into the model before the queue is called again,
                // while the pointer still stands. This happens even when amount is 0.
                if (reserved) {
                    model.insert(model.end(), reserved, reserved + reservedSize);
                    reserved = nullptr;
                }
                scratch.assign(amount, 0);
                for (auto& b : scratch)
                    b = fill++;
                nbx_test::Check(queue.Write(scratch.data(), amount) == amount);
                model.insert(model.end(), scratch.begin(), scratch.end());
                break;
            }
            case 1: {  // Read
                scratch.assign(amount, 0);
                const u32 got = queue.Read(scratch.data(), amount);
                nbx_test::Check(got == std::min<std::size_t>(amount, model.size()));
                for (u32 k = 0; k < got; ++k) {
                    nbx_test::Check(scratch[k] == model.front());
                    model.pop_front();
                }
                // A read drops a pending reservation and a borrowed head: the reserved bytes never
                // reach the model, so the queue must not deliver them later either.
                reserved = nullptr;
                lockSize = 0;
                break;
            }
            case 2: {  // reserve and fill
                unsigned char* space = queue.GetWriteBuffer(amount);
                nbx_test::Check(!amount || space);
                for (u32 k = 0; k < amount; ++k)
                    space[k] = fill++;
                // A request for 0 bytes leaves the earlier reservation pending; any other replaces
                // it, and the uncommitted bytes are lost.
                reserved = amount ? space : reserved;
                reservedSize = amount ? amount : reservedSize;
                break;
            }
            case 3: {  // commit part of a reservation
                if (reserved) {
                    // The queue gets the unclamped amount and must clamp it itself: committing
                    // 4000 of a 100-byte reservation adds 100. With nothing reserved, the length
                    // check below expects no growth.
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
                // want comes back as the number of bytes lent, which may be fewer than asked for
                // and must be 0 when the queue is empty.
                nbx_test::Check(want <= model.size() && (!model.empty() || !want));
                for (u32 k = 0; k < want; ++k) {
                    nbx_test::Check(head[k] == model[k]);
                }
                lockSize = want;
                break;
            }
            case 5: {  // give the head back
                const int n = data[i + 1] & 1 ? -1 : static_cast<int>(amount);
                // A negative count gives back the whole loan, otherwise at most the loan: 300 lent
                // and 200 released removes 200. The erase stays in range because nothing shortens
                // the model between loan and release without clearing lockSize.
                const u32 taken = n < 0 ? lockSize : std::min<u32>(static_cast<u32>(n), lockSize);
                queue.ReleaseReadBuffer(n);
                model.erase(model.begin(), model.begin() + taken);
                lockSize = 0;
                break;
            }
            default:
                nbx_test::Check(queue.GetLength() == model.size());
                break;
        }
        // Holds after every operation, so reserved but uncommitted bytes must not count towards
        // the length.
        nbx_test::Check(queue.GetLength() == model.size());
    }
    return 0;
}
