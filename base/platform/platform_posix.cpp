// Linux implementation of the platform layer. The ANSI code page is UTF-8.
#include "base/platform/platform.h"

#include "base/platform/leak_check.h"

#include <pthread.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace nbx::platform {

// The engine's heaps keep their objects in these pages, and those objects
// own memory from malloc (strings, arrays). The leak checker scans only
// globals, stacks and malloc's own blocks, so without the pages as roots
// everything they own would be reported as leaked when a check runs while
// the objects are alive (a fuzz target's check after an input).
void* AllocatePages(std::size_t bytes) {
    void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    // mmap reports failure as MAP_FAILED, not as null, so callers get null here. Fresh anonymous
    // pages read as zero.
    if (p == MAP_FAILED)
        return nullptr;
#ifdef NBX_LEAK_CHECKED
    __lsan_register_root_region(p, bytes);
#endif
    return p;
}

void FreePages(void* address, std::size_t bytes) {
    if (!address)
        return;
#ifdef NBX_LEAK_CHECKED
    // Address and size must be those given to AllocatePages. The root goes before the unmapping,
    // or a check in between would scan pages that are gone.
    __lsan_unregister_root_region(address, bytes);
#endif
    munmap(address, bytes);
}

TlsSlot TlsAllocate() {
    pthread_key_t key;
    // The key has no destructor, so a value still in the slot when a thread ends is not freed.
    if (pthread_key_create(&key, nullptr) != 0)
        return kNoTlsSlot;
    return static_cast<TlsSlot>(key);
}
void TlsRelease(TlsSlot slot) {
    if (slot != kNoTlsSlot)
        pthread_key_delete(static_cast<pthread_key_t>(slot));
}
void* TlsGet(TlsSlot slot) {
    // The slot must come from a successful TlsAllocate: kNoTlsSlot is not checked here. A thread
    // that has stored nothing reads null.
    return pthread_getspecific(static_cast<pthread_key_t>(slot));
}
void TlsSet(TlsSlot slot, void* value) {
    pthread_setspecific(static_cast<pthread_key_t>(slot), value);
}

std::uint32_t TickCount() {
    // The cast keeps the low 32 bits, so the count wraps after about 49.7 days. Unsigned
    // subtraction of two counts still gives the right interval across one wrap.
    return static_cast<std::uint32_t>(MonotonicNanoseconds() / 1000000u);
}

std::uint64_t MonotonicNanoseconds() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<std::uint64_t>(ts.tv_sec) * 1000000000ull +
           static_cast<std::uint64_t>(ts.tv_nsec);
}

void SleepMilliseconds(std::uint32_t milliseconds) {
    // 1500 ms becomes 1 s and 500,000,000 ns; the nanosecond part must stay below one second.
    timespec ts{static_cast<time_t>(milliseconds / 1000),
                static_cast<long>(milliseconds % 1000) * 1000000L};
    // nanosleep writes the time left back into ts, so a sleep broken by a signal goes on for the
    // rest only.
    while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
}
void BeginTimerResolution() {}
void EndTimerResolution() {}

std::uint32_t ProcessorCount() {
    unsigned n = std::thread::hardware_concurrency();
    // The library may answer 0 when it cannot tell.
    return n ? n : 1;
}

namespace {

// The kernel's id of the calling thread, asked once per thread: locks taken
// many times a frame ask for it on every hold. Zero means not asked yet (no
// Linux thread has id 0).
thread_local std::uint32_t tThreadId = 0;

// A forked child runs on a copy of the forking thread, with that thread's
// cached id; the child's thread has a new id, so the child forgets it.
void ForgetThreadIdInChild() {
    tThreadId = 0;
}

std::uint32_t AskThreadId() {
    // The static registers the fork handler once for the process, and does so before the first id
    // is cached, so no cached id can reach a child without it.
    static const int forkHandler = pthread_atfork(nullptr, nullptr, &ForgetThreadIdInChild);
    (void)forkHandler;
    tThreadId = static_cast<std::uint32_t>(syscall(SYS_gettid));
    return tThreadId;
}

}  // namespace

std::uint32_t CurrentThreadId() {
    std::uint32_t id = tThreadId;
    return id != 0 ? id : AskThreadId();
}

std::string ModuleFileNameAnsi() {
    char path[4096];
    // readlink adds no terminator, so the string is built from the returned length. A failure
    // gives an empty string.
    ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    return n > 0 ? std::string(path, static_cast<std::size_t>(n)) : std::string();
}

std::u16string ModuleFileNameWide() {
    std::string narrow = ModuleFileNameAnsi();
    // One unit per byte is always enough: a 4-byte sequence gives two units, shorter ones and
    // invalid bytes give one. The resize then drops the unused tail.
    std::u16string wide(narrow.size(), u'\0');
    wide.resize(AnsiToWide(narrow.data(), static_cast<std::ptrdiff_t>(narrow.size()), wide.data(),
                           wide.size()));
    return wide;
}

void ExitProcessNow(int code) {
    // _Exit runs no atexit handlers and no static destructors.
    std::_Exit(code);
}

void DebugOutputToSystem(const char* text) {
    std::fputs(text, stderr);
}

bool ReadMemory(const void* address, void* out, std::size_t n) {
    iovec local{out, n};
    iovec remote{const_cast<void*>(address), n};
    // The kernel does the copying, so an unreadable address gives an error or a short count
    // instead of a fault signal. A partial read counts as failure.
    return process_vm_readv(getpid(), &local, 1, &remote, 1, 0) == static_cast<ssize_t>(n);
}

MessageResult ShowMessageBox(const char* title, const char* text, MessageButtons, bool,
                             MessageResult answerWithoutDesktop) {
    std::fprintf(stderr, "[%s] %s\n", title ? title : "", text ? text : "");
    return answerWithoutDesktop;
}

std::uint32_t AnsiCodePage() {
    return 65001;
}

// Strict UTF-8 <-> UTF-16 for the Linux "ANSI" code page: invalid bytes give
// U+FFFD, unpaired surrogates give U+FFFD.
std::size_t AnsiToWide(const char* source, std::ptrdiff_t length, char16_t* out,
                       std::size_t capacity) {
    if (!source)
        return 0;
    std::size_t n = length < 0 ? std::strlen(source) : static_cast<std::size_t>(length);
    const auto* s = reinterpret_cast<const unsigned char*>(source);
    std::size_t produced = 0;
    // Without a buffer, put only counts, which gives the size needed. With one, it refuses a unit
    // beyond capacity and the loop ends.
    auto put = [&](char16_t unit) {
        if (out) {
            if (produced >= capacity)
                return false;
            out[produced] = unit;
        }
        ++produced;
        return true;
    };
    std::size_t i = 0;
    while (i < n) {
        unsigned char b = s[i];
        // These defaults stand unless a whole sequence proves valid: a bad byte gives one U+FFFD
        // and decoding resumes at the very next byte.
        char32_t cp = 0xFFFD;
        std::size_t used = 1;
        if (b < 0x80) {
            cp = b;
        } else {
            // The lead byte tells how many trail bytes follow. A stray trail byte (0x80 to 0xBF)
            // gives -1, and leads from 0xF5 up would exceed U+10FFFF.
            int extra = b >= 0xF0 ? 3 : b >= 0xE0 ? 2 : b >= 0xC0 ? 1 : -1;
            if (extra > 0 && b < 0xF5) {
                // The mask keeps the lead byte's payload: 0x1F, 0x0F or 0x07 for one, two or three
                // trail bytes. E2 82 AC starts with 2, then becomes 0x82, then 0x20AC.
                char32_t v = b & (0x3F >> extra);
                bool ok = true;
                for (int k = 1; k <= extra; ++k) {
                    if (i + static_cast<std::size_t>(k) >= n || (s[i + k] & 0xC0) != 0x80) {
                        ok = false;
                        break;
                    }
                    v = (v << 6) | (s[i + k] & 0x3F);
                }
                static const char32_t minimum[4] = {0, 0x80, 0x800, 0x10000};
                // The minimum rejects overlong forms: C0 80 decodes to 0, below 0x80, so each of
                // its two bytes gives U+FFFD. Encoded surrogates are refused too.
                if (ok && v >= minimum[extra] && v <= 0x10FFFF && !(v >= 0xD800 && v <= 0xDFFF)) {
                    cp = v;
                    used = static_cast<std::size_t>(extra) + 1;
                }
            }
        }
        i += used;
        if (cp >= 0x10000) {
            // U+1F600 less 0x10000 is 0xF600: the top ten bits, 0x3D, give D83D and the low ten,
            // 0x200, give DE00.
            if (!put(static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10))))
                break;
            if (!put(static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF))))
                break;
        } else if (!put(static_cast<char16_t>(cp))) {
            break;
        }
    }
    return produced;
}

std::size_t WideToAnsi(const char16_t* source, std::ptrdiff_t length, char* out,
                       std::size_t capacity) {
    if (!source)
        return 0;
    std::size_t n = 0;
    if (length < 0) {
        while (source[n])
            ++n;
    } else {
        n = static_cast<std::size_t>(length);
    }
    std::size_t produced = 0;
    for (std::size_t i = 0; i < n; ++i) {
        char32_t cp = source[i];
        // The test of i + 1 comes first so that a high surrogate at the end does not read past the
        // text.
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < n && source[i + 1] >= 0xDC00 &&
            source[i + 1] <= 0xDFFF) {
            // D83D DE00 gives 0xF400 + 0x200 + 0x10000 = U+1F600. The extra step of i passes over
            // the low half.
            cp = 0x10000 + ((cp - 0xD800) << 10) + (source[i + 1] - 0xDC00);
            ++i;
        } else if (cp >= 0xD800 && cp <= 0xDFFF) {
            cp = 0xFFFD;
        }
        unsigned char bytes[4];
        std::size_t count;
        if (cp < 0x80) {
            bytes[0] = static_cast<unsigned char>(cp);
            count = 1;
        } else if (cp < 0x800) {
            bytes[0] = static_cast<unsigned char>(0xC0 | (cp >> 6));
            bytes[1] = static_cast<unsigned char>(0x80 | (cp & 0x3F));
            count = 2;
        } else if (cp < 0x10000) {
            // U+20AC splits into 2, 2 and 0x2C, giving E2 82 AC.
            bytes[0] = static_cast<unsigned char>(0xE0 | (cp >> 12));
            bytes[1] = static_cast<unsigned char>(0x80 | ((cp >> 6) & 0x3F));
            bytes[2] = static_cast<unsigned char>(0x80 | (cp & 0x3F));
            count = 3;
        } else {
            bytes[0] = static_cast<unsigned char>(0xF0 | (cp >> 18));
            bytes[1] = static_cast<unsigned char>(0x80 | ((cp >> 12) & 0x3F));
            bytes[2] = static_cast<unsigned char>(0x80 | ((cp >> 6) & 0x3F));
            bytes[3] = static_cast<unsigned char>(0x80 | (cp & 0x3F));
            count = 4;
        }
        // Without a buffer the lengths are only added up, and capacity is ignored.
        if (out) {
            if (produced + count > capacity)
                break;  // never cut a sequence
            std::memcpy(out + produced, bytes, count);
        }
        produced += count;
    }
    return produced;
}

bool IsAnsiLeadByte(unsigned char) {
    return false;
}  // UTF-8 trail bytes never look like ASCII

// The mutex lives in the raw bytes of storage_, which keeps pthread types out of the header, so it
// must fit there.
static_assert(sizeof(pthread_mutex_t) <= 64);

CriticalSection::CriticalSection() {
    pthread_mutexattr_t attr;
    pthread_mutexattr_init(&attr);
    // With this type the owning thread may enter again; a plain mutex could block it on itself.
    // Each Enter needs its own Leave.
    pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
    pthread_mutex_init(reinterpret_cast<pthread_mutex_t*>(storage_), &attr);
    // The mutex no longer depends on the attributes once it is initialised.
    pthread_mutexattr_destroy(&attr);
}
CriticalSection::~CriticalSection() {
    // No thread may hold the lock at this point.
    pthread_mutex_destroy(reinterpret_cast<pthread_mutex_t*>(storage_));
}
void CriticalSection::Enter() {
    pthread_mutex_lock(reinterpret_cast<pthread_mutex_t*>(storage_));
}
bool CriticalSection::TryEnter() {
    // Fails at once when another thread holds the lock; the owner succeeds and goes one level
    // deeper.
    return pthread_mutex_trylock(reinterpret_cast<pthread_mutex_t*>(storage_)) == 0;
}
void CriticalSection::Leave() {
    pthread_mutex_unlock(reinterpret_cast<pthread_mutex_t*>(storage_));
}

}  // namespace nbx::platform
