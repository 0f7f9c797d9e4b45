// Messages, the progress line and the small conversions every command uses.
#include <chrono>
#include <cstdio>

#include "base/encoding/encoding.h"
#include "tools/archiver/archiver.h"

#include "codec/archive/archive_entry_name.h"

namespace archiver {

namespace {

// Keeps the error stream readable, converts text between UTF-16 and UTF-8, and maps encode types
// to names and back. Progress() adds to running sums and redraws its line from them at most once
// per 200 ms, timed by this steady clock because a change of the system time must not stall or
// hurry it. A drawn line sets lineShown_; Error() and the destructor both go through
// EndProgress(), which erases the line, so an error message starts on a clean one.
std::int64_t NowMilliseconds() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace

Reporter::Reporter(std::ostream& out, std::ostream& err, bool progressOnTerminal)
    : out_(out), err_(err), showProgress_(progressOnTerminal) {}

Reporter::~Reporter() {
    EndProgress();
}

void Reporter::EndProgress() {
    if (lineShown_) {
        err_ << "\r\x1b[K" << std::flush;
        lineShown_ = false;
    }
}

void Reporter::Error(const std::string& text) {
    EndProgress();
    err_ << "nbx_archiver: " << text << '\n' << std::flush;
}

void Reporter::SetTotals(u64 entries, u64 bytes) {
    entriesTotal_ = entries;
    bytesTotal_ = bytes;
}

void Reporter::Progress(u64 bytes, bool entryDone) {
    bytesDone_ += bytes;
    if (entryDone)
        ++entriesDone_;
    if (!showProgress_)
        return;
    const std::int64_t now = NowMilliseconds();
    // The sums above are already updated, so a skipped redraw loses nothing: the next line drawn
    // shows them in full.
    if (now - lastDraw_ < 200)
        return;
    lastDraw_ = now;
    char line[128];
    // Without a byte total there is nothing to count towards: 3 entries and 1572864 bytes then
    // show as "3 entries, 1.5 MiB".
    if (bytesTotal_) {
        std::snprintf(line, sizeof(line), "%llu/%llu entries, %.1f/%.1f MiB",
                      static_cast<unsigned long long>(entriesDone_),
                      static_cast<unsigned long long>(entriesTotal_),
                      static_cast<double>(bytesDone_) / 1048576.0,
                      static_cast<double>(bytesTotal_) / 1048576.0);
    } else {
        std::snprintf(line, sizeof(line), "%llu entries, %.1f MiB",
                      static_cast<unsigned long long>(entriesDone_),
                      static_cast<double>(bytesDone_) / 1048576.0);
    }
    err_ << "\r\x1b[K" << line << std::flush;
    lineShown_ = true;
}

std::string ToUTF8(const std::u16string& text) {
    if (text.empty())
        return {};
    // Converts in two passes: this call has no buffer and only measures, the second fills n bytes,
    // and the resize keeps what it reports as written.
    const int n = nbxUTF16ToUTF8(text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::string out(static_cast<std::size_t>(n), '\0');
    out.resize(static_cast<std::size_t>(
        nbxUTF16ToUTF8(text.data(), static_cast<int>(text.size()), out.data(), n)));
    return out;
}

std::u16string FromUTF8(const std::string& text) {
    if (text.empty())
        return {};
    const int n = nbxUTF8ToUTF16(text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::u16string out(static_cast<std::size_t>(n), u'\0');
    out.resize(static_cast<std::size_t>(
        nbxUTF8ToUTF16(text.data(), static_cast<int>(text.size()), out.data(), n)));
    return out;
}

std::string Describe(const fs::path& path) {
    return ToUTF8(NameOfPath(path));
}

namespace {

struct TypeName {
    const char* name;
    u32 type;
};
// Read in both directions, so names and values must each stay unique. A combined type is the OR of
// its parts: 0x80000010 | 0x20000000 = 0xA0000010.
constexpr TypeName kTypeNames[] = {
    {"stored", 0x00000000},         {"tavik-n", 0x80000010}, {"cipher", 0x20000000},
    {"tavik-n+cipher", 0xA0000010}, {"shuffle", 0x40000000}, {"tavik-n+shuffle", 0xC0000010},
};

}  // namespace

const char* EncodeTypeName(u32 type) {
    // The whole value must match: 0x80000011 is "unknown", not "tavik-n".
    for (const TypeName& t : kTypeNames) {
        if (t.type == type)
            return t.name;
    }
    return "unknown";
}

// On an unknown name, type keeps the value it had.
bool ParseEncodeType(const std::string& name, u32& type) {
    for (const TypeName& t : kTypeNames) {
        if (name == t.name) {
            type = t.type;
            return true;
        }
    }
    return false;
}

bool IsPortableFileName(const std::u16string& name) {
    return TAVIK::IsPortableArchiveEntryName(name);
}

}  // namespace archiver
