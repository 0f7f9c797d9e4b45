// Pieces shared by the stored forms of the scene classes: little-endian
// words and blocks, names of shared objects through the thread's saving
// mapper, and arrays whose length the stream bounds.
#pragma once

#include <vector>

#include "base/types.h"

namespace SSystem {
class SFileInterface;
class SObject;
class SString;
}  // namespace SSystem

namespace ZerovaGL {

class ZGLObjectSavingMapper;

namespace scene_stream {

[[nodiscard]] bool WriteWord(SSystem::SFileInterface* stream, u32 value);
[[nodiscard]] bool ReadWord(SSystem::SFileInterface* stream, u32& value);

// Reads `bytes` bytes in blocks, so that what is held grows with what the
// stream really gives; false when it gives less or memory runs out.
[[nodiscard]] bool ReadData(SSystem::SFileInterface* stream, u64 bytes, std::vector<u8>& out);

// The object's name in the mapper (the empty name for null, for an object
// the mapper does not know, and without a mapper); false on a short write.
[[nodiscard]] bool WriteName(SSystem::SFileInterface* stream, ZGLObjectSavingMapper* mapper,
                             const SSystem::SObject* object);
// Reads a name and gives the object the mapper holds under it (null when
// unknown or without a mapper); false when the stream runs short.
[[nodiscard]] bool ReadName(SSystem::SFileInterface* stream, ZGLObjectSavingMapper* mapper,
                            SSystem::SObject*& object);

// A u32 count and that many elements of `size` bytes each, as stored.
[[nodiscard]] bool WriteBlocks(SSystem::SFileInterface* stream, const void* data, u32 count,
                               u32 size);
// Reads what WriteBlocks wrote: the count, then the bytes, never holding
// more than the stream gave. False (out emptied) when it runs short.
[[nodiscard]] bool ReadBlocks(SSystem::SFileInterface* stream, u32 size, u32& count,
                              std::vector<u8>& out);

}  // namespace scene_stream

}  // namespace ZerovaGL
