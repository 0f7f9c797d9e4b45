// Input events, their order, and the sorted table that maps one to another.
#include <algorithm>

#include "sprite/virtual_input/virtual_input.h"

namespace ZerovaGL {

namespace {

// Compares instead of subtracting, since a difference of unsigned or large values could wrap and
// give the wrong sign.
template <class T>
int Order(T a, T b) {
    return a < b ? -1 : (b < a ? 1 : 0);
}

}  // namespace

// The first difference decides, in the order device type, device number, key code, command; the
// texts are compared only when all numbers are equal.
int ZGLVirtualInput::InputEvent::Compare(const InputEvent& other) const {
    if (const int c = Order(typeDevice, other.typeDevice); c != 0)
        return c;
    if (const int c = Order(numDevice, other.numDevice); c != 0)
        return c;
    if (const int c = Order(codeKey, other.codeKey); c != 0)
        return c;
    return strCommand.Compare(other.strCommand);
}

// Binary search, valid only while the entries stay sorted by input. It gives the first entry not
// below `input`, or the size of the table when there is none, so the result is also the place to
// insert.
u32 ZGLVirtualInput::KeyAssignTable::FindPosition(const InputEvent& input) const {
    const auto at = std::lower_bound(
        entries.begin(), entries.end(), input,
        [](const Entry& entry, const InputEvent& event) { return entry.input < event; });
    return static_cast<u32>(at - entries.begin());
}

int ZGLVirtualInput::KeyAssignTable::IndexOf(const InputEvent& input) const {
    const u32 at = FindPosition(input);
    return at < entries.size() && entries[at].input == input ? static_cast<int>(at) : -1;
}

// The pointer leads into the table and does not outlast a change to it.
const ZGLVirtualInput::InputEvent* ZGLVirtualInput::KeyAssignTable::Find(
    const InputEvent& input) const {
    const int at = IndexOf(input);
    return at < 0 ? nullptr : &entries[static_cast<u32>(at)].output;
}

// Inserting at the found position keeps the table sorted. Entries behind it move up by one, so
// indices obtained earlier may no longer fit.
u32 ZGLVirtualInput::KeyAssignTable::Assign(const InputEvent& input, const InputEvent& output) {
    const u32 at = FindPosition(input);
    if (at < entries.size() && entries[at].input == input)
        entries[at].output = output;
    else
        entries.insert(entries.begin() + at, Entry{input, output});
    return at;
}

// Sorts the new entries, drops repeated inputs and merges them with the table in one pass, which
// avoids moving the tail once per entry.
void ZGLVirtualInput::KeyAssignTable::AssignAll(std::vector<Entry> added) {
    auto byInput = [](const Entry& a, const Entry& b) { return a.input < b.input; };
    // Must be stable, as the next loop relies on equal inputs keeping their order: A to 1, B to 2,
    // A to 3 is sorted as A to 1, A to 3, B to 2 and leaves A to 3, B to 2.
    std::stable_sort(added.begin(), added.end(), byInput);
    // Of equal inputs the last one assigned stays.
    std::vector<Entry> last;
    last.reserve(added.size());
    for (Entry& entry : added) {
        if (!last.empty() && last.back().input == entry.input)
            last.back() = std::move(entry);
        else
            last.push_back(std::move(entry));
    }
    std::vector<Entry> merged;
    merged.reserve(entries.size() + last.size());
    auto old = entries.begin();
    for (Entry& entry : last) {
        while (old != entries.end() && old->input < entry.input)
            merged.push_back(std::move(*old++));
        // One step is enough, because the table holds each input only once.
        if (old != entries.end() && old->input == entry.input)
            ++old;  // replaced
        merged.push_back(std::move(entry));
    }
    while (old != entries.end())
        merged.push_back(std::move(*old++));
    entries = std::move(merged);
}

void ZGLVirtualInput::KeyAssignTable::Remove(const InputEvent& input) {
    const int at = IndexOf(input);
    if (at >= 0)
        entries.erase(entries.begin() + at);
}

void ZGLVirtualInput::KeyAssignTable::RemoveAt(u32 index, u32 count) {
    if (index >= entries.size())
        return;
    // The count is cut to what remains before it is added, so a huge count cannot overflow: five
    // entries, index 3 and count 0xFFFFFFFF give 3 + 2 = 5.
    const u32 end = index + std::min<u32>(count, static_cast<u32>(entries.size()) - index);
    entries.erase(entries.begin() + index, entries.begin() + end);
}

const ZGLVirtualInput::InputEvent* ZGLVirtualInput::KeyAssignTable::Map(
    const InputEvent& input) const {
    const InputEvent* output = Find(input);
    // An entry written for the bare key also serves it with Shift, Ctrl,
    // Alt or Caps Lock; an entry with the modifiers was found first.
    if (!output && (input.codeKey & 0xFF0000) != 0) {
        InputEvent bare = input;
        // 0x010041 becomes 0x0041, the key without modifiers.
        bare.codeKey &= 0xFFFF;
        output = Find(bare);
    }
    if (!output)
        return nullptr;
    // An output may itself be an assigned input: with A to B and B to C, A gives C. The limit ends
    // circular assignments such as A to B and B to A. These lookups are exact, without the
    // fallback to the bare key.
    for (u32 i = 0; i < kMaxChainLookups; ++i) {
        const InputEvent* next = Find(*output);
        if (!next)
            break;
        output = next;
    }
    return output;
}

}  // namespace ZerovaGL
