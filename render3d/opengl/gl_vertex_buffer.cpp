/*
 * Mirrors the meshes of the system-memory buffer into a pair of OpenGL buffers per context. Flush
 * gives new meshes byte offsets by advancing vertexBytes and indexBytes, and the methods that
 * change a mesh call the base class first, then mark its record dirty on the resources in the
 * list. PrepareForContext joins the two sides: it flushes, takes over the dirty range under the
 * process lock, enlarges the OpenGL buffers when the totals have outgrown them, and has Upload
 * write the range at the stored offsets. Flush and Upload walk the vertex arrays through the same
 * helper, which keeps offsets and data in step.
 */
#include "render3d/opengl/gl_vertex_buffer.h"

#include <algorithm>

#include "render3d/material.h"
#include "render3d/opengl/gl_context.h"
#include "render3d/opengl/gl_entry_points.h"
#include "render3d/opengl/gl_resource_list.h"
#include "runtime/system/platform_utilities.h"
#include "runtime/thread/process_locks.h"

NBX_IMPLEMENT_CLASS(ZerovaGL::ZGLOpenGLVertexBuffer, ZerovaGL::S3DRenderBuffer);

namespace ZerovaGL {

using SSystem::ProcessCriticalSection;
using SSystem::SCriticalSectionLock;
using Primitive = S3DRenderBuffer::Primitive;

namespace {

// Reserves `bytes` at the end of a buffer: the offset, with the size
// saturating (an upload past the buffer is refused by OpenGL).
u32 Reserve(u32& total, u64 bytes) {
    const u32 offset = total;
    // The sum is formed in 64 bits, since a wrapped total would place later meshes over earlier
    // ones. With total 100 and 48 bytes, the caller gets 100 and total becomes 148.
    total = static_cast<u32>(std::min<u64>(u64{total} + bytes, 0xFFFFFFFFu));
    return offset;
}

// The vertex arrays of a mesh in the order they lie in the array buffer.
template <class Visit>
void ForEachVertexArray(const Primitive* p, Visit visit) {
    // A null array takes no room, so the later ones move up. For 100 vertices with positions,
    // normals and uvs, the arrays start at 0, 1600 and 3200 and end at 4000. The 64-bit count
    // keeps the products from wrapping.
    const u64 n = p->vertexCount;
    if (p->positions)
        visit(p->positions, 16 * n);
    if (p->normals)
        visit(p->normals, 16 * n);
    if (p->uvs)
        visit(p->uvs, 8 * n);
    if (p->colours)
        visit(p->colours, 8 * n);
    if (p->tangents)
        visit(p->tangents, 16 * n);
    if (p->binormals)
        visit(p->binormals, 16 * n);
}

// A sub-list that points at the mesh's main index list shares that list's bytes, so it gets no
// place in the layout and no upload of its own.
bool HasOwnSubList(const Primitive* p, u32 k) {
    return p->subIndices[k] && p->subIndices[k] != p->indices;
}

u32 MeshFlags(S3DMaterial* material, u32 flags, const float* normals, const S3DColor* colours) {
    if (!normals)
        flags |= kSubmitGenerateNormals;
    if (!colours)
        flags |= kSubmitVertexColours;
    // Without a material no tangents are asked for, whatever the caller's flags already hold is
    // kept.
    if (material) {
        S3DSurfaceAttribute surface;
        material->GetSurfaceAttribute(&surface);
        bool bump = (surface.flagsShading & bump_mapping) != 0;
        if (material->IsEnabledBackSurfaceAttribute()) {
            material->GetBackSurfaceAttribute(&surface);
            // The back surface has overwritten `surface` by now, so the front surface's answer
            // survives only in `bump`.
            bump = bump || (surface.flagsShading & bump_mapping) != 0;
        }
        if (bump)
            flags |= kSubmitGenerateTangents;
    }
    return flags;
}

// Writes into whichever buffer is bound to the target, so callers must run while PrepareForContext
// has the resource's two buffers bound.
void SubData(GLenum target, u64 offset, u64 bytes, const void* data, const char* label) {
    zglEntryPoints.glBufferSubData(target, static_cast<GLintptr>(offset),
                                   static_cast<GLsizeiptr>(bytes), data);
    zglCheckOpenGLError(label);
}

// A name of 0 unbinds that target; the label follows the name so that a reported error tells a
// bind from an unbind.
void BindBoth(GLuint arrayBuffer, GLuint elementBuffer) {
    zglEntryPoints.glBindBuffer(GL_ARRAY_BUFFER, arrayBuffer);
    zglCheckOpenGLError(arrayBuffer ? "glBindBuffer(GL_ARRAY_BUFFER)"
                                    : "glBindBuffer(GL_ARRAY_BUFFER,0)");
    zglEntryPoints.glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, elementBuffer);
    zglCheckOpenGLError(elementBuffer ? "glBindBuffer(GL_ELEMENT_ARRAY_BUFFER)"
                                      : "glBindBuffer(GL_ELEMENT_ARRAY_BUFFER,0)");
}

}  // namespace

// ---- the resource ----

ZGLOpenGLVertexBuffer::GLResource::~GLResource() {
    Unlink();
    if (arrayBuffer || elementBuffer) {
        // Pinned: the context may be going on another thread.
        const ZGLOpenGLContext::Pin context = ZGLOpenGLContext::PinTarget(device);
        // The destroyer gets copies of the names and sizes are settled here, because this object
        // is gone once the destructor ends and Run may come after that.
        auto* destroyer = new BufferDestroyer(context.Get(), this, arrayBuffer, elementBuffer);
        if (context)
            zglSubtractVideoBytes(context->bufferBytes, arrayBufferSize + elementBufferSize);
        zglPostDestroyer(destroyer, context.Get());
    }
    arrayBuffer = elementBuffer = 0;
    arrayBufferSize = elementBufferSize = 0;
    // Deleting the next resource runs this destructor again, so the deletion travels down the
    // whole chain. A resource that has to go alone must leave the list first.
    delete nextResource;
    nextResource = nullptr;
    indexScratch.RemoveAll();
    device.Detach();
}

// Unlinking has to come before the delete: the destructor would otherwise take the following
// resources, which belong to other contexts, along with this one, and the list would keep a
// dangling pointer.
void ZGLOpenGLVertexBuffer::GLResource::OnDeviceRelease(S3DRenderDevice*) {
    zglUnlinkResource(owner->resources, this);
    delete this;
}

NBXError ZGLOpenGLVertexBuffer::BufferDestroyer::Run() {
    // The context's note of its bound buffers is cleared together with the binding, so it does not
    // go on pointing at a resource whose buffers are deleted. With a null context there is no note
    // to clear.
    if (context && context->boundBuffers == resource) {
        BindBoth(0, 0);
        context->boundBuffers = nullptr;
        context->boundBuffersPartner = 0;
    }
    for (const GLuint name : {arrayBuffer, elementBuffer}) {
        // Name 0 means no buffer was made, as after a failed glGenBuffers, and is passed over.
        if (name) {
            zglEntryPoints.glDeleteBuffers(1, &name);
            zglCheckOpenGLError("glDeleteBuffers(1)");
        }
    }
    return NBX_SUCCESS;
}

// ---- the vertex buffer ----

ZGLOpenGLVertexBuffer::~ZGLOpenGLVertexBuffer() {
    // Deleting the head is enough, since each resource deletes its successor.
    delete zglTakeResources(resources);
}

// The flags are completed before the base class sees the mesh. No layout record is made here; the
// mesh gets its offsets in Flush.
NBXError ZGLOpenGLVertexBuffer::AddIndexedTriangleList(S3DMaterial* material, u32 flags,
                                                       u32 triangleCount, u32 vertexCount,
                                                       const float* positions, const float* normals,
                                                       const float* uvs, const S3DColor* colours,
                                                       const u32* indices) {
    return S3DRenderBuffer::AddIndexedTriangleList(
        material, MeshFlags(material, flags, normals, colours), triangleCount, vertexCount,
        positions, normals, uvs, colours, indices);
}

NBXError ZGLOpenGLVertexBuffer::AddTriangleStrip(S3DMaterial* material, u32 flags,
                                                 u32 triangleCount, const float* positions,
                                                 const float* normals, const float* uvs,
                                                 const S3DColor* colours) {
    return S3DRenderBuffer::AddTriangleStrip(material, MeshFlags(material, flags, normals, colours),
                                             triangleCount, positions, normals, uvs, colours);
}

NBXError ZGLOpenGLVertexBuffer::Flush() {
    // The result is handed back at the end but does not stop the layout: whatever meshes the base
    // class counts now are given records, even if it reported a failure.
    const NBXError result = S3DRenderBuffer::Flush();
    const u32 old = layout.Length(), count = GetMeshCount();
    // One record exists per mesh laid out so far, so an unchanged count means there is nothing to
    // do. This makes the call at the start of each PrepareForContext cheap and leaves clean
    // resources clean.
    if (count <= old)
        return result;
    if (ResizePrimitiveEntries(layout, count) != NBX_SUCCESS)
        return NBX_FAILURE;
    // Only records from the old length on are filled. Earlier meshes keep their offsets, so what
    // the contexts already hold stays valid.
    for (u32 i = old; i < count; ++i) {
        ZGLMeshLayout& record = layout[i];
        record.primitive = i;
        record.vertexOffset = vertexBytes;
        record.indexOffset = indexBytes;
        const Primitive* p = GetPrimitive(i);
        // A missing primitive still has a record, with offsets but no bytes reserved, which keeps
        // record numbers equal to mesh numbers.
        if (!p)
            continue;
        // Only the sizes matter here. In an empty buffer, 100 vertices with positions, normals and
        // uvs and 50 triangles leave vertexBytes at 4000 and indexBytes at 600; the next mesh
        // starts there.
        ForEachVertexArray(p, [&](const void*, u64 bytes) { Reserve(vertexBytes, bytes); });
        if (p->indices)
            Reserve(indexBytes, 12 * u64{p->indexCount});
        // Twelve bytes per triangle are three 32-bit indices. Contexts with 16-bit indices use the
        // same offsets, so one layout serves both kinds. UpdateSubIndexedTriangleList and Upload
        // read an offset of 0 as a sub-list without a place of its own.
        for (u32 k = 0; k < 4; ++k) {
            if (HasOwnSubList(p, k))
                record.subListOffset[k] = Reserve(indexBytes, 12 * u64{p->subIndexCounts[k]});
        }
        const u64 n = p->vertexCount;
        // Each target takes 80 bytes per vertex, so 2 targets of 100 vertices reserve 16000.
        // Upload fills the first 48 bytes per vertex of a target's frame: positions, normals, uvs
        // and colours.
        if (p->targetCount)
            record.morphOffset = Reserve(vertexBytes, 80 * u64{p->targetCount} * n);
        // One 4-byte weight per bone and vertex: 3 bones and 100 vertices reserve 1200 bytes.
        if (p->boneCount)
            record.weightOffset = Reserve(vertexBytes, 4 * u64{p->boneCount} * n);
    }
    MarkDirty(old, count);
    return result;
}

NBXError ZGLOpenGLVertexBuffer::UpdateIndexedTriangleList(
    u32 index, u32 reserved, u32 triangleCount, u32 vertexCount, const float* positions,
    const float* normals, const float* uvs, const S3DColor* colours, const u32* indices) {
    const NBXError result = S3DRenderBuffer::UpdateIndexedTriangleList(
        index, reserved, triangleCount, vertexCount, positions, normals, uvs, colours, indices);
    // The mesh keeps the offsets it got in Flush, and only its bytes go up again. An index past
    // the layout reaches no record, because PrepareForContext cuts the range to the layout's
    // length.
    MarkDirty(index, index + 1);
    return result;
}

NBXError ZGLOpenGLVertexBuffer::UpdateTriangleStrip(u32 index, u32 reserved, u32 triangleCount,
                                                    const float* positions, const float* normals,
                                                    const float* uvs, const S3DColor* colours) {
    const NBXError result = S3DRenderBuffer::UpdateTriangleStrip(index, reserved, triangleCount,
                                                                 positions, normals, uvs, colours);
    MarkDirty(index, index + 1);
    return result;
}

NBXError ZGLOpenGLVertexBuffer::SetMorphingTargetMesh(u32 index, u32 target, u32 vertexCount,
                                                      const float* positions, const float* normals,
                                                      const float* uvs, const S3DColor* colours) {
    const NBXError result = S3DRenderBuffer::SetMorphingTargetMesh(
        index, target, vertexCount, positions, normals, uvs, colours);
    // Dirtiness is kept per mesh, not per target: changing one target sends the mesh's base
    // arrays, all its targets, its weights and its indices up again.
    MarkDirty(index, index + 1);
    return result;
}

NBXError ZGLOpenGLVertexBuffer::UpdateSubIndexedTriangleList(u32 index, u32 subList,
                                                             u32 triangleCount,
                                                             const u32* indices) {
    const NBXError result =
        S3DRenderBuffer::UpdateSubIndexedTriangleList(index, subList, triangleCount, indices);
    // The result is tested before subListOffset is indexed, so a refused call neither reserves
    // room nor marks anything.
    if (result != NBX_SUCCESS)
        return result;
    // A list only shrinks once it has its own place, so the place holds it.
    if (index < layout.Length() && layout[index].subListOffset[subList] == 0)
        layout[index].subListOffset[subList] = Reserve(indexBytes, 12 * u64{triangleCount});
    // A newly reserved place raises indexBytes. If that exceeds the element buffer of a context,
    // its next preparation reallocates and uploads every mesh, not just this one.
    MarkDirty(index, index + 1);
    return result;
}

NBXError ZGLOpenGLVertexBuffer::SetBoneWeightMap(u32 index, u32 boneCount,
                                                 const float* const* weights) {
    const NBXError result = S3DRenderBuffer::SetBoneWeightMap(index, boneCount, weights);
    if (result != NBX_SUCCESS)
        return result;
    // The bone count of a mesh never changes once set.
    const Primitive* p = GetPrimitive(index);
    // A mesh that is not flushed yet has no record; Flush reserves its weights later from
    // boneCount. Otherwise the weights go to the end of the buffer, away from the mesh's other
    // arrays: with vertexBytes at 4000, 2 bones and 100 vertices they start at 4000 and the total
    // becomes 4800.
    if (p && index < layout.Length() && layout[index].weightOffset == 0)
        layout[index].weightOffset = Reserve(vertexBytes, 4 * u64{p->boneCount} * p->vertexCount);
    MarkDirty(index, index + 1);
    return result;
}

NBXError ZGLOpenGLVertexBuffer::AllocateMorphing(u32 index, u32 targetCount) {
    const NBXError result = S3DRenderBuffer::AllocateMorphing(index, targetCount);
    if (result != NBX_SUCCESS)
        return result;
    // Targets are allocated once; later calls only check the count.
    const Primitive* p = GetPrimitive(index);
    // As with the weights, a mesh without a record is left to Flush. A target count of 0 is
    // excluded so that no offset is stored for an empty block.
    if (p && p->targetCount && index < layout.Length() && layout[index].morphOffset == 0)
        layout[index].morphOffset = Reserve(vertexBytes, 80 * u64{p->targetCount} * p->vertexCount);
    MarkDirty(index, index + 1);
    return result;
}

NBXError ZGLOpenGLVertexBuffer::RenderBufferTo(S3DRenderBufferInterface* target, u32 excludeLow,
                                               u32 excludeHigh, u32 first, i32 end) {
    // Runs of meshes go to the target as references to this buffer. A
    // target that cannot draw from it (the software renderers, the polygon
    // contexts) asks the buffer to replay itself, which comes back here:
    // those meshes then go one by one, or the two would hand them to each
    // other until the replay nesting gave up.
    struct Replay {
        const ZGLOpenGLVertexBuffer* buffer;
        const S3DRenderBufferInterface* target;
    };
    // Kept per thread, so a replay on one thread is not mistaken for a nested one on another.
    thread_local Replay current = {nullptr, nullptr};
    // Both the buffer and the target must match. A nested replay of another buffer, or to another
    // target, still goes in batches.
    if (current.buffer == this && current.target == target)
        return S3DRenderBuffer::RenderBufferTo(target, excludeLow, excludeHigh, first, end);
    // The outer pair is put back after the call. If buffer A replays to T and buffer B does so
    // inside it, A must be the current one again afterwards, or a later call back from T would not
    // be recognised as nested.
    const Replay outer = current;
    current = {this, target};
    const NBXError result = RenderBatchedTo(target, excludeLow, excludeHigh, first, end);
    current = outer;
    return result;
}

NBXError ZGLOpenGLVertexBuffer::ClearBuffer() {
    NBX_IGNORE_STATUS(ResizePrimitiveEntries(layout, 0), "shrinking allocates nothing");
    // With both totals at 0 and no records, the next Flush lays out from offset 0 and marks those
    // meshes dirty. Storage the contexts already have is reused as long as the new totals fit.
    vertexBytes = indexBytes = 0;
    return S3DRenderBuffer::ClearBuffer();
}

// Resources of several contexts hang on this list and may be prepared on other threads, hence the
// lock. A resource made afterwards misses nothing, as it starts out dirty over the whole layout.
void ZGLOpenGLVertexBuffer::MarkDirty(u32 first, u32 end) {
    SCriticalSectionLock lock(ProcessCriticalSection);
    for (GLResource* r = resources; r; r = r->nextResource) {
        if (r->dirty) {
            // A resource holds a single range, so marks merge into the span that covers them: [2,
            // 3) and then [7, 8) give [2, 8), and meshes 3 to 6 go up again as well.
            r->first = std::min(r->first, first);
            r->end = std::max(r->end, end);
        } else {
            r->dirty = 1;
            r->first = first;
            r->end = end;
        }
    }
}

// May add to the resource list, which MarkDirty walks under the process lock; PrepareForContext
// therefore holds that lock around the call.
ZGLOpenGLVertexBuffer::GLResource* ZGLOpenGLVertexBuffer::GetResource(ZGLOpenGLContext* context) {
    return zglFindOrAddResource(resources, context, [this, context]() -> GLResource* {
        auto* resource = new (std::nothrow) GLResource(this);
        if (resource) {
            resource->dirty = 1;
            // `first` stays 0, so the range covers every record. The index type is fixed here for
            // the life of the resource.
            resource->end = layout.Length();
            resource->indexType = context->index32 ? GL_UNSIGNED_INT : GL_UNSIGNED_SHORT;
        }
        return resource;
    });
}

ZGLOpenGLVertexBuffer::GLResource* ZGLOpenGLVertexBuffer::PrepareForContext(
    ZGLOpenGLContext* context) {
    if (!context)
        return nullptr;
    // Must come before the range is read, because it adds records, raises the totals and marks the
    // new meshes dirty.
    NBX_IGNORE_STATUS(Flush(), "what was stored is laid out");
    GLResource* resource;
    u32 first, end;
    {
        SCriticalSectionLock lock(ProcessCriticalSection);
        resource = GetResource(context);
        // A clean resource returns at once, with no OpenGL call made and the context's bindings as
        // they were.
        if (!resource || !resource->dirty)
            return resource;
        first = resource->first;
        end = resource->end;
        // Cleared before the upload and under the lock: a mesh changed while the upload runs marks
        // the resource again and is picked up by the next preparation.
        resource->dirty = 0;
    }
    const ZGLOpenGLEntryPoints& gl = zglEntryPoints;
    if (!resource->arrayBuffer) {
        GLuint names[2] = {};
        gl.glGenBuffers(2, names);
        if (zglCheckOpenGLError("glGenBuffers(2)")) {
            resource->arrayBuffer = names[0];
            resource->elementBuffer = names[1];
        }
    }
    if (!resource->arrayBuffer || !resource->elementBuffer) {
        MarkDirty(first, end);  // no names: the next preparation tries again
        return resource;
    }

    // Capacity: the buffers only grow.
    BindBoth(resource->arrayBuffer, resource->elementBuffer);
    bool grown = false, failed = false;
    struct Target {
        GLenum target;
        // A reference to the resource's own field, so the new size written below lasts beyond the
        // loop.
        u32& size;
        u32 needed;
        const char* label;
    };
    for (const Target& t : {Target{GL_ARRAY_BUFFER, resource->arrayBufferSize, vertexBytes,
                                   "glBufferData(GL_ARRAY_BUFFER)"},
                            Target{GL_ELEMENT_ARRAY_BUFFER, resource->elementBufferSize, indexBytes,
                                   "glBufferData(GL_ELEMENT_ARRAY_BUFFER)"}}) {
        if (t.size >= t.needed)
            continue;
        grown = true;
        // Allocates without data, and the old contents are lost; that is why growth widens the
        // range to all meshes below.
        gl.glBufferData(t.target, static_cast<GLsizeiptr>(t.needed), nullptr, GL_STREAM_DRAW);
        if (zglCheckOpenGLError(t.label)) {
            // Only the difference is counted: growing from 4000 to 10000 bytes adds 6000. On
            // failure the size stays as it was, so the next preparation sees the shortage again.
            zglAddVideoBytes(context->bufferBytes, context->bufferPeak, t.needed - t.size);
            t.size = t.needed;
        } else {
            failed = true;
        }
    }
    // One flag serves both buffers: if just the element buffer grew, the vertex arrays are sent
    // again too.
    if (grown) {
        first = 0;
        end = layout.Length();
    }
    // A buffer that could not grow misses meshes: every mesh goes up again
    // at the next preparation, which allocates again.
    if (failed)
        MarkDirty(0, layout.Length());

    // Still bound from the allocation: one binding serves both steps.
    Upload(resource, first, std::min(end, layout.Length()));
    BindBoth(0, 0);
    // No buffers are bound now: a draw path binds its own again.
    context->boundBuffers = nullptr;
    context->boundBuffersPartner = 0;
    context->drawnPrimitive = -1;
    return resource;
}

void ZGLOpenGLVertexBuffer::Upload(GLResource* resource, u32 first, u32 end) {
    for (u32 i = first; i < end; ++i) {
        const ZGLMeshLayout& record = layout[i];
        Primitive* p = GetPrimitive(record.primitive);
        if (!p)
            continue;
        // The base shape replaces a shape the processor blended or skinned
        // into the mesh's place: the next draw makes that again.
        if (p->targetCount)
            p->morphDirty = 1;
        if (p->boneCount)
            p->bonesDirty = 1;
        // Arrays that lie one after the other in memory as well go up in one
        // call (the bytes written are the same).
        u64 offset = record.vertexOffset, runOffset = offset, runBytes = 0;
        const u8* run = nullptr;
        ForEachVertexArray(p, [&](const void* data, u64 bytes) {
            const u8* at = static_cast<const u8*>(data);
            if (run && at != run + runBytes) {
                SubData(GL_ARRAY_BUFFER, runOffset, runBytes, run,
                        "glBufferSubData(GL_ARRAY_BUFFER)");
                run = nullptr;
            }
            if (!run) {
                run = at;
                runOffset = offset;
                runBytes = 0;
            }
            runBytes += bytes;
            offset += bytes;
        });
        // The loop sends a run only when the next array breaks it, so the last one is still
        // waiting here.
        if (run)
            SubData(GL_ARRAY_BUFFER, runOffset, runBytes, run, "glBufferSubData(GL_ARRAY_BUFFER)");
        const u64 n = p->vertexCount;
        if (p->targetCount && record.morphOffset) {
            // Frame f holds target f's slice of every target array.
            for (u64 f = 0; f < p->targetCount; ++f) {
                // With 100 vertices, target 1 starts 8000 bytes after morphOffset, its normals at
                // +1600, uvs at +3200 and colours at +4000. A missing array leaves a gap instead
                // of moving the others up, unlike the base arrays.
                const u64 frame = record.morphOffset + 80 * n * f;
                if (p->targetPositions)
                    SubData(GL_ARRAY_BUFFER, frame, 16 * n, p->targetPositions + f * n,
                            "glBufferSubData(GL_ARRAY_BUFFER)");
                if (p->targetNormals)
                    SubData(GL_ARRAY_BUFFER, frame + 16 * n, 16 * n, p->targetNormals + f * n,
                            "glBufferSubData(GL_ARRAY_BUFFER)");
                // Uvs are stored as single floats, two per vertex, hence the factor 2 in the
                // source position.
                if (p->targetUvs)
                    SubData(GL_ARRAY_BUFFER, frame + 32 * n, 8 * n, p->targetUvs + 2 * f * n,
                            "glBufferSubData(GL_ARRAY_BUFFER)");
                if (p->targetColours)
                    SubData(GL_ARRAY_BUFFER, frame + 40 * n, 8 * n, p->targetColours + f * n,
                            "glBufferSubData(GL_ARRAY_BUFFER)");
            }
        }
        // Each bone's weights are a separate array in memory and are placed one after the other
        // here, bone b at 4 * n * b.
        if (p->boneCount && record.weightOffset && p->weightMaps) {
            for (u64 b = 0; b < p->boneCount; ++b)
                SubData(GL_ARRAY_BUFFER, record.weightOffset + 4 * n * b, 4 * n, p->weightMaps[b],
                        "glBufferSubData(GL_ARRAY_BUFFER)");
        }
        if (p->indices)
            UploadIndices(resource, record.indexOffset, p->indices, p->indexCount);
        for (u32 k = 0; k < 4; ++k) {
            // The list must have a reserved place and still be distinct from the main list; one
            // that shares the main list has gone up with it.
            if (record.subListOffset[k] && HasOwnSubList(p, k))
                UploadIndices(resource, record.subListOffset[k], p->subIndices[k],
                              p->subIndexCounts[k]);
        }
    }
}

// Writes to the bound element buffer. The offset is in bytes, so it holds for both index widths.
void ZGLOpenGLVertexBuffer::UploadIndices(GLResource* resource, u32 offset, const u32* indices,
                                          u32 triangles) {
    const u64 count = 3 * u64{triangles};
    if (resource->indexType == GL_UNSIGNED_INT) {
        SubData(GL_ELEMENT_ARRAY_BUFFER, offset, 4 * count, indices,
                "glBufferSubData(GL_ELEMENT_ARRAY_BUFFER)");
        return;
    }
    // 16-bit indices keep their low bits, at the place 32-bit ones would have.
    if (count > SSystem::kMaxArrayLength ||
        !resource->indexScratch.SetLength(static_cast<u32>(count))) {
        SSystem::DebugPrint("no room for %llu 16-bit indices\n",
                            static_cast<unsigned long long>(count));
        return;
    }
    // Index 70000 becomes 4464 here. The scratch array belongs to the resource and is reused from
    // mesh to mesh.
    u16* scratch = resource->indexScratch.GetData();
    for (u64 j = 0; j < count; ++j)
        scratch[j] = static_cast<u16>(indices[j]);
    // Fifty triangles are 150 indices and fill 300 of the 600 bytes reserved for them; the rest of
    // the place stays unused.
    SubData(GL_ELEMENT_ARRAY_BUFFER, offset, 2 * count, scratch,
            "glBufferSubData(GL_ELEMENT_ARRAY_BUFFER)");
}

}  // namespace ZerovaGL
