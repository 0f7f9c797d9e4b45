// The module file: a chunked container whose top-level chunks are, in any
// order (all numbers little-endian; a name is a u32 count of UTF-16 units
// and the units; an offset list a u32 count and u32 code-image offsets):
//   "header"   up to nine u32 header words
//   "image"    the code image        "imgglobl" the global data image
//   "imgconst" the constant image    "imgshare" the shared image
//   "classinf" count, class-import names
//   "initnfnc" count + offsets of initialisers, count + offsets of finalisers
//   "funcinfo" count, entries {u32 flags, offset, size, extra length; name;
//              extra block of {u32 id, u32 length, bytes} sub-records}
//   "symblinf" count, entries {u64 descriptor, u64 address; name}
//   "linkex64" u32 link flags; lists A, B, C, [D if flags & 8];
//              import lists E, F, G, [H if flags & 8], each a count of
//              {name; u32 n; n offsets}
//   "refclass" offset list of u32 class-import numbers in the code image
//   "impnativ" sub-chunks; "nakedfnc": count, native names, offset list
// Other chunks are skipped.
#pragma once

namespace ULCZerova2::ModuleChunk {

inline constexpr const char* kHeader = "header";
inline constexpr const char* kImage = "image";
inline constexpr const char* kGlobalImage = "imgglobl";
inline constexpr const char* kConstImage = "imgconst";
inline constexpr const char* kSharedImage = "imgshare";
inline constexpr const char* kClassImports = "classinf";
inline constexpr const char* kInitFunctions = "initnfnc";
inline constexpr const char* kFunctions = "funcinfo";
inline constexpr const char* kSymbols = "symblinf";
inline constexpr const char* kLinks = "linkex64";
inline constexpr const char* kClassReferences = "refclass";
inline constexpr const char* kNativeImports = "impnativ";
inline constexpr const char* kNakedFunctions = "nakedfnc";

}  // namespace ULCZerova2::ModuleChunk
