// Runs a sequence of operations taken from the input on a memory file and on
// a plain model of it, and checks that both agree: lengths, positions and
// every byte read, including bytes exposed by seeks past the end.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "base/file/memory_file.h"
#include "testing/fuzz_check.h"

namespace {

using nbx_test::Check;

// Drives an EMemoryFile and a byte vector with the same operations and stops at the first
// difference. Input turns the fuzzer's bytes into operation codes and operands, and each pass of
// the loop applies one operation to both sides, then calls Compare. Compare looks at length,
// position and capacity; contents are checked by the read and duplicate operations. The owns flag
// records whether the model expects a seek past the end to lengthen the file at once or just to
// move the position.
struct Model {
    std::vector<unsigned char> data;
    std::uint32_t position = 0;
    bool owns = false;
};

class Input {
public:
    Input(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    bool Empty() const { return used_ >= size_; }
    // Gives 0 once the input is used up, so an operation cut off in the middle still gets
    // operands.
    std::uint8_t Byte() { return used_ < size_ ? data_[used_++] : 0; }
    // Masked to 0 to 16383, which keeps lengths and buffers small.
    std::uint32_t Small() { return (std::uint32_t{Byte()} << 8 | Byte()) & 0x3FFF; }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t used_ = 0;
};

void Compare(EMemoryFile& file, const Model& model) {
    Check(file.GetLength() == model.data.size());
    Check(file.GetPosition() == model.position);
    Check(file.GetCapacity() >= file.GetLength());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Input input(data, size);
    EMemoryFile file;
    Model model;
    std::vector<unsigned char> buffer;
    // Ends because each pass consumes at least the operation byte.
    while (!input.Empty()) {
        switch (input.Byte() % 7) {
            case 0: {  // Create
                // The capacity is not modelled: whatever was asked for, the file must come out
                // empty with its position at 0.
                const std::uint32_t capacity = input.Small();
                Check(file.Create(capacity) == NBX_SUCCESS);
                model = Model{};
                model.owns = true;
                break;
            }
            case 1: {  // Write
                const std::uint32_t n = input.Small();
                buffer.assign(n, input.Byte());
                Check(file.Write(buffer.data(), n) == n);
                // Even an empty write fills a gap left by a seek past the end.
                if (model.position + n > model.data.size())
                    model.data.resize(model.position + n, 0);
                // An empty vector may return a null address, which memcpy must not be given even
                // for zero bytes.
                if (n > 0)
                    std::memcpy(model.data.data() + model.position, buffer.data(), n);
                model.position += n;
                model.owns = true;
                break;
            }
            case 2: {  // Read
                const std::uint32_t n = input.Small();
                // The filler differs from the zeros of a filled gap, so gap bytes that Read counts
                // but does not write are noticed.
                buffer.assign(n, 0xCC);
                const std::uint32_t got = file.Read(buffer.data(), n);
                const std::uint32_t length = static_cast<std::uint32_t>(model.data.size());
                // The position can lie past the end, where the subtraction would wrap. With length
                // 10, position 4 and n = 100, 6 bytes are expected; at position 12, none.
                const std::uint32_t expected =
                    model.position >= length ? 0 : std::min(n, length - model.position);
                Check(got == expected);
                // (The model's bytes are reached only where there are some.)
                if (got == 0)
                    break;
                Check(std::memcmp(buffer.data(), model.data.data() + model.position, got) == 0);
                model.position += got;
                break;
            }
            case 3: {  // Seek
                // Offsets run from -8192 to 8191, so seeks go both ways and can land before the
                // start.
                const std::int32_t offset = static_cast<std::int32_t>(input.Small()) - 0x2000;
                // Origin 3 matches none of the cases below, so the position is expected to stay
                // where it is.
                const std::uint32_t origin = input.Byte() % 4;
                // Held in 64 bits so that a negative sum stays negative and is clamped to 0:
                // position 10 with offset -100 gives 0.
                std::int64_t target = model.position;
                if (origin == 0)
                    target = offset;
                if (origin == 1)
                    target = std::int64_t{model.position} + offset;
                if (origin == 2)
                    target = static_cast<std::int64_t>(model.data.size()) + offset;
                if (target < 0)
                    target = 0;
                model.position = static_cast<std::uint32_t>(target);
                // On a file that does not own yet, a seek to 100 leaves the length at 0 until a
                // write or SetEndOfFile fills the gap.
                if (model.owns && model.position > model.data.size())
                    model.data.resize(model.position, 0);
                Check(file.Seek(offset, origin) == model.position);
                break;
            }
            case 4:  // SetEndOfFile
                Check(file.SetEndOfFile() == NBX_SUCCESS);
                // Cuts or extends with zeros, whichever the position asks for.
                model.data.resize(model.position, 0);
                // Ending a fresh file at position 0 does not make it own, so a later seek past the
                // end still leaves its length alone.
                if (!model.data.empty())
                    model.owns = true;
                break;
            case 5: {  // Duplicate: a full, independent copy
                std::unique_ptr<NBXFileObject> copy(file.Duplicate());
                Check(copy != nullptr);
                Check(copy->GetLength() == model.data.size() && copy->GetPosition() == 0);
                buffer.assign(model.data.size(), 0);
                Check(copy->Read(buffer.data(), static_cast<std::uint32_t>(buffer.size())) ==
                      buffer.size());
                Check(buffer == model.data);
                break;
            }
            default:
                break;
        }
        // After a duplicate, this also shows that reading the copy did not move the original's
        // position.
        Compare(file, model);
    }
    return 0;
}
