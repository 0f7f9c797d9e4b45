/*
 * Copies a loaded ExecutableModule into a ModuleImage that owns its data. ReadModuleImage walks
 * the module's members in turn, and the small helpers convert the runtime's strings, buffers and
 * import lists into standard containers. The module is only read. Writer settings, such as
 * headerBytes and the write flags, keep their defaults.
 */
#include "vm/tools/module_image.h"

#include "base/byte_order.h"
#include "vm/module/executable_module.h"

namespace ULCZerova2::Tools {

namespace {

// The length is passed explicitly, so a zero unit inside the name doesn't cut it short.
std::u16string Text(const SSystem::SString& s) {
    return std::u16string(s.GetText(), s.GetLength());
}

// A buffer without data becomes an empty vector, whatever its size field says.
std::vector<u8> Bytes(const Buffer& buffer) {
    return buffer.data ? std::vector<u8>(buffer.data, buffer.data + buffer.size)
                       : std::vector<u8>{};
}

std::vector<ModuleImage::Import> Imports(const ExecutableModule::ImportList& list) {
    std::vector<ModuleImage::Import> out;
    for (const auto& entry : list)
        out.push_back({Text(entry.name), entry.offsets});
    return out;
}

}  // namespace

ModuleImage ReadModuleImage(const ExecutableModule& module) {
    ModuleImage image;
    for (int i = 0; i < 9; ++i)
        image.header[i] = module.header[i];
    image.code = Bytes(module.codeImage);
    image.global = Bytes(module.globalImage);
    image.constant = Bytes(module.constImage);
    image.shared = Bytes(module.sharedImage);
    for (u32 i = 0; i < module.classImports.GetCount(); ++i)
        image.classes.push_back(Text(module.classImports.GetAt(i)));
    for (u32 i = 0; i < module.nativeImports.GetCount(); ++i)
        image.natives.push_back(Text(module.nativeImports.GetAt(i)));
    image.initFunctions = module.initFunctions;
    image.termFunctions = module.termFunctions;
    for (const auto& f : module.functions) {
        ModuleImage::Function out;
        out.name = Text(f.name);
        out.flags = f.flags;
        out.offset = f.codeOffset;
        out.size = f.codeSize;
        // Sub-records are packed again through AddSubRecord, which also sets extraLength to the
        // size of the rebuilt block. A function without sub-records keeps an empty block and
        // length 0.
        for (const auto& sub : f.subRecords)
            ModuleImage::AddSubRecord(out, sub.id, sub.bytes);
        image.functions.push_back(std::move(out));
    }
    for (const auto& s : module.symbols)
        image.symbols.push_back({Text(s.name), s.descriptor, s.address});
    image.linkFlags = module.linkFlags;
    image.relocA = module.relocA;
    image.relocB = module.relocB;
    image.relocC = module.relocC;
    image.relocD = module.relocD;
    image.importE = Imports(module.importE);
    image.importF = Imports(module.importF);
    image.importG = Imports(module.importG);
    image.importH = Imports(module.importH);
    image.classReferences = module.classReferences;
    image.nativeReferences = module.nativeReferences;
    return image;
}

}  // namespace ULCZerova2::Tools
