// The module file: the writer against hand-made bytes, the loader's edges,
// refused offsets and counts, registration (relocation, program-wide import
// numbers, imports between modules) and function lookup by address.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/byte_order.h"
#include "vm/module/executable_module.h"
#include "vm/tests/support/program.h"
#include "vm/tools/assembler.h"
#include "vm/tools/module_writer.h"

namespace module_test {
namespace {

using namespace ULCZerova2;
using namespace ULCZerova2::Tools;
using Testing::LoadModuleBytes;

// The file starts with 64 bytes: the six magic bytes at 0, the title at 16 and zeros elsewhere.
// Both texts are stored without their terminators, and chunks follow directly after.
std::vector<u8> FileHeader() {
    std::vector<u8> bytes(64, 0);
    const char magic[] = "Quarn\x1A";
    std::memcpy(bytes.data(), magic, 6);
    const char title[] = "executable module";
    std::memcpy(bytes.data() + 16, title, sizeof title - 1);
    return bytes;
}

// A chunk is an 8-byte name padded with spaces, an 8-byte little-endian length and the payload,
// with no padding after it. A 20-byte payload thus takes 36 bytes. The name must not exceed eight
// characters, or the copy would run past the buffer.
void Chunk(std::vector<u8>& out, const char* id, const std::vector<u8>& payload) {
    char name[8];
    std::memset(name, ' ', 8);
    std::memcpy(name, id, std::strlen(id));
    out.insert(out.end(), name, name + 8);
    u8 length[8];
    nbxStoreLE64(length, payload.size());
    out.insert(out.end(), length, length + 8);
    out.insert(out.end(), payload.begin(), payload.end());
}

// Switches off the chunks the writer would add by itself, so a test can turn on just those whose
// bytes it spells out.
ModuleImage Bare() {
    ModuleImage image;
    image.writeHeader = image.writeImages = image.writeTables = image.writeLinks = false;
    image.writeNativeImports = false;
    return image;
}

TEST(ModuleWriter, WritesTheChunkLayoutByteForByte) {
    ModuleImage image = Bare();
    image.writeHeader = true;
    // Only the first two header words are written. Each is stored lowest byte first, so 0x11223344
    // becomes 44 33 22 11.
    image.headerBytes = 8;
    image.header[0] = 0x11223344;
    image.header[1] = 0x55667788;
    image.writeNativeImports = true;
    image.natives = {u"ab"};
    image.nativeReferences = {3};
    std::vector<u8> expected = FileHeader();
    Chunk(expected, "header", {0x44, 0x33, 0x22, 0x11, 0x88, 0x77, 0x66, 0x55});
    // Native imports are a chunk within a chunk. The inner payload reads: one name, its length of
    // 2 characters, the characters in 16 bits each, then one reference, at offset 3.
    std::vector<u8> naked;
    Chunk(naked, "nakedfnc", {1, 0, 0, 0, 2, 0, 0, 0, 'a', 0, 'b', 0, 1, 0, 0, 0, 3, 0, 0, 0});
    Chunk(expected, "impnativ", naked);
    EXPECT_EQ(ModuleBytes(image), expected);
}

TEST(ModuleLoad, EmptyModuleAndShortHeader) {
    // The magic and no chunks: an empty module.
    auto empty = LoadModuleBytes(FileHeader());
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->codeImage.size, 0u);
    // A module without a header chunk keeps these nine words, so a shorter header has to overwrite
    // only the words it brings.
    const u32 defaults[9] = {0, 0, 0, 0, 4096, 4096, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF};
    EXPECT_EQ(std::memcmp(empty->header, defaults, sizeof defaults), 0);
    // An 8-byte header sets w0 and w1 only; a 6-byte one half of w1.
    std::vector<u8> bytes = FileHeader();
    Chunk(bytes, "header", {1, 0, 0, 0, 2, 0, 0, 0});
    auto module = LoadModuleBytes(bytes);
    ASSERT_TRUE(module);
    const u32 expected[9] = {1, 2, 0, 0, 4096, 4096, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF};
    EXPECT_EQ(std::memcmp(module->header, expected, sizeof expected), 0);
    bytes = FileHeader();
    // Six bytes fill word 0 and the lower half of word 1. The upper half keeps its default zero,
    // giving 0x2222.
    Chunk(bytes, "header", {1, 0, 0, 0, 0x22, 0x22});
    module = LoadModuleBytes(bytes);
    ASSERT_TRUE(module);
    EXPECT_EQ(module->header[1], 0x2222u);
    // Without the magic nothing loads.
    bytes = FileHeader();
    bytes[0] = 'q';
    EXPECT_FALSE(LoadModuleBytes(bytes));
}

TEST(ModuleLoad, ListsDAndHOnlyWithLinkFlag8) {
    const char* source = ".reloc A, 0\n.reloc D, 8\n.import E, e, 0\n.import H, h, 8\n.zero 16\n";
    Assembly a = Assemble(source);
    ASSERT_TRUE(a.Ok());
    auto with = LoadModuleBytes(ModuleBytes(a.image));
    ASSERT_TRUE(with);
    EXPECT_EQ(with->relocD.size(), 1u);
    EXPECT_EQ(with->importH.size(), 1u);
    // The same image written again without the flag: lists D and H are gone, while A and E load as
    // before.
    a.image.linkFlags = 0;
    auto without = LoadModuleBytes(ModuleBytes(a.image));
    ASSERT_TRUE(without);
    EXPECT_EQ(without->relocA, std::vector<u32>{0});
    EXPECT_TRUE(without->relocD.empty());
    EXPECT_EQ(without->importE.size(), 1u);
    EXPECT_TRUE(without->importH.empty());
}

TEST(ModuleLoad, DuplicateNamesAndCutExtraBlocks) {
    Assembly a = Assemble(".function f, 1, 0, 4\n.function g, 0, 0, 0\n.function f, 2, 8, 16\n");
    ASSERT_TRUE(a.Ok());
    // The second f keeps sub-records 1 and 2 and a cut third one.
    ModuleImage::AddSubRecord(a.image.functions[2], 1, {0xAA});
    ModuleImage::AddSubRecord(a.image.functions[2], 2, {});
    // After the id 3 only one byte is left, too little for a complete sub-record. The loader drops
    // this tail and keeps the two before it, without refusing the module.
    a.image.functions[2].extra.insert(a.image.functions[2].extra.end(), {3, 0, 0, 0, 9});
    // The bytes were appended by hand, so the stored length has to be brought up to date by hand
    // as well.
    a.image.functions[2].extraLength = static_cast<u32>(a.image.functions[2].extra.size());
    auto module = LoadModuleBytes(ModuleBytes(a.image));
    ASSERT_TRUE(module);
    // Three records were written but two remain: the later f replaces the earlier one, as its
    // flags 2 and offset 8 show below.
    ASSERT_EQ(module->functions.size(), 2u);
    const auto* f = module->FindFunction(u"f");
    ASSERT_TRUE(f);
    EXPECT_EQ(f->flags, 2u);
    EXPECT_EQ(f->codeOffset, 8u);
    ASSERT_EQ(f->subRecords.size(), 2u);
    EXPECT_EQ(f->subRecords[0].id, 1u);
    EXPECT_EQ(f->subRecords[0].bytes, std::vector<u8>{0xAA});
    EXPECT_EQ(f->subRecords[1].id, 2u);
    EXPECT_TRUE(f->subRecords[1].bytes.empty());
}

TEST(ModuleLoad, OtherChunksAreSkippedAndTrailingBytesRefused) {
    Assembly a = Assemble("ret\n.section global\n.u32 7\n");
    ASSERT_TRUE(a.Ok());
    // The loader does not know this name and passes over the chunk by its length, so the global
    // section still arrives with its 4 bytes.
    a.image.extraChunks.push_back({"unknown", {1, 2, 3}});
    std::vector<u8> bytes = ModuleBytes(a.image);
    auto module = LoadModuleBytes(bytes);
    ASSERT_TRUE(module);
    EXPECT_EQ(module->globalImage.size, 4u);
    // A cut file: the last chunk claims more than is there.
    bytes.resize(bytes.size() - 1);
    EXPECT_FALSE(LoadModuleBytes(bytes));
    // The cuts add up: nine bytes are now missing from the end.
    bytes.resize(bytes.size() - 8);  // a cut chunk header
    EXPECT_FALSE(LoadModuleBytes(bytes));
}

// Every patch place is held against the code image at load.
TEST(ModuleLoad, OffsetsOutsideTheCodeImageAreRefused) {
    // The image has 16 bytes. Relocations and imports patch 8 bytes, so offset 8 is the last that
    // fits; class and native references patch 4, so 12 is. The huge offsets guard against
    // wrapping: 0xFFFFFFFC plus 8 is 4 in 32 bits and would pass a careless sum.
    const struct {
        const char* directive;
        bool loads;
    } cases[] = {
        {".reloc A, 8", true},
        {".reloc A, 9", false},
        {".reloc B, 0xFFFFFFFC", false},
        {".reloc C, 12", false},
        {".reloc D, 16", false},
        {".import E, v, 8", true},
        {".import F, v, 9", false},
        {".import G, v, 100", false},
        {".import H, f, 12", false},
        {".refclass 12", true},
        {".refclass 13", false},
        {".refnative 13", false},
        {".refnative 0xFFFFFFFF", false},
    };
    for (const auto& c : cases) {
        const Assembly a = Assemble(std::string(".zero 16\n") + c.directive + "\n");
        ASSERT_TRUE(a.Ok()) << c.directive;
        EXPECT_EQ(LoadModuleBytes(ModuleBytes(a.image)) != nullptr, c.loads) << c.directive;
    }
}

// Counts from the file are held against what the chunk has left.
TEST(ModuleLoad, CountsBeyondThePayloadAreRefused) {
    // Each payload promises more than it holds. The second classinf entry, for example, has one
    // class whose name claims 0x7FFFFFFF characters, and refclass counts three entries but brings
    // one. The counts must be checked before anything is read or reserved by them.
    const std::vector<std::pair<const char*, std::vector<u8>>> chunks = {
        {"classinf", {0xFF, 0xFF, 0xFF, 0x0F}}, {"classinf", {1, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0x7F}},
        {"initnfnc", {0xFF, 0xFF, 0xFF, 0xFF}}, {"funcinfo", {2, 0, 0, 0}},
        {"symblinf", {0x00, 0x00, 0x00, 0x10}}, {"linkex64", {8, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0x3F}},
        {"refclass", {3, 0, 0, 0, 0, 0, 0, 0}},
    };
    for (const auto& [id, payload] : chunks) {
        std::vector<u8> bytes = FileHeader();
        Chunk(bytes, id, payload);
        EXPECT_FALSE(LoadModuleBytes(bytes)) << id;
    }
    std::vector<u8> naked;
    // The same rule inside the nested chunk: no names, then 0xFFFF references of which none
    // follows.
    Chunk(naked, "nakedfnc", {0, 0, 0, 0, 0xFF, 0xFF, 0, 0});
    std::vector<u8> bytes = FileHeader();
    Chunk(bytes, "impnativ", naked);
    EXPECT_FALSE(LoadModuleBytes(bytes));
}

TEST(ModuleLink, RelocationReferencesAndSymbols) {
    const char* source =
        "       .class A\n.class B\n.class A\n"
        "       .native n0\n.native n1\n"
        "addr:  .u64 0x0400000000000010\n"
        "       .reloc A, addr\n"
        "cref:  .u32 2, 1, 7\n"
        "       .refclass cref\n.refclass cref+4\n.refclass cref+8\n"
        "nref:  .u32 1\n"
        "       .refnative nref\n"
        "       .symbol s, 0, 0x0500000000000020\n";
    Testing::TestMachine machine;
    // B and n1 are listed beforehand so that program-wide numbers differ from the module's own. In
    // the module A is 0 and again 2, and B is 1; in the program B is 0 and A becomes 1. An
    // unpatched word would therefore show up.
    machine.classNames.Add(u"B", 1);
    machine.nativeNames.Add(u"n1", 2);
    const Assembly a = Assemble(source);
    ASSERT_TRUE(a.Ok()) << a.ErrorText();
    auto first = LoadModuleBytes(ModuleBytes(a.image));
    auto second = LoadModuleBytes(ModuleBytes(a.image));
    ASSERT_TRUE(first && second);
    machine.AddModule(first.get());
    machine.AddModule(second.get());
    // The second module is the one to look at: for module 0 the relocated address would equal the
    // unrelocated one.
    const unsigned char* code = second->codeImage.data;
    // The handle's index becomes the module number; the space stays.
    EXPECT_EQ(nbxLoadLE64(code), 0x0400000100000010ull);
    // Class numbers become program-wide: B was there first, A is appended
    // once; 7 is outside the module's list and stays.
    EXPECT_EQ(nbxLoadLE32(code + 8), 1u);   // A
    EXPECT_EQ(nbxLoadLE32(code + 12), 0u);  // B
    EXPECT_EQ(nbxLoadLE32(code + 16), 7u);
    EXPECT_EQ(machine.classNames.GetCount(), 2u);
    // Both modules name n1 with the same program-wide number, listed once.
    EXPECT_EQ(nbxLoadLE32(first->codeImage.data + 20), 0u);
    // The native's word lies at offset 20, after the 8-byte address and three 4-byte class words.
    // Local number 1 has become 0.
    EXPECT_EQ(nbxLoadLE32(code + 20), 0u);
    EXPECT_EQ(machine.nativeNames.GetCount(), 2u);
    // Symbol addresses are moved to the module's number too, with no .reloc entry needed for them.
    EXPECT_EQ(second->symbols[0].address, 0x0500000100000020ull);
    EXPECT_EQ(second->moduleNumber, 1);
}

TEST(ModuleLink, ImportsResolveToTheLowestNumberedModule) {
    // Loaded twice below, so both names have two candidates and the test can tell which module was
    // taken.
    const Assembly library =
        Assemble(".zero 4\n.function f, 0, 4, 8\n.symbol v, 0, 0x0400000000000008\n");
    const Assembly user = Assemble(
        "fa: .u64 0\nva: .u64 0\nmissing: .u64 0x1234\n"
        ".import H, f, fa\n.import E, v, va\n.import G, nothing, missing\n");
    ASSERT_TRUE(library.Ok() && user.Ok());
    auto first = LoadModuleBytes(ModuleBytes(library.image));
    auto second = LoadModuleBytes(ModuleBytes(library.image));
    auto client = LoadModuleBytes(ModuleBytes(user.image));
    Testing::TestMachine machine;
    machine.AddModule(first.get());
    machine.AddModule(second.get());
    // The result is the number of imports left unresolved.
    EXPECT_EQ(machine.AddModule(client.get()), 1);  // "nothing"
    const unsigned char* code = client->codeImage.data;
    // The function's code offset 4 in module 0. Had module 1 been chosen, the upper half would be
    // 0x01000001.
    EXPECT_EQ(nbxLoadLE64(code), 0x0100000000000004ull);
    EXPECT_EQ(nbxLoadLE64(code + 8), 0x0400000000000008ull);
    // An import that is not found leaves its word as it was.
    EXPECT_EQ(nbxLoadLE64(code + 16), 0x1234ull);
    std::vector<ExecutableModule*> none;
    // With no modules to search, all three imports stay open.
    EXPECT_EQ(client->ResolveImports(none), 3);
}

TEST(ModuleFunctions, FindFunctionAtAndNativeFlag) {
    // Function a covers offsets 0 to 7 and b covers 4 to 11, so they overlap. Offset 5 lies in
    // both and gives a, the first; 8 is past the end of a and gives b; 12 is past both.
    const Assembly a = Assemble(
        ".function a, 0x20, 0, 8\n.function b, 0, 4, 8\n.extern c, 0x20\n"
        ".function d, 0, 100, 0x80000000\n.zero 16\n");
    ASSERT_TRUE(a.Ok());
    auto module = LoadModuleBytes(ModuleBytes(a.image));
    ASSERT_TRUE(module);
    const ExecutableModule::FunctionRecord* record = nullptr;
    EXPECT_STREQ(reinterpret_cast<const char*>(u"a"),
                 reinterpret_cast<const char*>(module->FindFunctionAt(5, &record)));
    ASSERT_TRUE(record);
    EXPECT_EQ(record->flags, 0x20u);
    EXPECT_EQ(std::u16string(module->FindFunctionAt(8, &record)), u"b");
    EXPECT_EQ(module->FindFunctionAt(12, &record), nullptr);
    // A miss also clears the record, so the caller is not left with the one from the lookup
    // before.
    EXPECT_EQ(record, nullptr);
    // A function without body and one with a negative size are never found.
    EXPECT_EQ(module->FindFunctionAt(0xFFFFFFF0, nullptr), nullptr);
    // Function d starts at 100, and its size 0x80000000 would cover 200 if it were taken as
    // unsigned.
    EXPECT_EQ(module->FindFunctionAt(200, nullptr), nullptr);
}

TEST(ModuleFunctions, CompileNativeHandsTheModuleToTheInstalledCompiler) {
    auto module = LoadModuleBytes(ModuleBytes(Assemble("ret\n").image));
    ASSERT_TRUE(module);
    // Static, so the lambda can reach them without a capture. They outlive the test, hence the
    // reset to zero below.
    static int calls;
    static u32 mask;
    calls = 0;
    module->CompileNative(0, 0x10, 0);  // no compiler installed: nothing happens
    EXPECT_EQ(calls, 0);
    SetNativeCompiler([](ExecutableModule&, int, u32 featureMask, u32) {
        ++calls;
        mask = featureMask;
    });
    module->CompileNative(1, 0x10, 0xFFFFFFFF);
    // Taken out before the checks, so that no later test finds this compiler installed.
    SetNativeCompiler(nullptr);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(mask, 0x10u);
}

TEST(ModuleFunctions, ResetKeepsNumberAndHeader) {
    auto module = LoadModuleBytes(
        ModuleBytes(Assemble(".header 4, 77\n.function f\nret\n.endfunction\n").image));
    ASSERT_TRUE(module);
    module->moduleNumber = 3;
    // Functions and images go, but the number and the header remain, including the 77 that
    // replaced the default 4096 in word 4.
    module->Reset();
    EXPECT_EQ(module->moduleNumber, 3);
    EXPECT_EQ(module->header[4], 77u);
    EXPECT_TRUE(module->functions.empty());
    EXPECT_EQ(module->codeImage.size, 0u);
}

}  // namespace
}  // namespace module_test
