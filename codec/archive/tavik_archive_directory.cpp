// Entry records and directory levels of the older archive class.
#include <algorithm>
#include <cstring>

#include "base/platform/platform.h"
#include "codec/archive/tavik_archive.h"

NBX_IMPLEMENT_CLASS(TAVIKArchive::EFileName, EString);

int TAVIKArchive::CompareNames(const char* a, const char* b) {
    if (!a)
        a = "";
    if (!b)
        b = "";
    bool trail = false;
    for (std::size_t i = 0;; ++i) {
        u8 x = static_cast<u8>(a[i]);
        u8 y = static_cast<u8>(b[i]);
        if (!trail) {
            if (x >= 'a' && x <= 'z')
                x = static_cast<u8>(x - 0x20);
            if (y >= 'a' && y <= 'z')
                y = static_cast<u8>(y - 0x20);
        }
        if (x != y)
            return static_cast<int>(x) - static_cast<int>(y);
        if (x == 0)
            return 0;
        // Equal so far: both names have a lead byte here or neither has.
        // Lead bytes are never ASCII, which spares the question for most.
        trail = !trail && x >= 0x80 && nbx::platform::IsAnsiLeadByte(x);
    }
}

// ---- FILE_INFO ----

void TAVIKArchive::FILE_INFO::Clear() {
    if (extra)
        FreeBlock(extra);
    if (name)
        FreeBlock(name);
    std::memset(static_cast<void*>(this), 0, sizeof(*this));
}

bool TAVIKArchive::FILE_INFO::CopyFrom(const FILE_INFO& source) {
    if (&source == this)
        return true;
    Clear();
    size = source.size;
    attributes = source.attributes;
    encodeType = source.encodeType;
    offset = source.offset;
    std::memcpy(time, source.time, sizeof(time));
    if (!SetExtraInfo(source.extra, source.extraLength) || (source.name && !SetName(source.name))) {
        Clear();
        return false;
    }
    return true;
}

bool TAVIKArchive::FILE_INFO::SetExtraInfo(const void* bytes, u32 length) {
    u8* copy = nullptr;
    if (bytes && length) {
        copy = static_cast<u8*>(AllocateBlock(length));
        if (!copy)
            return false;
        std::memcpy(copy, bytes, length);
    } else {
        length = 0;
    }
    if (extra)
        FreeBlock(extra);
    extra = copy;
    extraLength = length;
    return true;
}

bool TAVIKArchive::FILE_INFO::SetName(const char* text) {
    if (!text)
        text = "";
    return SetName(text, static_cast<u32>(std::strlen(text)));
}

bool TAVIKArchive::FILE_INFO::SetName(const char* text, u32 length) {
    const void* end = text ? std::memchr(text, 0, length) : nullptr;
    if (end)
        length = static_cast<u32>(static_cast<const char*>(end) - text);
    if (!text || length >= 0xFFFFFFFFu)
        length = 0;
    char* copy = static_cast<char*>(AllocateBlock(std::size_t{length} + 1));
    if (!copy)
        return false;
    if (length)
        std::memcpy(copy, text, length);
    copy[length] = 0;
    if (name)
        FreeBlock(name);
    name = copy;
    nameLength = length + 1;
    return true;
}

// ---- EDirectory ----

u32 TAVIKArchive::EDirectory::FindIndex(const char* name, bool* found) const {
    i64 low = 0;
    i64 high = static_cast<i64>(count_) - 1;
    while (low <= high) {
        const i64 mid = (low + high) / 2;
        const int c = GetElement(static_cast<u32>(mid))->Compare(name);
        if (c == 0) {
            if (found)
                *found = true;
            return static_cast<u32>(mid);
        }
        if (c > 0) {
            high = mid - 1;
        } else {
            low = mid + 1;
        }
    }
    if (found)
        *found = false;
    return static_cast<u32>(low);
}

TAVIKArchive::FILE_INFO* TAVIKArchive::EDirectory::Find(const char* name) const {
    bool found = false;
    const u32 index = FindIndex(name, &found);
    return found ? GetInfo(index) : nullptr;
}

bool TAVIKArchive::EDirectory::Place(u32 at, Element* element) {
    const u32 oldCount = count_;
    if (oldCount >= 0x7FFFFFFFu || !SetSize(oldCount + 1)) {
        delete element;
        return false;
    }
    for (u32 i = oldCount; i > at; --i)
        data_[i] = data_[i - 1];
    data_[at] = element;
    return true;
}

TAVIKArchive::EDirectory::Element* TAVIKArchive::EDirectory::MakeElement(const char* name,
                                                                         FILE_INFO* info) {
    if (!name)
        name = "";
    Element* element;
    if (info && info->name && std::strcmp(info->name, name) == 0) {
        element = new Element(BorrowedName{info->name, info->nameLength - 1}, info);
    } else {
        element = new Element(name, info);
    }
    if (!element)
        delete info;
    return element;
}

i32 TAVIKArchive::EDirectory::SetAt(const char* name, FILE_INFO* info) {
    // Lists arrive sorted as a rule: a name above the last one goes to the
    // end without a search.
    if (count_ > 0 && GetElement(count_ - 1)->Compare(name) < 0) {
        Element* element = MakeElement(name, info);
        if (!element)
            return -1;
        return Place(count_, element) ? static_cast<i32>(count_ - 1) : -1;
    }
    bool found = false;
    const u32 at = FindIndex(name, &found);
    if (!found)
        return Insert(name, info);
    Element* old = GetElement(at);
    if (old->object == info)
        return static_cast<i32>(at);
    // The tag keeps its spelling; a fresh element, since the old tag may use
    // the old record's name in place.
    Element* element = MakeElement(old->GetText(), info);
    if (!element)
        return -1;
    data_[at] = element;
    delete old;
    return static_cast<i32>(at);
}

i32 TAVIKArchive::EDirectory::Insert(const char* name, FILE_INFO* info) {
    const u32 at = FindIndex(name);
    Element* element = MakeElement(name, info);
    if (!element)
        return -1;
    return Place(at, element) ? static_cast<i32>(at) : -1;
}

bool TAVIKArchive::EDirectory::SetAtIndex(u32 index, Element* element) {
    if (index < count_) {
        Element* old = GetElement(index);
        data_[index] = element;
        delete old;
        return true;
    }
    if (index == count_)
        return Place(index, element);
    delete element;
    return false;
}

NBXError TAVIKArchive::EDirectory::CopyFrom(const EDirectory& source) {
    // Room for all at once: growing step by step would move a large array
    // many times.
    const u64 needed = u64{count_} + source.GetCount();
    if (needed > capacity_ && needed < 0x7FFFFFFFu && !AllocBuffer(static_cast<u32>(needed)))
        return NBX_FAILURE;
    for (u32 i = 0; i < source.GetCount(); ++i) {
        const Element* element = source.GetElement(i);
        if (!element || !element->object)
            continue;
        FILE_INFO* info = new FILE_INFO;
        if (!info || !info->CopyFrom(*element->object)) {
            delete info;
            return NBX_FAILURE;
        }
        if (SetAt(element->GetText(), info) < 0)
            return NBX_FAILURE;
    }
    return NBX_SUCCESS;
}

void TAVIKArchive::EDirectory::SortByName() {
    std::stable_sort(data_, data_ + count_, [](void* a, void* b) {
        return static_cast<Element*>(a)->Compare(static_cast<Element*>(b)->GetText()) < 0;
    });
}

bool TAVIKArchive::EDirectory::HasEqualNames() const {
    for (u32 i = 1; i < count_; ++i) {
        if (GetElement(i - 1)->Compare(GetElement(i)->GetText()) == 0)
            return true;
    }
    return false;
}
