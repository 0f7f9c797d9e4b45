// The cache of compiled shader programs that an earlier run stored: a table
// of source entries and a list of named programs, each with two binary
// blocks and named parameters. It is read once at start-up and only read.
#pragma once

#include "base/object/object.h"
#include "render3d/shader_binary_cache.h"
#include "runtime/file/stream.h"
#include "runtime/memory/array.h"
#include "runtime/memory/array_tagged.h"
#include "runtime/string/string.h"
#include "runtime/thread/sync.h"

namespace ZerovaGL {

class S3DShaderBinary : public NBXObject {
    NBX_DECLARE_CLASS()

public:
    S3DShaderBinary() = default;
    ~S3DShaderBinary() override = default;

    // Reads one program record: 0 read; 1 at the end of the data, on a
    // short read, or when the record's sizes pass `available` (the bytes the
    // stream still holds, when known). Nothing larger than the bytes
    // actually read is allocated.
    [[nodiscard]] NBXError Read(SSystem::SInputStream* stream, u64 available = ~u64{0});

    const SSystem::SString& GetName() const { return name; }
    const SSystem::SArray<u8>& GetFirstBlock() const { return firstBlock; }
    const SSystem::SArray<u8>& GetSecondBlock() const { return secondBlock; }
    const SSystem::STagSortArray<SSystem::SString>& GetParameters() const { return parameters; }
    // The stored parameter text and the two zero units appended to it.
    const SSystem::SArray<char16_t>& GetParameterText() const { return parameterText; }
    bool IsPrepared() const { return prepared != 0; }

private:
    [[nodiscard]] NBXError ParseParameters();

    SSystem::SString name;
    SSystem::SArray<u8> firstBlock;
    SSystem::SArray<u8> secondBlock;
    SSystem::STagSortArray<SSystem::SString> parameters;
    u8 prepared = 0;
    SSystem::SArray<char16_t> parameterText;
};

class S3DShaderBinaryLibrary : public NBXObject, public S3DRenderer::ShaderBinaryCache {
    NBX_DECLARE_CLASS()

public:
    struct SourceEntry {
        u32 value = 0;
        SSystem::SString first;
        SSystem::SString second;
        SSystem::SString third;
    };

    S3DShaderBinaryLibrary() = default;
    ~S3DShaderBinaryLibrary() override = default;

    // Empties the library, then reads the file: 0 when its version word is
    // `version` and its source table is whole (the program list ends at the
    // first damaged or cut record); 1 otherwise, keeping the source entries
    // read so far and no programs.
    [[nodiscard]] NBXError Read(SSystem::SInputStream* stream, u32 version);
    // The same on a file, whose length bounds every record.
    [[nodiscard]] NBXError Read(SSystem::SFileInterface* file, u32 version) override;

    const SSystem::SObjectArray<SourceEntry>& GetSourceEntries() const { return sourceEntries; }
    const SSystem::SObjectArray<S3DShaderBinary>& GetBinaries() const { return binaries; }
    // The program of that name, or null.
    const S3DShaderBinary* Find(const char16_t* programName) const;

private:
    [[nodiscard]] NBXError ReadWithin(SSystem::SInputStream* stream, u32 version, u64 available);

    SSystem::SCriticalSection lock;
    SSystem::SObjectArray<SourceEntry> sourceEntries;
    SSystem::SObjectArray<S3DShaderBinary> binaries;
    u8 loaded = 0;
};

}  // namespace ZerovaGL
