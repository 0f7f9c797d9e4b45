// Registration of a module: relocation, program-wide import numbers and
// the addresses of imported functions and variables. Every patch place is
// held against the code image; Load refuses a module with one outside it,
// and the patching here skips any that a later change moved outside.
#include <string_view>

#include "base/byte_order.h"
#include "vm/module/executable_module.h"
#include "vm/processor/context_layout.h"

namespace ULCZerova2 {

namespace {

// The sum is made in u64 because offsets come from the file. Offset 0xFFFFFFFC plus 8 is
// 0x100000004 here and fails, where 32 bits would wrap it to 4 and pass. An image without memory
// fits nothing.
bool Fits(const Buffer& image, u32 offset, u32 bytes) {
    return image.data && u64{offset} + bytes <= image.size;
}

// An empty list fits even an empty image, so a module without patches passes.
bool ListFits(const Buffer& image, const std::vector<u32>& offsets, u32 bytes) {
    for (u32 o : offsets)
        if (!(u64{o} + bytes <= image.size))
            return false;
    return true;
}

bool ImportsFit(const Buffer& image, const ExecutableModule::ImportList& list) {
    for (const auto& entry : list)
        if (!ListFits(image, entry.offsets, 8))
            return false;
    return true;
}

// A program-wide number for each of the module's import numbers.
std::vector<u32> MapNames(SortedNameList& own, SortedNameList& program) {
    std::vector<u32> map(own.GetCount());
    // FindOrAdd appends names the program does not know yet, so linking can lengthen the program
    // list. Two equal names in the module's list get the same program number.
    for (u32 i = 0; i < own.GetCount(); ++i)
        map[i] = static_cast<u32>(program.FindOrAdd(own.GetAt(i)));
    return map;
}

void RenumberReferences(Buffer& image, const std::vector<u32>& places,
                        const std::vector<u32>& map) {
    // Each cell holds a module number that is replaced by its program number: with map {4, 9}, a
    // cell holding 1 becomes 9. The old number is gone afterwards, so a second run over the same
    // image would read 9 as a module number. A number outside the map is left as it is.
    for (u32 o : places) {
        if (!Fits(image, o, 4))
            continue;
        const u32 v = nbxLoadLE32(image.data + o);
        if (v < map.size())
            nbxStoreLE32(image.data + o, map[v]);
    }
}

}  // namespace

bool IsInProcessNativeName(const char16_t* name) {
    return name && std::u16string_view(name).starts_with(kInProcessNativePrefix);
}

const char16_t* ExecutableModule::FindRefusedNativeImport() const {
    // A module made in process may import any native, so its list is not searched.
    if (madeInProcess_)
        return nullptr;
    for (u32 i = 0; i < nativeImports.GetCount(); ++i)
        if (IsInProcessNativeName(nativeImports.GetAt(i).GetText()))
            return nativeImports.GetAt(i).GetText();
    return nullptr;
}

bool ExecutableModule::PatchOffsetsFit() const {
    const Buffer& image = codeImage;
    // The widths must match what the patching touches: 8 bytes for relocations and imports, 4 for
    // class and native numbers. A new patch list needs its check here, as Load relies on this
    // answer.
    return ListFits(image, relocA, 8) && ListFits(image, relocB, 8) && ListFits(image, relocC, 8) &&
           ListFits(image, relocD, 8) && ListFits(image, classReferences, 4) &&
           ListFits(image, nativeReferences, 4) && ImportsFit(image, importE) &&
           ImportsFit(image, importF) && ImportsFit(image, importG) && ImportsFit(image, importH);
}

void ExecutableModule::Link(int number, SortedNameList& classNames, SortedNameList& nativeNames) {
    moduleNumber = number;
    // The module number shares a 32-bit handle with a top byte that must survive, so only its low
    // 24 bits are used.
    const u32 index = static_cast<u32>(number) & 0xFFFFFF;
    Buffer& image = codeImage;
    for (const std::vector<u32>* list : {&relocD, &relocA, &relocB, &relocC})
        for (u32 o : *list) {
            if (!Fits(image, o, 8))
                continue;
            // A relocated address is 8 bytes: the offset in the low word, which stays, and the
            // handle in the high word. For module 5 a handle of 0x02000000 becomes 0x02000005.
            const u32 handle = nbxLoadLE32(image.data + o + 4);
            nbxStoreLE32(image.data + o + 4, (handle & 0xFF000000u) | index);
        }
    RenumberReferences(image, classReferences, MapNames(classImports, classNames));
    RenumberReferences(image, nativeReferences, MapNames(nativeImports, nativeNames));
    // Symbol addresses get the same handle change. ResolveImports copies them whole into other
    // modules, so the exporting module must be linked before its importers are resolved.
    for (SymbolInfo& symbol : symbols) {
        const u64 handle = symbol.address >> 32;
        symbol.address = ((handle & 0xFF000000u) | index) << 32 | (symbol.address & 0xFFFFFFFFu);
    }
}

int ExecutableModule::ResolveImports(std::span<ExecutableModule* const> modules) {
    int unresolved = 0;
    Buffer& image = codeImage;
    for (const ImportEntry& entry : importH) {
        bool found = false;
        for (std::size_t j = 0; j < modules.size() && !found; ++j) {
            if (!modules[j])
                continue;
            const FunctionRecord* function = modules[j]->FindFunction(entry.name.GetText());
            // The lookup gets only a text pointer and no length. Comparing lengths refuses a match
            // where one name goes on after an embedded zero unit.
            if (!function || function->name.GetLength() != entry.name.GetLength())
                continue;
            found = true;
            // The handle is built from the position in the span, not from moduleNumber, so each
            // module must stand at the position equal to its number.
            const u32 handle = ULCZerova2Processor::kCodeHandle | (static_cast<u32>(j) & 0xFFFFFF);
            for (u32 o : entry.offsets) {
                if (!Fits(image, o, 8))
                    continue;
                nbxStoreLE32(image.data + o, function->codeOffset);
                nbxStoreLE32(image.data + o + 4, handle);
            }
        }
        // Entries are counted, not places: a missing function used at three places adds one, and
        // those places keep their old contents.
        if (!found)
            ++unresolved;
    }
    for (const ImportList* list : {&importE, &importF, &importG})
        for (const ImportEntry& entry : *list) {
            bool found = false;
            for (std::size_t j = 0; j < modules.size() && !found; ++j) {
                if (!modules[j])
                    continue;
                const SymbolInfo* symbol = modules[j]->FindSymbol(entry.name.GetText());
                if (!symbol || symbol->name.GetLength() != entry.name.GetLength())
                    continue;
                found = true;
                // Unlike a function, a symbol already carries its full address, handle included,
                // so all 8 bytes are stored at once.
                for (u32 o : entry.offsets)
                    if (Fits(image, o, 8))
                        nbxStoreLE64(image.data + o, symbol->address);
            }
            if (!found)
                ++unresolved;
        }
    return unresolved;
}

}  // namespace ULCZerova2
