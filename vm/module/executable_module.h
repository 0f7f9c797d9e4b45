// ULCZerova2::ExecutableModule: one compiled script module in memory: its
// code image (bytecode) with the native-code table and bytecode copy in the
// image's shadows once compiled, three data images, its functions and named
// variables, the class and native names it imports, and the places in the
// code image that registration patches. Load is the only reader of the
// module file (a chunked container, see module_format.h).
#pragma once

#include <span>
#include <vector>

#include "base/object/object.h"
#include "base/types.h"
#include "runtime/string/string.h"
#include "vm/module/sorted_name_list.h"
#include "vm/object/buffer_object.h"

namespace SSystem {
class SFileInterface;
class SFileOpener;
}  // namespace SSystem

namespace ULCZerova2 {

class ExecutableModule : public NBXObject {
    NBX_DECLARE_CLASS()

public:
    // Header words.
    enum : u32 {
        kHeaderStackSize = 4,
        kHeaderHeapSize = 5,
        kHeaderMain = 6,
        kHeaderInitializer = 7,
        kHeaderWords = 9,
    };
    static constexpr u32 kNoFunction = 0xFFFFFFFFu;
    // Function flag: compile to native code.
    static constexpr u32 kFunctionNative = 0x20;
    // A function whose code size is this has no bytecode body.
    static constexpr u32 kNoBody = 0xFFFFFFFFu;
    // Link flag: lists D and H are present.
    static constexpr u32 kLinkExtended = 0x8;

    struct FunctionSubRecord {
        u32 id = 0;
        std::vector<u8> bytes;  // length = bytes.size()
    };
    struct FunctionRecord {
        SSystem::SString name;
        u32 flags = 0;
        u32 codeOffset = 0;
        u32 codeSize = 0;
        u32 extraLength = 0;
        std::vector<FunctionSubRecord> subRecords;
    };
    struct SymbolInfo {
        SSystem::SString name;
        u64 descriptor = 0;
        u64 address = 0;
    };
    struct ImportEntry {
        SSystem::SString name;
        std::vector<u32> offsets;
    };
    using ImportList = std::vector<ImportEntry>;  // sorted by name

    ExecutableModule();
    ~ExecutableModule() override;
    ExecutableModule(const ExecutableModule&) = delete;
    ExecutableModule& operator=(const ExecutableModule&) = delete;

    // Empties the images, tables and lists and deletes the native code
    // buffers; the module number, header and file opener stay.
    void Reset();
    // Reads a module file (after Reset): 0 success, 1 failure. Every count
    // is held against what its chunk really has left, and every patch
    // offset against the code image, so a damaged file fails here instead
    // of letting Link write outside the image. The file stays the caller's.
    [[nodiscard]] NBXError Load(SSystem::SFileInterface* file);
    // Registration: numbers the module, patches its relocations and turns
    // its class and native import numbers into program-wide ones.
    void Link(int number, SortedNameList& classNames, SortedNameList& nativeNames);
    // Writes the addresses of imported functions and variables found in the
    // module table (lowest number first); answers the entries found nowhere.
    int ResolveImports(std::span<ExecutableModule* const> modules);
    // Hands the functions marked kFunctionNative to the JIT compiler, when
    // one is installed (SetNativeCompiler).
    void CompileNative(int omitRangeChecks, u32 featureMask, u32 highFeatureMask);

    // The function whose bytecode holds the offset (first in table order),
    // with its record; null when none does.
    const char16_t* FindFunctionAt(u32 codeOffset, const FunctionRecord** record) const;
    const FunctionRecord* FindFunction(const char16_t* name) const;
    const SymbolInfo* FindSymbol(const char16_t* name) const;
    // Inserts by name; an equal name's entry is replaced.
    void SetFunction(FunctionRecord record);
    void SetSymbol(SymbolInfo symbol);
    static void SetImport(ImportList& list, ImportEntry entry);

    // True when every patch place of the lists lies inside the code image.
    bool PatchOffsetsFit() const;

    int moduleNumber = -1;
    u32 header[kHeaderWords];
    DualBufferObject codeImage;
    BufferObject globalImage;
    BufferObject constImage;
    BufferObject sharedImage;
    std::vector<u32> initFunctions;
    std::vector<u32> termFunctions;
    SortedNameList classImports;
    SortedNameList nativeImports;
    std::vector<FunctionRecord> functions;       // sorted by name
    std::vector<SymbolInfo> symbols;             // sorted by name
    SSystem::SFileOpener* fileOpener = nullptr;  // owned; asked first for files
    u32 linkFlags = 0;
    std::vector<u32> relocA, relocB, relocC, relocD;
    std::vector<u32> classReferences;
    std::vector<u32> nativeReferences;
    ImportList importE, importF, importG, importH;
    // The JIT's code buffers, owned when the flag says so.
    NBXObject* nativeCode[2] = {nullptr, nullptr};
    bool ownsNativeCode[2] = {false, false};

    static void SetDefaultHeader(u32* words);

    // True for a module built in this process by the module maker. Only
    // such modules may import the natives of compiled script code, which
    // take raw host addresses from their argument words.
    bool IsMadeInProcess() const { return madeInProcess_; }
    // The first native import this module may not have (a native reserved
    // to modules made in process, imported by one that is not), or null.
    const char16_t* FindRefusedNativeImport() const;

protected:
    void MarkMadeInProcess() { madeInProcess_ = true; }

private:
    void DeleteNativeCode();

    bool madeInProcess_ = false;
};

// Natives whose names begin with this prefix take raw host addresses from
// their argument words: only modules made in process may import them.
inline constexpr char16_t kInProcessNativePrefix[] = u"__npl_";
bool IsInProcessNativeName(const char16_t* name);
// The message of a module refused for such an import.
inline constexpr char16_t kRefusedNativeImportMessage[] =
    u"a module not made in this process imports a native of compiled script code";

// The native compiler's entry: runs the JIT over a loaded, registered module.
using NativeCompilerEntry = void (*)(ExecutableModule& module, int omitRangeChecks, u32 featureMask,
                                     u32 highFeatureMask);
// Installed by the JIT; null until then (CompileNative then does nothing).
void SetNativeCompiler(NativeCompilerEntry entry);
NativeCompilerEntry GetNativeCompiler();

}  // namespace ULCZerova2
