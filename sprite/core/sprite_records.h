// Object records inside the sprite library's stored forms: single records
// and counted lists of them, read back as objects of an expected class, and
// copies of owned plug-ins.
#pragma once

#include <algorithm>
#include <vector>

#include "base/byte_order.h"
#include "graphics/object/zgl_object.h"
#include "runtime/object/object_cast.h"
#include "sprite/core/sprite_stream.h"

namespace ZerovaGL::sprite_stream {

// The object as a record; a failed record fails the writer.
inline void SaveRecord(Writer& w, ZGLObject* object) {
    if (w.Ok() && ZGLObject::SaveObject(object, w.Stream()) != 0)
        w.Fail();
}

// A list: the count, then one record per entry (a gone object as a null
// record).
template <class T, class List, class Get>
void SaveList(Writer& w, const List& list, Get get) {
    w.U32(static_cast<u32>(list.size()));
    for (const auto& element : list)
        SaveRecord(w, get(element));
}

// The object of the next record. A record that fails to load fails the
// reader; on a seekable stream a null record is told apart from a failure
// by its four bytes, elsewhere null is taken as a null record.
inline ZGLObject* LoadRecord(Reader& r) {
    if (!r.Ok())
        return nullptr;
    SSystem::SFileInterface* stream = r.Stream();
    const bool seekable = stream->IsSeekable();
    const u64 start = seekable ? stream->GetPosition() : 0;
    ZGLObject* object = ZGLObject::LoadObject(stream);
    if (object || !seekable)
        return object;
    u8 word[4] = {};
    const u64 end = stream->GetPosition();
    const bool nullRecord =
        end == start + 4 && stream->Seek(static_cast<i64>(start), SSystem::kSeekBegin) == start &&
        stream->Read(word, 4) == 4 && (nbxLoadLE32(word) == 0 || nbxLoadLE32(word) == 0xFFFFFFFFu);
    if (!nullRecord)
        r.Fail();
    return nullptr;
}

// Reads a list's count and records, handing each object (null for a null
// record or one of another class, which is deleted) to `keep`.
template <class T, class Keep>
void LoadList(Reader& r, Keep keep) {
    const u32 count = r.U32();
    // Every record takes at least its 4-byte name length.
    if (!r.CanHold(count, 4))
        return;
    for (u32 i = 0; i < count && r.Ok(); ++i)
        keep(SSystem::DynamicCastOrDelete<T>(LoadRecord(r)));
}

// Reads `count` f32 values into `out` (replacing it) in pieces, so that
// what is held grows with what the stream really gives; a stream of known
// length must hold them all. False (the reader failed) when they are not
// all there.
inline bool ReadF32Array(Reader& r, u64 count, std::vector<float>& out) {
    constexpr u64 kPiece = 8192;
    out.clear();
    if (!r.CanHold(count, 4))
        return false;
    for (u64 done = 0; done < count && r.Ok();) {
        const u64 n = std::min(kPiece, count - done);
        const size_t at = out.size();
        out.resize(at + static_cast<size_t>(n));
        for (u64 i = 0; i < n; ++i)
            out[at + i] = r.F32();
        done += n;
    }
    return r.Ok();
}

// A copy of the object through its Duplicate, as a T (null when it cannot
// be copied or the copy is of another class).
template <class T>
T* DuplicateAs(ZGLObject* object) {
    return object ? SSystem::DynamicCastOrDelete<T>(object->Duplicate()) : nullptr;
}

}  // namespace ZerovaGL::sprite_stream
