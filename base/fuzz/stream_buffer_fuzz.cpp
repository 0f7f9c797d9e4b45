// Runs arbitrary sequences of queue operations and checks the bytes against
// a plain model of the queue.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <deque>
#include <vector>

#include "base/file/stream_buffer.h"
#include "testing/fuzz_check.h"

// Takes the input three bytes at a time, one for the operation and two for an amount, and applies
// each step to an EStreamBuffer and a deque that must stay equal. Written bytes come from a
// running counter that wraps after 255, so lost or reordered bytes show up as mismatches on
// reading. One or two bytes left at the end of the input are ignored.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    EStreamBuffer buffer;
    std::deque<std::uint8_t> model;
    std::uint8_t next = 0;
    for (std::size_t i = 0; i + 2 < size; i += 3) {
        // Amounts reach 19999, well past the 4096-byte block step, so reads and views often span
        // several chunks.
        const u32 amount = (static_cast<u32>(data[i + 1]) << 8 | data[i + 2]) % 20000;
        switch (data[i] % 4) {
            case 0: {  // write
                std::vector<std::uint8_t> bytes(amount);
                for (auto& b : bytes)
                    b = next++;
                nbx_test::Check(buffer.Write(bytes.data(), amount) == amount);
                model.insert(model.end(), bytes.begin(), bytes.end());
                break;
            }
            case 1: {  // read
                std::vector<std::uint8_t> out(amount);
                const u32 got = buffer.Read(out.data(), amount);
                nbx_test::Check(got == (amount < model.size() ? amount : model.size()));
                for (u32 k = 0; k < got; ++k) {
                    nbx_test::Check(out[k] == model.front());
                    model.pop_front();
                }
                break;
            }
            case 2: {  // contiguous view
                u32 length = 0;
                const u8* view = buffer.GetBuffer(amount, &length);
                const std::size_t want =
                    (amount == 0 || amount > model.size()) ? model.size() : amount;
                // A null view is accepted only when nothing is queued. The count check after the
                // switch shows that the view consumed nothing.
                nbx_test::Check(length == want && (!want || view));
                for (u32 k = 0; k < length; ++k) {
                    nbx_test::Check(view[k] == model[k]);
                }
                break;
            }
            default: {  // partial write through the raw interface
                u8* target = buffer.GetWriteBuffer(amount);
                nbx_test::Check(target);
                // Committing half leaves spare room in the tail for later writes. An amount of 0
                // or 1 commits nothing and can leave an empty chunk in the queue.
                const u32 used = amount / 2;
                for (u32 k = 0; k < used; ++k)
                    target[k] = next++;
                nbx_test::Check(buffer.CommitWrite(used) == used);
                // Read back from the target after the commit, which must leave the bytes where
                // they were written.
                for (u32 k = 0; k < used; ++k)
                    model.push_back(target[k]);
                break;
            }
        }
        nbx_test::Check(buffer.GetCount() == model.size());
    }
    return 0;
}
