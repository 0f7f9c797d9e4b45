// The stored form of a scene space: its words, its lists as names through
// the thread's saving mapper, and its named shader values.
#include <vector>

#include "base/byte_order.h"
#include "graphics/object/saving_mapper.h"
#include "model3d/scene/scene_animation.h"
#include "model3d/scene/scene_item.h"
#include "model3d/scene/scene_space.h"
#include "model3d/scene/scene_stream.h"
#include "render3d/custom_shader.h"
#include "runtime/file/stream.h"
#include "runtime/object/object_cast.h"

namespace ZerovaGL {

namespace {

using scene_stream::ReadData;
using scene_stream::ReadWord;
using scene_stream::WriteWord;
using SSystem::SFileInterface;
using SSystem::SString;

// A list's count and names; false on a short write.
template <class List, class Get>
bool WriteList(SFileInterface* stream, ZGLObjectSavingMapper* mapper, const List& list, u32 count,
               Get get) {
    // Destroyed entries are left out before the count is written, because the reader expects
    // exactly that many names. Five entries with two gone are stored as a count of 3 and three
    // names.
    std::vector<SSystem::SObject*> live;
    for (u32 i = 0; i < count; ++i) {
        if (auto* object = get(list, i))
            live.push_back(object);
    }
    if (!WriteWord(stream, static_cast<u32>(live.size())))
        return false;
    for (SSystem::SObject* object : live) {
        // A listed object without a name is stored as the empty name; only
        // a short write fails.
        const SString* name = mapper->FindName(object);
        if (stream->WriteString(name ? *name : SString()) != 0)
            return false;
    }
    return true;
}

// Reads a count and that many names, handing each named object to `keep`;
// false when the stream runs short.
template <class Keep>
bool ReadList(SFileInterface* stream, ZGLObjectSavingMapper* mapper, Keep keep) {
    u32 count;
    if (!ReadWord(stream, count))
        return false;
    // A name that finds no object is still consumed, which keeps the stream in step for the fields
    // that follow. An oversized count ends at the first failed read.
    for (u32 i = 0; i < count; ++i) {
        SString name;
        if (stream->ReadString(name) != 0)
            return false;
        if (SSystem::SObject* object = mapper->FindObject(name.GetText()))
            keep(object);
    }
    return true;
}

}  // namespace

int S3DScene::Space::WriteObject(SFileInterface* stream) {
    ZGLObjectSavingMapper* mapper = ZGLObjectSavingMapper::GetThreadMapper();
    // Checked before the first write, so the stream is untouched when this fails. Later failures
    // can leave part of the form written.
    if (!mapper || !stream)
        return 1;
    if (!WriteWord(stream, nodeFlags) || !WriteWord(stream, layerMask) ||
        !WriteWord(stream, reserved))
        return 1;
    auto child = [](const Space& s, u32 i) -> SSystem::SObject* { return s.GetChild(i); };
    auto item = [](const Space& s, u32 i) -> SSystem::SObject* { return s.GetItem(i); };
    auto animation = [](const Space& s, u32 i) -> SSystem::SObject* { return s.GetAnimation(i); };
    // ReadObject takes the lists in this same order, children, items, animations, and nothing in
    // the stream marks which is which.
    if (!WriteList(stream, mapper, *this, GetChildCount(), child) ||
        !WriteList(stream, mapper, *this, GetItemCount(), item) ||
        !WriteList(stream, mapper, *this, GetAnimationCount(), animation))
        return 1;
    S3DCustomShader* shader = GetCustomShader();
    const SString* shaderName = shader ? mapper->FindName(shader) : nullptr;
    // The shader's field is written even without a shader or a name for it, since the reader
    // always expects a string here.
    if (stream->WriteString(shaderName ? *shaderName : SString()) != 0)
        return 1;
    const u32 count = taggedData.GetLength();
    if (!WriteWord(stream, count))
        return 1;
    for (u32 i = 0; i < count; ++i) {
        const S3DTaggedValue* value = taggedData.GetValueAt(i);
        // An entry without a value cannot be skipped, because the count already written includes
        // it, so the whole write fails.
        if (!value || !value->HasValue())
            return 1;
        const u64 bytes = value->GetBytes();
        if (stream->WriteString(*taggedData.GetTagAt(i)) != 0 ||
            !WriteWord(stream, value->GetType()) || !WriteWord(stream, value->GetCount()))
            return 1;
        const u8* data = static_cast<const u8*>(value->GetValues());
        // The byte total is 64-bit but one write takes a 32-bit length, so the data goes out in
        // pieces of at most 1 GiB; 2.5 GiB takes three writes.
        for (u64 done = 0; done < bytes;) {
            const u32 n = static_cast<u32>(std::min<u64>(bytes - done, 1u << 30));
            if (stream->Write(data + done, n) != n)
                return 1;
            done += n;
        }
    }
    return 0;
}

int S3DScene::Space::ReadObject(SFileInterface* stream) {
    ZGLObjectSavingMapper* mapper = ZGLObjectSavingMapper::GetThreadMapper();
    if (!mapper || !stream)
        return 1;
    u32 words[3];
    // All three words are read before any member changes, so a stream that ends here leaves the
    // space as it was. After this point a failure leaves it partly filled.
    for (u32& word : words) {
        if (!ReadWord(stream, word))
            return 1;
    }
    nodeFlags = words[0];
    layerMask = words[1];
    reserved = words[2];
    // Old children must be detached before the lists are read: AddChildSpace refuses a space that
    // already has a parent, so one listed both before and in the stream would otherwise be left
    // out.
    RemoveAllChildren();
    taggedData.RemoveAll();

    // Objects of another kind, and spaces that would break the tree, add
    // nothing.
    if (!ReadList(stream, mapper, [this](SSystem::SObject* object) {
            if (Space* child = SSystem::DynamicCast<Space>(object))
                NBX_IGNORE_STATUS(AddChildSpace(child), "a refused child is left out");
        }))
        return 1;
    if (!ReadList(stream, mapper, [this](SSystem::SObject* object) {
            if (Item* item = SSystem::DynamicCast<Item>(object))
                NBX_IGNORE_STATUS(AddItem(item), "an item that cannot be held is left out");
        }))
        return 1;
    if (!ReadList(stream, mapper, [this](SSystem::SObject* object) {
            if (Timer* animation = SSystem::DynamicCast<Timer>(object))
                NBX_IGNORE_STATUS(AddAnimation(animation),
                                  "an animation that cannot be held is left out");
        }))
        return 1;

    SString shaderName;
    if (stream->ReadString(shaderName) != 0)
        return 1;
    // An object that is not a custom shader becomes null here, and that null replaces whatever
    // shader was attached before.
    SetCustomShader(
        SSystem::DynamicCast<S3DCustomShader>(mapper->FindObject(shaderName.GetText())));

    u32 count;
    if (!ReadWord(stream, count))
        return 1;
    // One buffer serves every value, which works because SetTaggedData stores a copy.
    std::vector<u8> data;
    for (u32 i = 0; i < count; ++i) {
        SString name;
        u32 type, elements;
        if (stream->ReadString(name) != 0 || !ReadWord(stream, type) || !ReadWord(stream, elements))
            return 1;
        // A type without an element size leaves the rest unreadable.
        const u32 elementSize = S3DTaggedValue::ElementSize(type);
        if (elementSize == 0)
            return 1;
        // The product is widened to 64 bits first. In 32 bits, 0x40000000 elements of 4 bytes
        // would wrap to 0 and the data would be left unread in the stream.
        if (!ReadData(stream, u64{elements} * elementSize, data))
            return 1;
        if (!SetTaggedData(name.GetText(), type, data.data(), elements))
            return 1;
    }
    return 0;
}

}  // namespace ZerovaGL
