/*
 * Holds a module's images, import lists and name tables, and gives lookups by name or by code
 * offset. The name tables are vectors kept sorted by CompareNames: the setters insert through the
 * same binary search that the finders use, so a record added out of order could be missed. Native
 * code comes from one process-wide compiler entry, which CompileNative calls if it is set. Reset
 * and the destructor both drop that code through DeleteNativeCode.
 */
#include "vm/module/executable_module.h"

#include <algorithm>
#include <atomic>

#include "runtime/file/stream.h"

NBX_IMPLEMENT_CLASS(ULCZerova2::ExecutableModule, NBXObject);

namespace ULCZerova2 {

namespace {

// Shared by all modules; null means that CompileNative does nothing.
std::atomic<NativeCompilerEntry> nativeCompiler{nullptr};

template <class Record>
typename std::vector<Record>::const_iterator LowerBound(const std::vector<Record>& records,
                                                        const char16_t* name, u32 length) {
    return std::lower_bound(
        records.begin(), records.end(), name, [length](const Record& r, const char16_t* n) {
            return CompareNames(r.name.GetText(), r.name.GetLength(), n, length) < 0;
        });
}

template <class Record>
const Record* FindByName(const std::vector<Record>& records, const char16_t* name) {
    const u32 length = NameLength(name);
    auto it = LowerBound(records, name, length);
    // The search yields the first record not below the name, which may be a different one: among a
    // and c, a search for b can stop at c. Hence the second comparison.
    if (it == records.end() ||
        CompareNames(it->name.GetText(), it->name.GetLength(), name, length) != 0)
        return nullptr;
    return &*it;
}

// A record with an equal name is replaced in place, so names stay unique. An insertion can move
// the other records, which invalidates pointers handed out earlier by FindByName.
template <class Record>
void InsertByName(std::vector<Record>& records, Record record) {
    const u32 length = record.name.GetLength();
    auto it = LowerBound(records, record.name.GetText(), length);
    // The search returns a const iterator, which can't be assigned through, so the position is
    // kept as an index.
    const auto index = it - records.begin();
    if (it != records.end() &&
        CompareNames(it->name.GetText(), it->name.GetLength(), record.name.GetText(), length) == 0)
        records[static_cast<std::size_t>(index)] = std::move(record);
    else
        records.insert(records.begin() + index, std::move(record));
}

}  // namespace

void SetNativeCompiler(NativeCompilerEntry entry) {
    nativeCompiler.store(entry);
}

NativeCompilerEntry GetNativeCompiler() {
    return nativeCompiler.load();
}

// The array needs at least nine words, since index 8 is written.
void ExecutableModule::SetDefaultHeader(u32* words) {
    words[0] = words[1] = words[2] = words[3] = 0;
    words[kHeaderStackSize] = 4096;
    words[kHeaderHeapSize] = 4096;
    words[kHeaderMain] = kNoFunction;
    words[kHeaderInitializer] = kNoFunction;
    words[8] = 0xFFFFFFFFu;
}

ExecutableModule::ExecutableModule() {
    SetDefaultHeader(header);
}

ExecutableModule::~ExecutableModule() {
    DeleteNativeCode();
    delete fileOpener;
}

// Slots without the ownership flag are only forgotten, not deleted. Clearing both pointer and flag
// makes a repeated call harmless, as when the destructor follows Reset.
void ExecutableModule::DeleteNativeCode() {
    for (int i = 0; i < 2; ++i) {
        if (ownsNativeCode[i])
            delete nativeCode[i];
        nativeCode[i] = nullptr;
        ownsNativeCode[i] = false;
    }
    codeImage.nativeCodeArena = nullptr;
}

// The header and fileOpener keep their values.
void ExecutableModule::Reset() {
    codeImage.Free();
    globalImage.Free();
    constImage.Free();
    sharedImage.Free();
    initFunctions.clear();
    termFunctions.clear();
    classImports.RemoveAll();
    nativeImports.RemoveAll();
    functions.clear();
    symbols.clear();
    linkFlags = 0;
    relocA.clear();
    relocB.clear();
    relocC.clear();
    relocD.clear();
    classReferences.clear();
    nativeReferences.clear();
    importE.clear();
    importF.clear();
    importG.clear();
    importH.clear();
    DeleteNativeCode();
}

const char16_t* ExecutableModule::FindFunctionAt(u32 codeOffset,
                                                 const FunctionRecord** record) const {
    // The table is ordered by name, not by offset, so the scan is linear.
    for (const FunctionRecord& f : functions) {
        // Sizes with the top bit set don't count as a code range.
        if (static_cast<i32>(f.codeSize) < 0)
            continue;
        // The end is exclusive and summed in 64 bits: offset 0xFFFFFFF0 with size 0x20 ends at
        // 0x100000010, where 32 bits would wrap to 0x10 and match nothing.
        if (codeOffset >= f.codeOffset && u64{codeOffset} < u64{f.codeOffset} + f.codeSize) {
            if (record)
                *record = &f;
            return f.name.GetText();
        }
    }
    if (record)
        *record = nullptr;
    return nullptr;
}

const ExecutableModule::FunctionRecord* ExecutableModule::FindFunction(const char16_t* name) const {
    return FindByName(functions, name);
}

const ExecutableModule::SymbolInfo* ExecutableModule::FindSymbol(const char16_t* name) const {
    return FindByName(symbols, name);
}

void ExecutableModule::SetFunction(FunctionRecord record) {
    InsertByName(functions, std::move(record));
}

void ExecutableModule::SetSymbol(SymbolInfo symbol) {
    InsertByName(symbols, std::move(symbol));
}

void ExecutableModule::SetImport(ImportList& list, ImportEntry entry) {
    InsertByName(list, std::move(entry));
}

void ExecutableModule::CompileNative(int omitRangeChecks, u32 featureMask, u32 highFeatureMask) {
    // The entry is loaded once, so the pointer tested is the one called even if another thread
    // replaces it meanwhile.
    if (NativeCompilerEntry compile = GetNativeCompiler())
        compile(*this, omitRangeChecks, featureMask, highFeatureMask);
}

}  // namespace ULCZerova2
