/*
 * Builds a two-section Windows executable in memory and serves such bytes through a file object.
 * Build first fixes the header size and section positions, because SectionWriter needs them to
 * turn its section-relative offsets into file offsets and virtual addresses. The writer sorts the
 * resources into a tree, reserves room for each piece, and then fills a zeroed buffer at those
 * offsets. Build copies that section behind the headers and returns the positions, so that tests
 * can find a field and damage it.
 */
#include "base/tests/pe_builder_helpers.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace pe_builder {
namespace {

constexpr u32 kFileAlignment = 0x200;
constexpr u32 kSectionAlignment = 0x1000;
constexpr u32 kTextVirtualAddress = 0x1000;

// Works for any nonzero alignment, not just powers of two: 0x201 with 0x200 gives 0x400, while 0
// and exact multiples stay as they are.
u32 AlignUp(u32 value, u32 alignment) {
    return (value + alignment - 1) / alignment * alignment;
}

// Resource compilers store named entries first (in name order), then the
// numbered ones in ascending order; the system's loader relies on it.
bool IdLess(const ResourceId& a, const ResourceId& b) {
    if (a.named != b.named)
        return a.named;
    // Texts compare by UTF-16 code unit, so upper and lower case count as different and capitals
    // sort first.
    return a.named ? a.text < b.text : a.number < b.number;
}
bool IdEqual(const ResourceId& a, const ResourceId& b) {
    return a.named == b.named && (a.named ? a.text == b.text : a.number == b.number);
}

struct NameNode {
    ResourceId id;
    // Indexes refer to the caller's list, which is itself left in its order.
    std::vector<std::size_t> languages;  // resource indexes, by language
};
struct TypeNode {
    ResourceId id;
    std::vector<NameNode> names;
};

std::vector<TypeNode> MakeTree(const std::vector<Resource>& resources) {
    std::vector<std::size_t> order(resources.size());
    for (std::size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    // Sorts indexes rather than resources, so that positions can later be reported in the caller's
    // order. SampleResources gives 1, 0, 2, 3, 4, since 0x0409 goes before 0x0411. The sort is
    // stable: resources with equal type, name and language keep their order and get an entry each.
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        const Resource& x = resources[a];
        const Resource& y = resources[b];
        if (!IdEqual(x.type, y.type))
            return IdLess(x.type, y.type);
        if (!IdEqual(x.name, y.name))
            return IdLess(x.name, y.name);
        return x.language < y.language;
    });
    std::vector<TypeNode> types;
    for (std::size_t index : order) {
        const Resource& r = resources[index];
        // Comparing with the last node is enough, because sorting has put equal types next to each
        // other, and equal names within a type.
        if (types.empty() || !IdEqual(types.back().id, r.type))
            types.push_back({r.type, {}});
        auto& names = types.back().names;
        if (names.empty() || !IdEqual(names.back().id, r.name))
            names.push_back({r.name, {}});
        names.back().languages.push_back(index);
    }
    return types;
}

// Lays the resource section out: root, type directories, name directories,
// data entries, names, then the data (8-byte aligned).
class SectionWriter {
public:
    // The list is held by reference and must outlive the writer.
    SectionWriter(const std::vector<Resource>& resources, u32 fileOffset, u32 virtualAddress)
        : resources_(resources), fileOffset_(fileOffset), virtualAddress_(virtualAddress) {}

    // The first half only computes offsets, as a directory must point to pieces that lie after it;
    // the second half writes. Both walk the tree in the same order, which is what matches reserved
    // places with their contents. placed is overwritten and has one element per resource.
    std::vector<u8> Write(std::vector<PlacedResource>& placed) {
        const std::vector<TypeNode> types = MakeTree(resources_);
        placed.assign(resources_.size(), PlacedResource{});

        // Offsets of every piece, in layout order.
        u32 end = DirectorySize(types.size());
        // For SampleResources the root takes 16 + 2 * 8 = 32 bytes, so the type directories start
        // at 32 and 64 and the name directories at 96, 128, 152 and 176. The data entries then
        // start at 200.
        std::vector<u32> typeDirs, nameDirs;
        for (const TypeNode& t : types) {
            typeDirs.push_back(end);
            end += DirectorySize(t.names.size());
        }
        for (const TypeNode& t : types)
            for (const NameNode& n : t.names) {
                nameDirs.push_back(end);
                end += DirectorySize(n.languages.size());
            }
        const u32 dataEntries = end;
        end += static_cast<u32>(16 * resources_.size());
        // Three named ids follow the five data entries, from offset 280: 20 bytes for RT_RCDATA
        // and 24 for each IDR_ARCHIVE. Equal names aren't shared; the text is stored again for
        // each node.
        for (const TypeNode& t : types) {
            Reserve(t.id, end);
            for (const NameNode& n : t.names)
                Reserve(n.id, end);
        }
        std::vector<u32> dataAt(resources_.size());
        // Data lies in the caller's order, unlike the entries. In the sample the names end at 348,
        // so the first block starts at 352 and the second, after 300 bytes, at 656.
        for (std::size_t i = 0; i < resources_.size(); ++i) {
            end = AlignUp(end, 8);
            dataAt[i] = end;
            end += static_cast<u32>(resources_[i].data.size());
        }
        // The zero fill also supplies the fields that are not written below, such as the
        // directories' time stamps and the data entries' code pages.
        bytes_.assign(end, 0);

        // Contents.
        PutDirectory(0, types);
        std::size_t nameDirIndex = 0;
        std::size_t dataIndex = 0;
        std::size_t nameCursor = 0;
        for (std::size_t ti = 0; ti < types.size(); ++ti) {
            const TypeNode& t = types[ti];
            const u32 typeEntry = 16 + static_cast<u32>(8 * ti);
            const u32 typeName = PutId(typeEntry, t.id, nameCursor);
            // The top bit marks the offset as that of another directory. Without it, as in the
            // language entries, the offset leads to a data entry.
            PutU32(bytes_, typeEntry + 4, 0x80000000u | typeDirs[ti]);
            PutDirectoryHeader(typeDirs[ti], t.names);
            for (std::size_t ni = 0; ni < t.names.size(); ++ni) {
                const NameNode& n = t.names[ni];
                const u32 nameEntry = typeDirs[ti] + 16 + static_cast<u32>(8 * ni);
                const u32 nameName = PutId(nameEntry, n.id, nameCursor);
                const u32 nameDir = nameDirs[nameDirIndex++];
                PutU32(bytes_, nameEntry + 4, 0x80000000u | nameDir);
                // Languages are numbers, so just the count of numbered entries is set and the
                // named count stays 0.
                PutU16(bytes_, nameDir + 14, static_cast<u16>(n.languages.size()));
                for (std::size_t li = 0; li < n.languages.size(); ++li) {
                    const std::size_t index = n.languages[li];
                    const u32 languageEntry = nameDir + 16 + static_cast<u32>(8 * li);
                    // Data entries are handed out in tree order, so this counter differs from the
                    // resource's own index.
                    const u32 dataEntry = dataEntries + static_cast<u32>(16 * dataIndex++);
                    PutU32(bytes_, languageEntry, resources_[index].language);
                    PutU32(bytes_, languageEntry + 4, dataEntry);
                    // The one pointer in the tree that is a virtual address and not an offset into
                    // the section. With the section at 0x2000, data at offset 352 (0x160) becomes
                    // 0x2160.
                    PutU32(bytes_, dataEntry, virtualAddress_ + dataAt[index]);
                    PutU32(bytes_, dataEntry + 4, static_cast<u32>(resources_[index].data.size()));
                    // An empty resource at the end has its offset equal to the buffer's size,
                    // where indexing would be out of range.
                    if (!resources_[index].data.empty())
                        std::memcpy(&bytes_[dataAt[index]], resources_[index].data.data(),
                                    resources_[index].data.size());
                    // The order must match the fields of PlacedResource. Offset 0 of the section
                    // is the root directory, so a 0 from PutId can't be mistaken for a real name.
                    placed[index] = {fileOffset_ + typeEntry,
                                     fileOffset_ + typeDirs[ti],
                                     fileOffset_ + nameEntry,
                                     fileOffset_ + nameDir,
                                     fileOffset_ + languageEntry,
                                     fileOffset_ + dataEntry,
                                     fileOffset_ + dataAt[index],
                                     typeName ? fileOffset_ + typeName : 0,
                                     nameName ? fileOffset_ + nameName : 0};
                }
            }
        }
        return bytes_;
    }

private:
    // A 16-byte header followed by 8 bytes per entry.
    static u32 DirectorySize(std::size_t entries) { return static_cast<u32>(16 + 8 * entries); }

    // Queues a place for the id's text: a 2-byte length and 2 bytes per character, with no
    // terminator. Numbered ids take no room and no queue slot, which PutId relies on.
    void Reserve(const ResourceId& id, u32& end) {
        if (!id.named)
            return;
        nameOffsets_.push_back(end);
        end += static_cast<u32>(2 + 2 * id.text.size());
    }

    template <class Nodes>
    void PutDirectoryHeader(u32 at, const Nodes& nodes) {
        // Readers take the first entries as named and the rest as numbered, so the two counts fit
        // only nodes sorted with names first.
        u16 named = 0;
        for (const auto& node : nodes)
            named = static_cast<u16>(named + (node.id.named ? 1 : 0));
        PutU16(bytes_, at + 12, named);
        PutU16(bytes_, at + 14, static_cast<u16>(nodes.size() - named));
    }
    void PutDirectory(u32 at, const std::vector<TypeNode>& types) { PutDirectoryHeader(at, types); }

    // Writes an entry's name or number; returns the name's offset (or 0).
    u32 PutId(u32 entry, const ResourceId& id, std::size_t& nameCursor) {
        if (!id.named) {
            PutU32(bytes_, entry, id.number);
            return 0;
        }
        // Takes the next place queued by Reserve, so ids must come in the same order: a type, then
        // its names, then the next type.
        const u32 at = nameOffsets_[nameCursor++];
        PutU32(bytes_, entry, 0x80000000u | at);
        PutU16(bytes_, at, static_cast<u16>(id.text.size()));
        for (std::size_t i = 0; i < id.text.size(); ++i)
            PutU16(bytes_, at + 2 + 2 * i, id.text[i]);
        return at;
    }

    const std::vector<Resource>& resources_;
    u32 fileOffset_;
    u32 virtualAddress_;
    std::vector<u8> bytes_;
    // Filled by Reserve and read in the same order by PutId.
    std::vector<u32> nameOffsets_;
};

void PutSection(std::vector<u8>& bytes, u32 at, const char* name, u32 virtualSize,
                u32 virtualAddress, u32 rawSize, u32 rawOffset, u32 characteristics) {
    // The name field is 8 bytes wide and zero padded. A name of exactly 8 characters fills it
    // without a terminator, and a longer one is cut.
    std::memcpy(&bytes[at], name, std::min<std::size_t>(8, std::strlen(name)));
    PutU32(bytes, at + 8, virtualSize);
    PutU32(bytes, at + 12, virtualAddress);
    PutU32(bytes, at + 16, rawSize);
    PutU32(bytes, at + 20, rawOffset);
    PutU32(bytes, at + 36, characteristics);
}

}  // namespace

// Stores the low byte first and throws rather than write past the end, so a wrong offset in a test
// shows up at once.
void PutU16(std::vector<u8>& bytes, std::size_t offset, u16 value) {
    if (offset + 2 > bytes.size())
        throw std::out_of_range("PutU16");
    bytes[offset] = static_cast<u8>(value);
    bytes[offset + 1] = static_cast<u8>(value >> 8);
}

// Written as two halves, each with its own range check. If just the low half fits, it has already
// been stored when the exception comes.
void PutU32(std::vector<u8>& bytes, std::size_t offset, u32 value) {
    PutU16(bytes, offset, static_cast<u16>(value));
    PutU16(bytes, offset + 2, static_cast<u16>(value >> 16));
}

u16 GetU16(const std::vector<u8>& bytes, std::size_t offset) {
    if (offset + 2 > bytes.size())
        throw std::out_of_range("GetU16");
    return static_cast<u16>(bytes[offset] | (bytes[offset + 1] << 8));
}

u32 GetU32(const std::vector<u8>& bytes, std::size_t offset) {
    return GetU16(bytes, offset) | (static_cast<u32>(GetU16(bytes, offset + 2)) << 16);
}

std::vector<u8> Pattern(std::size_t size, u8 seed) {
    std::vector<u8> data(size);
    // The steps of 7 repeat after 256 bytes; adding i >> 8 makes the next 256 differ. With seed 1,
    // byte 0 is 31 and byte 256 is 32.
    for (std::size_t i = 0; i < size; ++i)
        data[i] = static_cast<u8>(seed * 31 + i * 7 + (i >> 8));
    return data;
}

// The first two are listed against their stored order, so a test can tell the caller's order from
// the tree's.
std::vector<Resource> SampleResources() {
    return {
        {Name(u"RT_RCDATA"), Name(u"IDR_ARCHIVE"), 0x0411, Pattern(300, 1)},
        {Name(u"RT_RCDATA"), Name(u"IDR_ARCHIVE"), 0x0409, Pattern(77, 2)},
        {Name(u"RT_RCDATA"), Number(101), 0x0409, Pattern(5, 3)},
        {Number(10), Name(u"IDR_ARCHIVE"), 0x0409, Pattern(40, 4)},
        {Number(10), Number(1), 0x0409, Pattern(64, 5)},
    };
}

Image Build(const std::vector<Resource>& resources, const Options& options) {
    // The 16 data directories take 128 bytes of this; the fields before them take 112 in PE32+ and
    // 96 in PE32.
    const u32 optionalSize = options.pe64 ? 240 : 224;
    const u32 sectionCount = 2;
    // With the defaults this is 0x80 + 4 + 20 + 240 = 0x188. Two entries of 40 bytes end at 0x1D8,
    // so the headers round up to 0x200, .text lies at 0x200 and the resources at 0x400.
    const u32 sectionTable = options.signatureOffset + 4 + 20 + optionalSize;
    const u32 headersSize = AlignUp(sectionTable + 40 * sectionCount, kFileAlignment);
    const u32 textOffset = headersSize;
    const u32 resourceOffset = textOffset + kFileAlignment;
    const u32 resourceVirtualAddress = kTextVirtualAddress + kSectionAlignment;

    Image image;
    std::vector<u8> section =
        SectionWriter(resources, resourceOffset, resourceVirtualAddress).Write(image.placed);
    // Headers carry both the exact size and the rounded ones. The sample's 848 bytes take 0x400 in
    // the file and one page of 0x1000 in memory, which makes the image size 0x3000.
    const u32 resourceSize = static_cast<u32>(section.size());
    const u32 resourceRawSize = AlignUp(std::max<u32>(resourceSize, 1), kFileAlignment);
    const u32 imageSize =
        resourceVirtualAddress + AlignUp(std::max<u32>(resourceSize, 1), kSectionAlignment);

    std::vector<u8>& b = image.bytes;
    b.assign(resourceOffset + resourceRawSize, 0);
    // DOS header: only "MZ" and the offset of the signature matter.
    b[0] = 'M';
    b[1] = 'Z';
    PutU32(b, 60, options.signatureOffset);
    // Signature and file header.
    const u32 sig = options.signatureOffset;
    std::memcpy(&b[sig], "PE\0\0", 4);
    const u32 fileHeader = sig + 4;
    PutU16(b, fileHeader + 0, options.pe64 ? 0x8664 : 0x014C);
    PutU16(b, fileHeader + 2, static_cast<u16>(sectionCount));
    // Readers step over the optional header by this size to reach the section table.
    PutU16(b, fileHeader + 16, static_cast<u16>(optionalSize));
    PutU16(b, fileHeader + 18, options.pe64 ? 0x0022 : 0x0102);
    // Optional header: the two forms differ from the image base on.
    const u32 opt = fileHeader + 20;
    PutU16(b, opt + 0, options.pe64 ? 0x20B : 0x10B);
    b[opt + 2] = 2;  // linker version
    PutU32(b, opt + 4, kFileAlignment);
    PutU32(b, opt + 8, resourceRawSize);
    PutU32(b, opt + 16, kTextVirtualAddress);  // entry point
    PutU32(b, opt + 20, kTextVirtualAddress);  // base of code
    if (options.pe64) {
        // PE32+ has no base of data; its 8-byte image base takes that field's place too. The two
        // halves make 0x140000000.
        PutU32(b, opt + 24, 0x40000000);  // image base, low half
        PutU32(b, opt + 28, 0x00000001);
    } else {
        PutU32(b, opt + 24, resourceVirtualAddress);  // base of data
        PutU32(b, opt + 28, 0x00400000);
    }
    PutU32(b, opt + 32, kSectionAlignment);
    PutU32(b, opt + 36, kFileAlignment);
    PutU16(b, opt + 40, 6);  // operating system version
    PutU16(b, opt + 48, 6);  // subsystem version
    PutU32(b, opt + 56, imageSize);
    PutU32(b, opt + 60, headersSize);
    PutU16(b, opt + 68, 3);   // console
    const u32 reserves = 72;  // the stack and heap sizes follow
    // These four sizes are 8 bytes wide in PE32+ and 4 in PE32. Only the low half is written, and
    // the zeroed buffer supplies the rest.
    const u32 word = options.pe64 ? 8 : 4;
    PutU32(b, opt + reserves + 0 * word, 0x100000);  // stack reserve
    PutU32(b, opt + reserves + 1 * word, 0x1000);    // stack commit
    PutU32(b, opt + reserves + 2 * word, 0x100000);  // heap reserve
    PutU32(b, opt + reserves + 3 * word, 0x1000);    // heap commit
    const u32 directoryCount = opt + reserves + 4 * word + 4;
    PutU32(b, directoryCount, 16);
    // The resource table is the third directory, so two entries of 8 bytes are skipped.
    const u32 resourceDirectory = directoryCount + 4 + 2 * 8;
    PutU32(b, resourceDirectory, resourceVirtualAddress);
    PutU32(b, resourceDirectory + 4, resourceSize);
    // Checks that the fields written above fill the declared size exactly: 72 + 32 + 4 + 4 + 128 =
    // 240 for PE32+, and 72 + 16 + 4 + 4 + 128 = 224 for PE32.
    if (directoryCount + 4 + 16 * 8 != opt + optionalSize)
        throw std::logic_error("optional header layout");

    // Section table.
    const u32 textEntry = options.resourceSectionFirst ? sectionTable + 40 : sectionTable;
    // Only the table entries trade places. File offsets and virtual addresses stay put, so a
    // reader can't assume that .text comes first.
    const u32 resourceEntry = options.resourceSectionFirst ? sectionTable : sectionTable + 40;
    PutSection(b, textEntry, ".text", 1, kTextVirtualAddress, kFileAlignment, textOffset,
               0x60000020);
    PutSection(b, resourceEntry, options.resourceSectionName, resourceSize, resourceVirtualAddress,
               resourceRawSize, resourceOffset, 0x40000040);
    b[textOffset] = 0xC3;  // ret
    std::memcpy(&b[resourceOffset], section.data(), section.size());

    image.sectionTable = sectionTable;
    image.resourceSectionEntry = resourceEntry;
    image.resourceOffset = resourceOffset;
    image.resourceVirtualAddress = resourceVirtualAddress;
    image.resourceRawSize = resourceRawSize;
    return image;
}

}  // namespace pe_builder

u32 PEMemoryImage::Read(void* buffer, u32 bytes) {
    // Noted before the end check, so the size asked for counts even when nothing can be read.
    largestRead_ = std::max(largestRead_, bytes);
    if (position_ >= bytes_.size())
        return 0;
    // A read across the end is cut short: 4 bytes asked for at position 8 of 10 give 2. The check
    // above keeps the subtraction from wrapping after a seek past the end.
    const std::size_t n = std::min<u64>(bytes, bytes_.size() - position_);
    std::memcpy(buffer, bytes_.data() + position_, n);
    position_ += n;
    return static_cast<u32>(n);
}

u64 PEMemoryImage::SeekLarge(i64 offset, u32 origin) {
    i64 base = 0;
    if (origin == NBX_SEEK_CURRENT)
        base = static_cast<i64>(position_);
    else if (origin == NBX_SEEK_END)
        base = static_cast<i64>(bytes_.size());
    else if (origin != NBX_SEEK_BEGIN)
        return position_;
    // An unknown origin or a target before the start leaves the position alone and returns it. In
    // 100 bytes, -10 from the end gives 90, while -101 changes nothing.
    const i64 target = base + offset;
    if (target >= 0)
        position_ = static_cast<u64>(target);
    return position_;
}
