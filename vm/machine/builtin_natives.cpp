// The 54 built-in natives, found last by their script names: memory,
// formatting, objects and exceptions, maths, atomics, the process-wide
// locks, sleeping, clocks and platform queries. Each reads its argument
// slots at SP and answers in r0; a pointer argument must be valid for the
// bytes the entry touches.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "base/double_functions.h"
#include "graphics/window/core/abstract_window.h"
#include "runtime/system/platform_utilities.h"
#include "runtime/thread/process_locks.h"
#include "runtime/time/time_clock.h"
#include "runtime/time/time_date.h"
#include "vm/machine/native_tables.h"
#include "vm/machine/standard_vm.h"
#include "vm/machine/this_object.h"
#include "vm/machine/thread_object.h"
#include "vm/processor/exclusive.h"

namespace ULCZerova2 {

using namespace ULCZerova2Processor;

namespace builtin_natives {
namespace {

// Host bytes at a script address through the context's translate routine.
void* At(Context* c, u64 address, u32 bytes) {
    // Callers must test the result for null before they touch the bytes.
    return c->MapPointer(address, bytes);
}

// Slots carry a double as its raw 64 bits, so this reinterprets and does not convert:
// 0x3FF0000000000000 gives 1.0.
double Real(u64 bits) {
    double x;
    std::memcpy(&x, &bits, 8);
    return x;
}

u64 Bits(double x) {
    u64 bits;
    std::memcpy(&bits, &x, 8);
    return bits;
}

// An integer conversion that gives the machine's "no value" for NaN and
// out-of-range results.
u64 ToInteger(double x) {
    // The negated test also catches NaN, for which both comparisons are false. The lower bound
    // -2^63 is included and 2^63 is not, so the cast below is defined for every value that reaches
    // it.
    if (!(x >= -9223372036854775808.0 && x < 9223372036854775808.0))
        return 0x8000000000000000ull;
    return static_cast<u64>(static_cast<i64>(x));
}

// QuickLock and QuickUnlock must reach the same section, so it is one static, built at the first
// call.
SSystem::SCriticalSection& QuickLockSection() {
    static SSystem::SCriticalSection section;
    return section;
}

// All Atomic instantiations share this section, so an add and an exchange on the same slot exclude
// each other.
SSystem::SCriticalSection& AtomicSection() {
    static SSystem::SCriticalSection section;
    return section;
}

// Null without a machine, or when the machine is not a StandardVM. The callers treat that like a
// text they cannot read.
StandardVM* Machine(Context* c) {
    return c->machine ? static_cast<StandardVM*>(c->machine->DynamicCast(&StandardVM::classInfo))
                      : nullptr;
}

// The values as slots: at most the slots the segment holding them has from
// `address` on, so no conversion reads past it.
std::vector<u64> ValueSlots(Context* c, u64 address, u32 limit) {
    std::vector<u64> slots;
    MemoryBlockInfo block = {};
    // The lower half of a script address is the offset, the upper half the handle of its segment.
    const u32 offset = static_cast<u32>(address);
    if (!c->translate || !c->translate(c, &block, offset, static_cast<u32>(address >> 32)) ||
        !block.host || !BlockHolds(block, offset, 8))
        return slots;
    // Relies on the BlockHolds test above to keep the subtraction from wrapping. With base 0x100,
    // length 0x40 and offset 0x128, 0x40 - 0x28 = 0x18 bytes remain, which makes 3 slots; a tail
    // shorter than 8 bytes is dropped.
    const u32 available = (block.length - (offset - block.base)) / 8;
    slots.resize(std::min(available, limit));
    // The copy needs no alignment in the segment, and later writes there do not change the values
    // being formatted.
    std::memcpy(slots.data(), block.host + (offset - block.base), slots.size() * 8);
    return slots;
}

constexpr u32 kMaxFormatSlots = 256;

// Formats from a text at `format` with the value slots; false when the
// format cannot be read.
bool FormatFrom(Context* c, u64 format, const std::vector<u64>& values, SSystem::SString& out) {
    std::u16string text;
    StandardVM* vm = Machine(c);
    if (!vm || !ReadMachineText(vm, format, text))
        return false;
    vm->FormatText(out, text.c_str(), values.data(), static_cast<u32>(values.size()));
    return true;
}

// Copies min(length + 1, count) units into the buffer when it holds them;
// r0 = length, or count when that is smaller than length + 1.
void CopyFormatted(Context* c, u64 buffer, u32 count, const SSystem::SString& text) {
    // For a length of 5, a count of 6 copies the text with its terminator and answers 5, while a
    // count of 3 copies three units and answers 3. The terminator is copied only when count
    // exceeds the length.
    const u32 length = text.GetLength();
    const u32 units = std::min(length + 1, count);
    // A count of 0 maps nothing and answers 0.
    if (void* p = units ? At(c, buffer, units * 2) : nullptr) {
        // GetText may be null, which the string constructor must not be given. The zero added next
        // makes length + 1 units readable.
        std::u16string copy(text.GetText() ? text.GetText() : u"", length);
        copy.push_back(0);
        std::memcpy(p, copy.data(), units * 2);
    }
    c->r[kRegAcc] = count < length + 1 ? count : length;
}

const char16_t* Memmove(Context* c, const u64* a) {
    const u32 n = static_cast<u32>(a[2]);
    // Both ranges are mapped before a byte moves, so a bad source leaves the destination
    // untouched. Success answers the script address, not the host pointer.
    void* dst = At(c, a[0], n);
    void* src = At(c, a[1], n);
    if (!dst || !src) {
        c->r[kRegAcc] = 0;
        return nullptr;
    }
    std::memmove(dst, src, n);
    c->r[kRegAcc] = a[0];
    return nullptr;
}

const char16_t* Memset(Context* c, const u64* a) {
    const u32 n = static_cast<u32>(a[2]);
    void* dst = At(c, a[0], n);
    if (!dst) {
        c->r[kRegAcc] = 0;
        return nullptr;
    }
    // Only the low byte of the slot counts: 0x1FF fills with 0xFF.
    std::memset(dst, static_cast<int>(a[1] & 0xFF), n);
    c->r[kRegAcc] = a[0];
    return nullptr;
}

const char16_t* Malloc(Context* c, const u64* a) {
    // The second argument is all that separates this from SharedMalloc, which passes 2. ObjectNew
    // and ObjectSharedNew pass NewObject the same pair.
    c->r[kRegAcc] = c->machine->AllocateMemory(static_cast<u32>(a[0]), 0);
    return nullptr;
}

const char16_t* SharedMalloc(Context* c, const u64* a) {
    c->r[kRegAcc] = c->machine->AllocateMemory(static_cast<u32>(a[0]), 2);
    return nullptr;
}

const char16_t* Realloc(Context* c, const u64* a) {
    c->r[kRegAcc] = c->machine->ReallocateMemory(a[0], static_cast<u32>(a[1]));
    return nullptr;
}

const char16_t* Free(Context* c, const u64* a) {
    // Freeing 0 does nothing, as in C.
    if (a[0])
        c->machine->FreeMemory(a[0], c);
    return nullptr;
}

const char16_t* SprintfS(Context* c, const u64* a) {
    // The values are the slots after the format, as far as the stack holds.
    const std::vector<u64> values = ValueSlots(c, c->r[kRegSp] + 24, kMaxFormatSlots);
    SSystem::SString text;
    if (!FormatFrom(c, a[2], values, text)) {
        c->r[kRegAcc] = ~u64{0};
        return nullptr;
    }
    CopyFormatted(c, a[0], static_cast<u32>(a[1]), text);
    return nullptr;
}

const char16_t* VsprintfS(Context* c, const u64* a) {
    const std::vector<u64> values = ValueSlots(c, a[3], kMaxFormatSlots);
    SSystem::SString text;
    // Here the fourth argument is the address of the values. No slots means that address cannot be
    // read, so the call answers -1 even for a format that takes no values.
    if (values.empty() || !FormatFrom(c, a[2], values, text)) {
        c->r[kRegAcc] = ~u64{0};
        return nullptr;
    }
    CopyFormatted(c, a[0], static_cast<u32>(a[1]), text);
    return nullptr;
}

const char16_t* NewObject(Context* c, const u64* a, u32 kind) {
    Object* object = c->machine->NewObjectByImport(c, static_cast<int>(static_cast<u32>(a[0])));
    if (!object)
        return u"object の生成に失敗しました";
    // The object already exists at this point; only the making of its reference needs the
    // exclusive section.
    EnterExclusive();
    c->r[kRegAcc] = c->machine->NewReference(object, kind);
    LeaveExclusive();
    return nullptr;
}

const char16_t* ObjectNew(Context* c, const u64* a) {
    return NewObject(c, a, 0);
}

const char16_t* ObjectSharedNew(Context* c, const u64* a) {
    return NewObject(c, a, 2);
}

const char16_t* ObjectDelete(Context* c, const u64* a) {
    // For 0x0900000500000000 the handle is 0x09000005, and its top byte 0x09 names the space.
    const u32 h = static_cast<u32>(a[0] >> 32);
    // Running contexts live in space 9; a thread never deletes its own
    // object.
    if ((h >> 24) == kSpaceContexts || (c->thread && c->thread->handle == h))
        return nullptr;
    bool present;
    {
        // The inner block limits the lock to the lookup, so ReleaseReference runs without this
        // hold. A handle with no object behind it is ignored.
        MachineLock hold(c->machine);
        present = c->machine->GetObject(h) != nullptr;
    }
    if (present)
        c->machine->ReleaseReference(a[0], c);
    return nullptr;
}

// Transfers control by rewriting ip to the handler in the current exception frame. Without a
// readable frame it returns a message instead. XP and SP are left as they are in both cases.
const char16_t* ThrowExceptionNative(Context* c, const u64* a) {
    for (int i = 0; i < 4; ++i)
        c->r[kRegException + i] = a[i];
    // XP holds the address of the current frame, whose first slot is the address of the handler.
    if (const void* frame = At(c, c->r[kRegXp], 8)) {
        u64 target;
        std::memcpy(&target, frame, 8);
        // Differing upper halves mean the handler lies in another code segment, which has to be
        // signalled besides setting ip.
        if ((target >> 32) != (c->ip >> 32))
            c->RaiseState(kStateFarJump);
        c->ip = target;
        return nullptr;
    }
    // With this code the second exception slot is the address of a message text. The code is
    // sign-extended first: 0x80000000 becomes 0xFFFFFFFF80000000.
    if (static_cast<u32>(c->r[kRegException]) == 0x80000000u) {
        c->r[kRegException] |= 0xFFFFFFFF00000000ull;
        std::u16string text;
        StandardVM* vm = Machine(c);
        if (vm && ReadMachineText(vm, c->r[kRegException + 1], text)) {
            // The local text ends with this function, so the context takes the message and its own
            // pointer is returned.
            c->SetMessage(text.c_str());
            return c->message;
        }
    }
    return u"処理されない例外がスローされました";
}

// The function is a template argument, so each instantiation is a plain NativeFunction that fits
// in the table. Argument and result are double bits.
template <double (*F)(double)>
const char16_t* Math1(Context* c, const u64* a) {
    c->r[kRegAcc] = Bits(F(Real(a[0])));
    return nullptr;
}

using namespace nbx::DoubleFunctions;

const char16_t* Fabs(Context* c, const u64* a) {
    // Clearing the sign bit needs no conversion: -1.0, 0xBFF0000000000000, becomes
    // 0x3FF0000000000000.
    c->r[kRegAcc] = a[0] & ~(u64{1} << 63);
    return nullptr;
}

const char16_t* Pow(Context* c, const u64* a) {
    c->r[kRegAcc] = Bits(std::pow(Real(a[0]), Real(a[1])));
    return nullptr;
}

const char16_t* Atan2(Context* c, const u64* a) {
    c->r[kRegAcc] = Bits(std::atan2(Real(a[0]), Real(a[1])));
    return nullptr;
}

const char16_t* Round(Context* c, const u64* a) {
    // Unlike the other maths natives, round and floor answer an integer, not double bits: 2.5
    // gives 2 and 3.5 gives 4.
    c->r[kRegAcc] = ToInteger(std::nearbyint(Real(a[0])));  // ties to even
    return nullptr;
}

const char16_t* Floor(Context* c, const u64* a) {
    c->r[kRegAcc] = ToInteger(std::floor(Real(a[0])));
    return nullptr;
}

// Op picks the operation at compile time. Its numbers must agree with the Atomic entries in
// kBuiltins.
template <int Op>
const char16_t* Atomic(Context* c, const u64* a) {
    // The exclusive section is entered before the lock and left after it. There is no early return
    // in between, so both are released on each path.
    EnterExclusive();
    AtomicSection().Lock();
    MemoryBlockInfo block = {};
    const u32 offset = static_cast<u32>(a[0]);
    u64 result = 0;
    // An address that does not resolve to 8 bytes of host memory writes nothing and answers 0.
    if (c->segmentLookup && c->segmentLookup(c, &block, offset, static_cast<u32>(a[0] >> 32)) &&
        block.host && BlockHolds(block, offset, 8)) {
        unsigned char* p = block.host + (offset - block.base);
        u64 old;
        std::memcpy(&old, p, 8);
        const u64 v = a[1];
        u64 now = old;
        switch (Op) {
            case 0:
                now = v;
                break;
            case 1:
                now = old + v;
                break;
            case 2:
                now = old - v;
                break;
            case 3:
                now = old | v;
                break;
            case 4:
                now = old & v;
                break;
            default:
                now = old ^ v;
                break;
        }
        std::memcpy(p, &now, 8);
        // Exchange answers the old value, the others the new one: with 5 in the slot, AtomicAdd of
        // 3 answers 8 and AtomicXchg of 3 answers 5.
        result = Op == 0 ? old : now;
    }
    c->r[kRegAcc] = result;
    AtomicSection().Unlock();
    LeaveExclusive();
    return nullptr;
}

const char16_t* LockSystem(Context* c, const u64* a) {
    i64 t = static_cast<i64>(a[0]);
    // Stays the answer when the context stops running before the lock is obtained. The wait is cut
    // into slices so that the run mode is looked at between them.
    i64 result = 2;
    while (c->LoadRunMode() == kRunRunning) {
        // -1 waits without a limit: an error of any kind only starts the next slice.
        if (t == -1) {
            const NBXError e = SSystem::WaitProcessLock(30);
            if (e == 0) {
                result = 0;
                break;
            }
            continue;
        }
        // A timeout of 25 waits 10, 10 and 5, then answers 4. A timeout of 0 makes one attempt.
        // Another negative value does too: for -5 the step is -5, the wait is 0, and t becomes 0.
        const i64 step = std::min<i64>(t, 10);
        const NBXError e = SSystem::WaitProcessLock(static_cast<u64>(std::max<i64>(step, 0)));
        if (e == 0) {
            result = 0;
            break;
        }
        // 4 is handled as a slice that ran out; another error ends the wait and becomes the
        // answer.
        if (e != 4) {
            result = static_cast<i32>(e);
            break;
        }
        t -= step;
        if (t <= 0) {
            result = 4;
            break;
        }
    }
    c->r[kRegAcc] = static_cast<u64>(result);
    return nullptr;
}

const char16_t* UnlockSystem(Context* c, const u64*) {
    NBX_IGNORE_STATUS(SSystem::ProcessMutex.Unlock(),
                      "unlocking a lock the thread does not hold changes nothing");
    c->r[kRegAcc] = 0;
    return nullptr;
}

const char16_t* UnlockAllSystem(Context* c, const u64*) {
    c->r[kRegAcc] = SSystem::ReleaseProcessLockAll();
    return nullptr;
}

const char16_t* QuickLock(Context*, const u64*) {
    // The section stays held after the native returns, until the script calls QuickUnlock.
    QuickLockSection().Lock();
    return nullptr;
}

const char16_t* QuickUnlock(Context*, const u64*) {
    // At depth 0 there is nothing to unlock, and the call does nothing.
    if (QuickLockSection().GetLockDepth() > 0)
        QuickLockSection().Unlock();
    return nullptr;
}

const char16_t* SleepFrame(Context* c, const u64* a) {
    // Does not block: the count is put in place, the mode is changed and the native returns.
    // SleepMilliSec, in contrast, holds up the host thread itself.
    c->sleepCount = static_cast<i64>(a[0]);
    c->SetRunMode(kRunSleeping);
    return nullptr;
}

const char16_t* GetMemoryStatusNative(Context* c, const u64* a) {
    void* p = At(c, a[0], 32);
    if (!p)
        return u"invalid pointer (SSystem::GetMemoryStatus)";
    SSystem::SMemoryStatus status = {};
    SSystem::GetMemoryStatus(&status);
    // The script's layout is these four 64-bit words in this order, independent of the host
    // structure.
    const u64 words[4] = {status.totalPhysical, status.availablePhysical, status.totalVirtual,
                          status.availableVirtual};
    std::memcpy(p, words, 32);
    return nullptr;
}

// Serves the names a script may call without effect; r0 keeps its value.
const char16_t* Nothing(Context*, const u64*) {
    return nullptr;
}

const char16_t* CurrentMilliSec(Context* c, const u64*) {
    c->r[kRegAcc] = SSystem::GetMillisecondTime();
    return nullptr;
}

const char16_t* PerformanceCounter(Context* c, const u64*) {
    i64 count = 0;
    // Without a counter r0 gets the low 32 bits of the millisecond clock, which wrap after about
    // 49.7 days.
    c->r[kRegAcc] = SSystem::time_platform::Counter(&count)
                        ? static_cast<u64>(count)
                        : static_cast<u32>(SSystem::GetMillisecondTime());
    return nullptr;
}

const char16_t* PerformanceFrequency(Context* c, const u64*) {
    i64 frequency = 0;
    // 0 means that no frequency is known, so a script must test it before dividing.
    c->r[kRegAcc] =
        SSystem::time_platform::CounterFrequency(&frequency) ? static_cast<u64>(frequency) : 0;
    return nullptr;
}

const char16_t* SleepMilliSec(Context*, const u64* a) {
    nbx::platform::SleepMilliseconds(static_cast<u32>(a[0]));
    return nullptr;
}

const char16_t* CurrentLocalDate(Context* c, const u64* a) {
    void* p = At(c, a[0], 16);
    if (!p)
        return u"invalid pointer (SSystem::CurrentLocalDate)";
    SSystem::SDateTime now = {};
    now.SetToLocalTime();
    // Eight 16-bit words, with the day of the week after the day. Scripts read them by position,
    // so the order must stay.
    const u16 words[8] = {now.year, now.month,  now.day,    now.dayOfWeek,
                          now.hour, now.minute, now.second, now.milliseconds};
    std::memcpy(p, words, 16);
    return nullptr;
}

const char16_t* DifferenceInLocalTime(Context* c, const u64* a) {
    const u32 count = static_cast<u32>(a[1]);
    // The extra unit gives a count of 0 a real buffer to pass on. The zero fill clears the units
    // after the name, since all count units are copied out.
    std::vector<char16_t> name(count + 1, 0);
    const i32 seconds = SSystem::GetTimeZoneInfo(name.data(), count);
    if (void* p = count ? At(c, a[0], 2 * count) : nullptr)
        std::memcpy(p, name.data(), 2 * count);
    // Widened with its sign, because an offset can be negative: -3600 becomes 0xFFFFFFFFFFFFF1F0.
    c->r[kRegAcc] = static_cast<u64>(static_cast<i64>(seconds));
    return nullptr;
}

const char16_t* GetPlatformInformation(Context* c, const u64* a) {
    void* p = At(c, a[0], 32);
    if (!p)
        return u"invalid pointer (SSystem::GetPlatformInformation)";
    SSystem::SPlatformInfo info = {};
    SSystem::GetPlatformInfo(&info);
    u32 words[8];
    std::memcpy(words, &info, 32);
    // Scripts see 0 in the first word, whatever the host filled in.
    words[0] = 0;
    std::memcpy(p, words, 32);
    return nullptr;
}

const char16_t* GetCPUFamily(Context* c, const u64*) {
    c->r[kRegAcc] = 0;
    return nullptr;
}

const char16_t* GetCPUFeatures(Context* c, const u64*) {
    c->r[kRegAcc] = SSystem::GetProcessorFeatures();
    return nullptr;
}

const char16_t* GetLogicalProcessorCount(Context* c, const u64*) {
    c->r[kRegAcc] = SSystem::GetProcessorCount();
    return nullptr;
}

const char16_t* GetModuleExportFunction(Context* c, const u64* a) {
    std::u16string name;
    StandardVM* vm = Machine(c);
    // A name that cannot be read answers 0 without a search.
    c->r[kRegAcc] =
        vm && ReadMachineText(vm, a[0], name) ? c->machine->FindFunction(name.c_str()) : 0;
    return nullptr;
}

const char16_t* Trace(Context* c, const u64* a) {
    // Only the format slot comes before the values, hence 8 bytes where SprintfS skips 24.
    const std::vector<u64> values = ValueSlots(c, c->r[kRegSp] + 8, kMaxFormatSlots);
    SSystem::SString text;
    if (!FormatFrom(c, a[0], values, text))
        return nullptr;
    SSystem::SArray<unsigned char> bytes;
    // The finished text goes through "%s" so that percent signs in it are not taken as conversions
    // again.
    if (const char* ansi = text.ToAnsi(bytes))
        SSystem::DebugPrint("%s", ansi);
    return nullptr;
}

const char16_t* MessageBoxNative(Context* c, const u64* a) {
    std::u16string text, caption;
    StandardVM* vm = Machine(c);
    // Text and caption are read separately: one that cannot be read becomes empty, and the box is
    // still shown.
    if (!vm || !ReadMachineText(vm, a[0], text))
        text.clear();
    if (!vm || !ReadMachineText(vm, a[1], caption))
        caption.clear();
    // The owner: the engine window behind the reference, else the first
    // registered one.
    ZerovaGL::ZGLAbstractWindow* window = ThisObject<ZerovaGL::ZGLAbstractWindow>(c, a[3]);
    c->r[kRegAcc] = static_cast<u64>(static_cast<i64>(
        SSystem::ShowMessage(text.c_str(), caption.c_str(), static_cast<u32>(a[2]), window)));
    return nullptr;
}

struct BuiltinEntry {
    const char* name;
    NativeFunction function;
};

// Sorted by byte value, which is UTF-16 code-unit order for these names.
constexpr BuiltinEntry kBuiltins[] = {
    {"SSystem::Assert", Nothing},
    {"SSystem::AtomicAdd", Atomic<1>},
    {"SSystem::AtomicAnd", Atomic<4>},
    {"SSystem::AtomicOr", Atomic<3>},
    {"SSystem::AtomicSub", Atomic<2>},
    {"SSystem::AtomicXchg", Atomic<0>},
    {"SSystem::AtomicXor", Atomic<5>},
    {"SSystem::CurrentLocalDate", CurrentLocalDate},
    {"SSystem::CurrentMilliSec", CurrentMilliSec},
    {"SSystem::DifferenceInLocalTime", DifferenceInLocalTime},
    {"SSystem::GetCPUFamily", GetCPUFamily},
    {"SSystem::GetCPUFeatures", GetCPUFeatures},
    {"SSystem::GetLogicalProcessorCount", GetLogicalProcessorCount},
    {"SSystem::GetMemoryStatus", GetMemoryStatusNative},
    {"SSystem::GetModuleExportFunction", GetModuleExportFunction},
    {"SSystem::GetPerformanceCounter", PerformanceCounter},
    {"SSystem::GetPerformanceFrequency", PerformanceFrequency},
    {"SSystem::GetPlatformInformation", GetPlatformInformation},
    {"SSystem::LockSystem", LockSystem},
    {"SSystem::MessageBox", MessageBoxNative},
    {"SSystem::QuickLock", QuickLock},
    {"SSystem::QuickUnlock", QuickUnlock},
    {"SSystem::SetMemoryAllocationMode", Nothing},
    {"SSystem::SleepFrame", SleepFrame},
    {"SSystem::SleepMilliSec", SleepMilliSec},
    {"SSystem::Trace", Trace},
    {"SSystem::UnlockAllSystem", UnlockAllSystem},
    {"SSystem::UnlockSystem", UnlockSystem},
    {"acos", Math1<Acos>},
    {"asin", Math1<Asin>},
    {"atan", Math1<Atan>},
    {"atan2", Atan2},
    {"cos", Math1<Cos>},
    {"fabs", Fabs},
    {"floor", Floor},
    {"free", Free},
    {"log", Math1<Log>},
    {"log10", Math1<Log10>},
    {"malloc", Malloc},
    {"memmove", Memmove},
    {"memset", Memset},
    {"object_delete", ObjectDelete},
    {"object_new", ObjectNew},
    {"object_shared_new", ObjectSharedNew},
    {"pow", Pow},
    {"realloc", Realloc},
    {"round", Round},
    {"shared_malloc", SharedMalloc},
    {"sin", Math1<Sin>},
    {"sprintf_s", SprintfS},
    {"sqrt", Math1<Sqrt>},
    {"tan", Math1<Tan>},
    {"throw_exception", ThrowExceptionNative},
    {"vsprintf_s", VsprintfS},
};
// Makes a change in the number of entries deliberate. It does not check their order, and the
// binary search can miss an entry that is out of place.
static_assert(std::size(kBuiltins) == 54);

// Compares a narrow name's bytes with UTF-16 code units.
int Compare(const char* narrow, const char16_t* wide) {
    for (;; ++narrow, ++wide) {
        // Through unsigned char, so a byte from 0x80 up is not sign-extended before the
        // comparison.
        const char16_t a = static_cast<unsigned char>(*narrow);
        if (a != *wide)
            return a < *wide ? -1 : 1;
        // Equal units that are both 0 end both names. Where only one name ends, its 0 is the
        // smaller unit, so "atan" comes before "atan2".
        if (a == 0)
            return 0;
    }
}

}  // namespace
}  // namespace builtin_natives

NativeFunction FindBuiltinNative(const char16_t* name) {
    using namespace builtin_natives;
    if (!name)
        return nullptr;
    // The range is half open: hi is never probed. For 54 entries at most 6 names are compared.
    std::size_t lo = 0, hi = std::size(kBuiltins);
    while (lo < hi) {
        const std::size_t mid = (lo + hi) / 2;
        const int c = Compare(kBuiltins[mid].name, name);
        if (c == 0)
            return kBuiltins[mid].function;
        if (c < 0)
            lo = mid + 1;
        else
            hi = mid;
    }
    return nullptr;
}

}  // namespace ULCZerova2
