// S3DRenderBuffer: the transformation stack, submission, batches, queries
// and the buffer's lifetime. Vertex storage and the sort key are in
// render_buffer_vertices.cpp, replay in render_buffer_replay.cpp, bones and
// morph targets in render_buffer_morphing.cpp.
#include "render3d/render_buffer.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "render3d/color3d.h"
#include "runtime/string/string.h"

namespace ZerovaGL {

// Collects submitted meshes as primitive records in an arena, with frozen copies of the
// transformation states. An Add call checks its input, lets PrepareState copy the current state
// into the arena, builds the record and appends it to the list. Flush closes the run that starts
// at batchStart and, with sorting on, orders it first. States themselves live on the heap and move
// between the current stack and a free list, so ClearBuffer must drop their arena pointers when it
// resets the arena.
NBX_IMPLEMENT_CLASS(ZerovaGL::S3DRenderBuffer, ZerovaGL::S3DVertexBufferInterface);

// Makes a recycled state equal to a new one. The snapshot and the flattened tags belong to the
// arena, so their pointers are only dropped, while taggedData is owned and deleted. The next link
// is left to NewState.
void S3DRenderBuffer::TransformState::Reset() {
    matrix = S3DMatrix::Identity();
    translation = {0, 0, 0};
    colour = {};
    transparency = 0;
    snapshot = nullptr;
    delete taggedData;
    taggedData = nullptr;
    flattened = nullptr;
    flattenedCount = 0;
}

S3DRenderBuffer::S3DRenderBuffer() {
    NBX_IGNORE_STATUS(arena.SetPageSize(kDefaultUnitSize), "a new arena takes any page size");
}

S3DRenderBuffer::~S3DRenderBuffer() {
    // This moves the whole stack to the free list, so the one loop below deletes both the states
    // in use and the spare ones.
    NBX_IGNORE_STATUS(ResetTransformation(), "always succeeds");
    while (freeStates) {
        TransformState* next = freeStates->next;
        delete freeStates;
        freeStates = next;
    }
}

// ---- arena ----

void* S3DRenderBuffer::Allocate(u64 bytes) {
    // Checked while the size is still 64 bits wide, before the cast to size_t could cut it short.
    if (bytes > SSystem::kMaxArrayLength)
        return nullptr;
    return arena.Allocate(static_cast<std::size_t>(bytes));
}

void* S3DRenderBuffer::AllocateZeroed(u64 bytes) {
    void* block = Allocate(bytes);
    if (block)
        std::memset(block, 0, static_cast<std::size_t>(bytes));
    return block;
}

void* S3DRenderBuffer::AllocateToFill(u64 bytes, const void* source) {
    if (!source)
        return AllocateZeroed(bytes);
    // The caller must fill the block from the source it passed before anything reads it; the null
    // case above has no copy to come and so gets zeros.
    if (bytes > SSystem::kMaxArrayLength)
        return nullptr;
    return arena.AllocateForOverwrite(static_cast<std::size_t>(bytes));
}

// ---- transformation stack ----

S3DRenderBuffer::TransformState* S3DRenderBuffer::NewState() {
    TransformState* state = freeStates;
    if (state) {
        // The link is read before the state is handed out, because next is cleared below.
        freeStates = state->next;
        state->Reset();
    } else {
        state = new (std::nothrow) TransformState;
    }
    if (state)
        state->next = nullptr;
    return state;
}

// The state keeps its tagged data while it waits on the free list; Reset deletes it on reuse, or
// the state's destructor does at the end.
void S3DRenderBuffer::FreeState(TransformState* state) {
    state->next = freeStates;
    freeStates = state;
}

NBXError S3DRenderBuffer::AddMatrixTransformation(const S3DMatrix* m, const S3DVector* t,
                                                  const S3DColor* colour, u32 transparency) {
    if (!m || !t)
        return 1;
    if (!current)
        return SetMatrixTransformation(m, t, colour, transparency);
    // The new translation goes through the old matrix, so it must be worked out before the matrix
    // is multiplied. With a current matrix that doubles and a translation of (1, 0, 0), adding (3,
    // 0, 0) gives (7, 0, 0).
    const S3DVector moved = current->matrix * *t;
    current->translation = {current->translation.x + moved.x, current->translation.y + moved.y,
                            current->translation.z + moved.z};
    current->matrix = current->matrix * *m;
    if (colour)
        current->colour.Compose(*colour);
    current->transparency = S3DAddTransparency(current->transparency, transparency);
    // Only the pointer is cleared: primitives already submitted keep the old snapshot in the
    // arena, and the next submission makes a new one. The flattened tags stay, as the matrix does
    // not affect them.
    current->snapshot = nullptr;
    return 0;
}

NBXError S3DRenderBuffer::SetMatrixTransformation(const S3DMatrix* m, const S3DVector* t,
                                                  const S3DColor* colour, u32 transparency) {
    if (!m || !t)
        return 1;
    // An empty stack gets its first state here, so a caller may set a transformation without a
    // push.
    if (!current) {
        current = NewState();
        if (!current)
            return 1;
    }
    current->matrix = *m;
    current->translation = *t;
    // A null colour leaves the state's present colour in force; it does not reset it.
    if (colour)
        current->colour = *colour;
    current->transparency = std::min(transparency, 256u);
    current->snapshot = nullptr;
    return 0;
}

NBXError S3DRenderBuffer::GetMatrixTransformation(S3DMatrix* m, S3DVector* t, S3DColor* colour,
                                                  u32* transparency) {
    // An empty stack reads as the defaults: identity matrix, no translation and transparency 0.
    // Null outputs are skipped.
    const TransformState identity;
    const TransformState& state = current ? *current : identity;
    if (m)
        *m = state.matrix;
    if (t)
        *t = state.translation;
    if (colour)
        *colour = state.colour;
    if (transparency)
        *transparency = state.transparency;
    return 0;
}

// The new state starts as a copy of the top one, or with the defaults on an empty stack. It is
// linked in only at the end, so a failure leaves the stack as it was.
NBXError S3DRenderBuffer::PushTransformation() {
    TransformState* state = NewState();
    if (!state)
        return 1;
    if (current) {
        state->matrix = current->matrix;
        state->translation = current->translation;
        state->colour = current->colour;
        state->transparency = current->transparency;
        // Arena copies are shared and not remade, so a push without a change costs no arena
        // memory. Either state drops its own pointer when it is changed later.
        state->snapshot = current->snapshot;
        state->flattened = current->flattened;
        state->flattenedCount = current->flattenedCount;
        if (const auto* tags = current->taggedData) {
            // Each state deletes its own tagged data, so the values are copied one by one; a
            // shared array would be deleted twice.
            state->taggedData = new (std::nothrow) SSystem::STagSortArray<S3DTaggedValue>;
            bool copied = state->taggedData != nullptr;
            for (u32 i = 0; copied && i < tags->GetLength(); ++i) {
                auto* value = new (std::nothrow) S3DTaggedValue;
                if (!value || !value->Assign(*(*tags)[i]->value)) {
                    delete value;
                    copied = false;
                } else {
                    // A value that cannot be added is deleted by the array.
                    copied = state->taggedData->Add((*tags)[i]->tag.GetText(), value) >= 0;
                }
            }
            if (!copied) {
                delete state->taggedData;
                state->taggedData = nullptr;
                FreeState(state);
                return 1;
            }
        }
    }
    state->next = current;
    current = state;
    return 0;
}

// Popping the last state leaves the stack empty, which counts as the identity; popping an empty
// stack answers 1.
NBXError S3DRenderBuffer::PopTransformation() {
    if (!current)
        return 1;
    TransformState* older = current->next;
    FreeState(current);
    current = older;
    return 0;
}

NBXError S3DRenderBuffer::ResetTransformation() {
    while (current) {
        TransformState* older = current->next;
        FreeState(current);
        current = older;
    }
    return 0;
}

// Stores the value in the top state only, making a state and its array when there is none. A name
// already present has its value replaced in place.
NBXError S3DRenderBuffer::SetTaggedData(const char16_t* name, u32 type, const void* values,
                                        u32 count) {
    if (!name)
        return 1;
    if (!current) {
        current = NewState();
        if (!current)
            return 1;
    }
    if (!current->taggedData) {
        current->taggedData = new (std::nothrow) SSystem::STagSortArray<S3DTaggedValue>;
        if (!current->taggedData)
            return 1;
    }
    S3DTaggedValue* value = current->taggedData->GetAs(name);
    if (!value) {
        value = new (std::nothrow) S3DTaggedValue;
        if (!value || current->taggedData->SetAs(name, value) < 0)
            return 1;  // the array deleted the value
    }
    if (!value->Set(type, values, count))
        return 1;
    // The flattened copy no longer matches. Earlier primitives may still point to it, so it is
    // left in the arena and PrepareState builds another.
    current->flattened = nullptr;
    current->flattenedCount = 0;
    return 0;
}

// ---- submission ----

bool S3DRenderBuffer::PrepareState() {
    if (!current)
        return true;
    if (!current->snapshot) {
        auto* snapshot =
            static_cast<TransformState::Snapshot*>(Allocate(sizeof(TransformState::Snapshot)));
        if (!snapshot)
            return false;
        *snapshot = {current->matrix, current->translation, current->colour, current->transparency};
        current->snapshot = snapshot;
    }
    const auto* tags = current->taggedData;
    if (tags && !current->flattened) {
        // Entries without a value are left out. They are counted first, because the arena block
        // cannot grow afterwards.
        u32 valued = 0;
        for (u32 i = 0; i < tags->GetLength(); ++i)
            valued += (*tags)[i]->value->HasValue() ? 1 : 0;
        // The extra byte keeps the request above zero when no entry has a value. A non-null
        // pointer is what marks the tags as flattened, even with a count of 0.
        auto* flat = static_cast<TransformState::FlatTag*>(
            Allocate(u64{valued} * sizeof(TransformState::FlatTag) + 1));
        if (!flat)
            return false;
        u32 n = 0;
        for (u32 i = 0; i < tags->GetLength(); ++i) {
            const S3DTaggedData& entry = *(*tags)[i];
            if (!entry.value->HasValue())
                continue;
            const u32 length = entry.tag.GetLength();
            // Room for the text in 2-byte units and its terminator: a name of 5 characters takes
            // 12 bytes.
            auto* name = static_cast<char16_t*>(Allocate((u64{length} + 1) * 2));
            void* bytes = Allocate(entry.value->GetBytes());
            if (!name || !bytes)
                return false;
            std::memcpy(name, entry.tag.GetText(), u64{length} * 2);
            name[length] = 0;
            std::memcpy(bytes, entry.value->GetValues(), entry.value->GetBytes());
            flat[n++] = {name, entry.value->GetType(), bytes, entry.value->GetCount()};
        }
        // Stored only once the array is complete, so after a failure the pointer is still null and
        // the next submission starts over.
        current->flattened = flat;
        current->flattenedCount = n;
    }
    return true;
}

// Needs a successful PrepareState first. With an empty stack the record keeps the null snapshot
// and zero tag count it was made with.
void S3DRenderBuffer::TakeState(Primitive* p) {
    if (!current)
        return;
    p->snapshot = current->snapshot;
    p->taggedData = current->flattened;
    p->taggedCount = current->flattenedCount;
}

S3DRenderBuffer::Primitive* S3DRenderBuffer::NewPrimitive(u32 kind, S3DMaterial* material,
                                                          u32 flags) {
    // Zeroed memory gives the arrays, counts, bones and morph data their empty values; only the
    // fields that start otherwise are set below.
    auto* p = static_cast<Primitive*>(AllocateZeroed(sizeof(Primitive)));
    if (!p)
        return nullptr;
    p->kind = kind;
    p->flags = flags;
    p->material = material;
    p->enabled = 1;
    p->density = 4.0f;
    // -1 stands for the base shape, while 0 would select the first morph target.
    p->firstTarget = p->secondTarget = -1;
    return p;
}

bool S3DRenderBuffer::RoomForOneMore() {
    const u32 length = list.GetLength();
    if (length < list.GetCapacity())
        return true;
    // Growing happens here, before anything is stored, so that Append need not allocate. A grown
    // capacity of 0 counts as failure.
    const u32 grown = SSystem::array_detail::GrownCapacity(list.GetCapacity(), length + 1);
    return grown && list.Reserve(grown);
}

NBXError S3DRenderBuffer::Append(Primitive* p) {
    if (list.Add(p) < 0)
        return 1;
    // A primitive with the flush flag is a batch of its own. With entries 0 to 2 closed by the
    // Flush before it, it lands at 3 and batchStart becomes 4, so a later sort cannot move it.
    if (p->flags & kSubmitFlush)
        batchStart = list.GetLength();
    return 0;
}

// Shared path of lists and strips: check the input, reserve a list entry, freeze the state,
// allocate the arrays, then close the old batch and append. Steps that can fail for want of memory
// come before the batch is closed, so such a failure leaves the list and the open batch alone.
NBXError S3DRenderBuffer::AddMesh(u32 kind, S3DMaterial* material, u32 flags, u32 triangleCount,
                                  u32 vertexCount, const float* positions, const float* normals,
                                  const float* uvs, const S3DColor* colours, const u32* indices) {
    if (!material)
        return 1;
    // Widened so that the byte sizes below cannot wrap: a u32 count times 16 may need 36 bits.
    const u64 triangles = triangleCount;
    const u64 vertices = vertexCount;
    if (kind == Primitive::kIndexedList) {
        if (triangles && !indices)
            return 1;
        if (!S3DIndicesInRange(indices, triangles, vertexCount))
            return 1;
    }
    // Arrays no arena block can hold are refused before any is made, and
    // the list gets room for one more entry first, so that a failure
    // stores nothing.
    if (vertices * 16 > SSystem::kMaxArrayLength || triangles * 12 > SSystem::kMaxArrayLength)
        return 1;
    if (!RoomForOneMore())
        return 1;
    if (!PrepareState())
        return 1;
    Primitive* p = NewPrimitive(kind, material, flags);
    if (!p)
        return 1;
    p->indexCount = triangleCount;
    p->vertexCount = vertexCount;
    // Given arrays are copied in whole by InitializePrimitive.
    p->positions = static_cast<S3DVector4F*>(AllocateToFill(vertices * 16, positions));
    bool ok = p->positions != nullptr;
    // The array is also made when normals are to be generated; with no source, AllocateToFill
    // returns it zeroed.
    if (ok && (normals || (flags & kSubmitGenerateNormals)))
        ok = (p->normals = static_cast<S3DVector4F*>(AllocateToFill(vertices * 16, normals))) !=
             nullptr;
    if (ok && uvs)
        ok = (p->uvs = static_cast<float*>(AllocateToFill(vertices * 8, uvs))) != nullptr;
    if (ok && (colours || (flags & kSubmitVertexColours)))
        ok = (p->colours = static_cast<S3DColor*>(Allocate(vertices * 8))) != nullptr;
    if (ok && (flags & kSubmitGenerateTangents)) {
        p->tangents = static_cast<S3DVector4F*>(AllocateZeroed(vertices * 16));
        p->binormals = static_cast<S3DVector4F*>(AllocateZeroed(vertices * 16));
        ok = p->tangents && p->binormals;
    }
    if (ok && kind == Primitive::kIndexedList) {
        ok = (p->indices = static_cast<u32*>(AllocateToFill(triangles * 12, indices))) != nullptr;
        if (ok) {
            if (triangles)
                std::memcpy(p->indices, indices, triangles * 12);
            // The four sub lists start as aliases of the full index array, not as copies, so a
            // write through one of them would change them all.
            for (int k = 0; k < 4; ++k) {
                p->subIndices[k] = p->indices;
                p->subIndexCounts[k] = triangleCount;
            }
        }
    }
    if (!ok)
        return 1;  // the arena blocks go at the next ClearBuffer
    // With no morph or bone result yet, the current shape is the stored one.
    p->currentPositions = p->positions;
    p->currentNormals = p->normals;
    p->currentUvs = p->uvs;
    // The batch closes only once the new primitive is sure to be stored.
    if ((flags & kSubmitFlush) && Flush() != 0)
        return 1;
    // A dropped primitive is not an error for the caller. Its record and arrays stay in the arena
    // until ClearBuffer.
    if (!InitializePrimitive(p, positions, normals, uvs, colours))
        return 0;
    return Append(p);
}

NBXError S3DRenderBuffer::AddIndexedTriangleList(S3DMaterial* material, u32 flags,
                                                 u32 triangleCount, u32 vertexCount,
                                                 const float* positions, const float* normals,
                                                 const float* uvs, const S3DColor* colours,
                                                 const u32* indices) {
    return AddMesh(Primitive::kIndexedList, material, flags, triangleCount, vertexCount, positions,
                   normals, uvs, colours, indices);
}

NBXError S3DRenderBuffer::AddTriangleStrip(S3DMaterial* material, u32 flags, u32 triangleCount,
                                           const float* positions, const float* normals,
                                           const float* uvs, const S3DColor* colours) {
    // A strip has two more vertices than triangles; the largest count let through, 0xFFFFFFFD,
    // gives 0xFFFFFFFF and does not wrap.
    if (triangleCount > 0xFFFFFFFDu)
        return 1;
    return AddMesh(Primitive::kStrip, material, flags, triangleCount, triangleCount + 2, positions,
                   normals, uvs, colours, nullptr);
}

// Stores a reference to a range of the source's meshes and copies no vertices. The record holds a
// plain pointer, so the source has to outlive the primitive's use.
NBXError S3DRenderBuffer::AddVertexBuffer(S3DMaterial* material, u32 flags,
                                          S3DVertexBufferInterface* source, u32 first, i32 end) {
    if (!material || !source)
        return 1;
    if (!RoomForOneMore())
        return 1;
    if ((flags & kSubmitFlush) && Flush() != 0)
        return 1;
    const u32 meshCount = source->GetMeshCount();
    // A negative end means all meshes the source has now; the number is fixed here, so meshes
    // added to the source later are not included.
    const u32 endMesh = end < 0 ? meshCount : static_cast<u32>(end);
    if (!PrepareState())
        return 1;
    Primitive* p = NewPrimitive(Primitive::kReference, material, flags);
    if (!p)
        return 1;
    p->source = source;
    p->firstMesh = first;
    p->endMesh = endMesh;
    TakeState(p);

    // Meshes the source does not report (past its count, or of no vertex
    // kind) add nothing to the sphere.
    bool haveSphere = false;
    double radius = 0;
    for (u32 i = first; i < std::min(endMesh, meshCount); ++i) {
        S3DMeshInfo info;
        if (source->GetMeshInfoAt(&info, i, 0) != 0)
            continue;
        if (!haveSphere) {
            // The first sphere is taken as it is. Merging it with the zeroed one would pull the
            // origin into the result.
            std::memcpy(p->sphere, info.centre, 12);
            radius = info.radius;
            haveSphere = true;
        } else {
            S3DMergeSphere(p->sphere, radius, info.centre, info.radius);
        }
    }
    p->sphere[3] = static_cast<float>(radius);

    double c[3] = {p->sphere[0], p->sphere[1], p->sphere[2]};
    if (p->snapshot) {
        c[0] += p->snapshot->translation.x;
        c[1] += p->snapshot->translation.y;
        c[2] += p->snapshot->translation.z;
    }
    // The moved centre is projected on the camera's third row, and the radius is taken off. With
    // an identity camera, a centre z of 10, a translation z of 5 and a radius of 2, the depth is
    // 13.
    const double depth =
        c[0] * camera.m[2][0] + c[1] * camera.m[2][1] + c[2] * camera.m[2][2] - radius;
    SetSortKey(p, static_cast<float>(depth));
    sphereValid = false;
    return Append(p);
}

NBXError S3DRenderBuffer::Flush() {
    const u32 count = list.GetLength();
    // Only entries from batchStart on are touched, so primitives never cross from one batch to
    // another. With sorting off, closing a batch just moves batchStart.
    if (sorting && batchStart < count) {
        for (u32 i = batchStart; i < count; ++i) {
            // On submission this flag closes the batch around a primitive (see Append), so it
            // marks the order settled here as one not to be sorted again.
            if (list[i])
                list[i]->flags |= kSubmitFlush;
        }
        if (count - batchStart > 1)
            SortPrimitives(list.GetData() + batchStart, count - batchStart);
    }
    batchStart = count;
    return 0;
}

void S3DRenderBuffer::SortPrimitives(Primitive** run, u32 count) {
    if (count < 2)
        return;
    // The work array is a member, so its storage can serve later batches as well. Keys are copied
    // next to their pointers, and the sort need not visit the records.
    if (!sortWork.SetLength(count)) {
        // Without room for the keys, sort the pointers where they are.
        std::sort(run, run + count,
                  [](const Primitive* a, const Primitive* b) { return a->Key() < b->Key(); });
        return;
    }
    S3DSortEntry* entries = sortWork.GetData();
    for (u32 i = 0; i < count; ++i)
        entries[i] = {run[i]->Key(), run[i]};
    // The high word decides first: a key with high 1 and low 0 comes after one with high 0 and low
    // 0xFFFFFFFF.
    S3DSortByKey(entries, count);
    for (u32 i = 0; i < count; ++i)
        run[i] = static_cast<Primitive*>(entries[i].item);
}

// The object is kept until ClearBuffer or the end of the buffer, for data that submitted
// primitives still need.
void S3DRenderBuffer::AddOwnedObject(NBXObject* object) {
    if (object)
        NBX_IGNORE_STATUS(ownedObjects.Add(object), "an object that cannot be kept is deleted");
}

// ---- queries and per-mesh settings ----

NBXError S3DRenderBuffer::GetMeshInfoAt(S3DMeshInfo* out, u32 index, u32 maxVertices) {
    const Primitive* p = At(index);
    if (!out || !p || (p->kind != Primitive::kIndexedList && p->kind != Primitive::kStrip))
        return 1;
    // The reported numbering is not that of Primitive::Kind: a list is 0 here and a strip is 1.
    out->kind = p->kind == Primitive::kIndexedList ? 0 : 1;
    out->triangleCount = p->indexCount;
    out->vertexCount = p->vertexCount;
    std::memcpy(out->centre, p->sphere, 12);
    out->radius = p->sphere[3];
    out->density = p->density;
    for (int k = 0; k < 4; ++k)
        out->subIndexCounts[k] = p->subIndices[k] ? p->subIndexCounts[k] : 0;
    // Limits the vertex arrays alone. With 10 vertices and a limit of 4, four records are copied
    // but vertexCount still says 10.
    const u64 n = std::min(p->vertexCount, maxVertices);
    auto copy = [n](auto*& destination, const void* array, u64 recordBytes) {
        if (!destination)
            return;
        if (!array)
            destination = nullptr;
        else
            std::memcpy(destination, array, n * recordBytes);
    };
    // These are the stored base arrays, not the shape after morphing and bones.
    copy(out->positions, p->positions, 16);
    copy(out->normals, p->normals, 16);
    copy(out->uvs, p->uvs, 8);
    copy(out->colours, p->colours, 8);
    if (out->indices) {
        // Indices are copied whole whatever maxVertices says, so the destination needs 12 bytes
        // for each triangle.
        if (p->indices)
            std::memcpy(out->indices, p->indices, u64{p->indexCount} * 12);
        else
            out->indices = nullptr;
    }
    for (int k = 0; k < 4; ++k) {
        if (!out->subIndices[k])
            continue;
        if (p->subIndices[k])
            std::memcpy(out->subIndices[k], p->subIndices[k], u64{p->subIndexCounts[k]} * 12);
        else
            out->subIndices[k] = nullptr;
    }
    return 0;
}

NBXError S3DRenderBuffer::SetSubMeshDensity(u32 index, float density) {
    Primitive* p = At(index);
    if (!p)
        return 1;
    p->density = density;
    return 0;
}

// Works through the range until it meets an index without a primitive; the ones before it stay
// changed. With 3 meshes and the range 1 to 5, meshes 1 and 2 are set and the answer is 1. A
// negative end means up to the last mesh.
NBXError S3DRenderBuffer::EnableToRenderMesh(u32 first, i32 end, bool enable) {
    const u32 count = list.GetLength();
    const u32 last = end < 0 ? count : static_cast<u32>(end);
    for (u32 i = first; i < last; ++i) {
        if (i >= count || !list[i])
            return 1;
        list[i]->enabled = enable ? 1 : 0;
    }
    return 0;
}

bool S3DRenderBuffer::IsEnabledToRenderMesh(u32 index) {
    const Primitive* p = At(index);
    return p && p->enabled;
}

// ---- the whole buffer ----

NBXError S3DRenderBuffer::ClearBuffer() {
    // The list is emptied before the arena goes, as its entries point into it.
    NBX_IGNORE_STATUS(list.SetLength(0), "shrinking always succeeds");
    batchStart = 0;
    NBX_IGNORE_STATUS(arena.Reset(), "always succeeds");
    ownedObjects.RemoveAll();
    // The states survive, but their arena copies do not. Pushes share these pointers, so the whole
    // stack is cleared and not just its top; the next submission makes new copies from the matrix
    // and tagged data still held.
    for (TransformState* state = current; state; state = state->next) {
        state->snapshot = nullptr;
        state->flattened = nullptr;
        state->flattenedCount = 0;
    }
    sphereValid = false;
    return 0;
}

u32 S3DRenderBuffer::SetBufferUnitSize(u32 bytes) {
    // Rounded up to a multiple of 16, so 1000 becomes 1008. The sum is done in 64 bits because a
    // u32 near its limit would wrap to a small size.
    u64 size = bytes < 256 ? 256 : (u64{bytes} + 15) & ~u64{15};
    if (size > kMaxUnitSize)
        size = kMaxUnitSize;
    // The caller gets back the size in effect, which may differ from the one asked for.
    arena.SetLaterPageSize(static_cast<u32>(size));
    return static_cast<u32>(size);
}

double S3DRenderBuffer::GetCircumscribedSphere(float centre[3]) {
    // The result is cached until sphereValid is cleared. Disabled primitives count too, and the
    // stored spheres are merged as they are, without the snapshots' transformations. An empty
    // buffer gives radius 0 at the origin.
    if (!sphereValid) {
        bool first = true;
        sphereCentre[0] = sphereCentre[1] = sphereCentre[2] = 0;
        sphereRadius = 0;
        for (u32 i = 0; i < list.GetLength(); ++i) {
            const Primitive* p = list[i];
            if (!p)
                continue;
            if (first) {
                std::memcpy(sphereCentre, p->sphere, 12);
                sphereRadius = p->sphere[3];
                first = false;
            } else {
                S3DMergeSphere(sphereCentre, sphereRadius, p->sphere, p->sphere[3]);
            }
        }
        sphereValid = true;
    }
    if (centre)
        std::memcpy(centre, sphereCentre, 12);
    return sphereRadius;
}

}  // namespace ZerovaGL
