// The machine's printf-style formatting over 64-bit script arguments:
// strings are script addresses of UTF-16 texts, read through MapPointer up
// to their NUL and never past their block. Only the slots given are read;
// a conversion past them reads 0 or "(null)".
#include <cstring>

#include "runtime/parse/format_args.h"
#include "runtime/parse/string_parser.h"
#include "vm/machine/standard_vm.h"

namespace ULCZerova2 {

namespace {

class SFormatVarArg : public SSystem::SStringFormatSupplier {
public:
    SFormatVarArg(VirtualMachine* vm, const u64* args, u32 count)
        : vm_(vm), args_(args), count_(count) {}

    i64 GetInteger() override { return static_cast<i64>(Next()); }
    double GetReal() override {
        const u64 bits = Next();
        double value;
        std::memcpy(&value, &bits, 8);
        return value;
    }
    char16_t GetChar() override { return static_cast<char16_t>(Next()); }
    const char16_t* GetString(SSystem::SString& buffer) override {
        const u64 address = Next();
        std::u16string text;
        if (!ReadMachineText(vm_, address, text)) {
            buffer = u"(null)";
            return buffer.GetText();
        }
        buffer = text.c_str();
        return buffer.GetText();
    }

private:
    u64 Next() { return next_ < count_ ? args_[next_++] : (++next_, 0); }

    VirtualMachine* vm_;
    const u64* args_;
    u32 count_;
    u32 next_ = 0;
};

}  // namespace

bool ReadMachineText(VirtualMachine* vm, u64 address, std::u16string& out) {
    out.clear();
    MemoryBlockInfo info = {};
    MachineLock hold(vm);
    const u32 offset = static_cast<u32>(address);
    if (!vm->QueryObjectMemory(&info, static_cast<u32>(address >> 32)) || !info.host ||
        !BlockHolds(info, offset, 2))
        return false;
    for (u32 at = offset - info.base; at + 2 <= info.length; at += 2) {
        char16_t unit;
        std::memcpy(&unit, info.host + at, 2);
        if (!unit)
            break;
        out.push_back(unit);
    }
    return true;
}

void StandardVM::FormatText(SSystem::SString& out, const char16_t* format, const u64* args,
                            u32 count) {
    SFormatVarArg supplier(this, args, count);
    SSystem::SStringParser parser(format);
    parser.FormatText(out, &supplier);
}

}  // namespace ULCZerova2
