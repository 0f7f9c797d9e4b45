// The default shader's draws of an OpenGL vertex buffer: per-mesh
// transformation, level of detail, morphing and skinning on the shader or
// the processor, and the outline, back and front passes. Attribute
// pointers stay set between draws of the same mesh and frames.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "render3d/material.h"
#include "render3d/opengl/gl_default_shader.h"
#include "render3d/opengl/gl_entry_points.h"
#include "render3d/opengl/gl_vertex_buffer.h"

namespace ZerovaGL {
namespace {

using Primitive = S3DRenderBuffer::Primitive;
using Arrays = ZGLOpenGLDefaultShader::BufferArrays;

// Draws a range of a vertex buffer's meshes with the default shader. A mesh gets its matrix, an
// index list chosen by distance, and its morph frames and bones, which the shader blends where it
// has the capacity and the processor works out and uploads otherwise. Attribute pointers are
// computed from the mesh's layout, and up to three passes (outline, back side, front side) then
// draw from the same arrays. The context and the shader remember what was last bound or loaded so
// that repeats are skipped; code that changes such state must keep those records in step.
constexpr u32 kMaxLevels = 4;

// A byte offset into the bound array buffer as an attribute pointer.
const u8* At(u64 offset) {
    return reinterpret_cast<const u8*>(static_cast<std::uintptr_t>(offset));
}

// The arrays of a mesh lie one after another and one it lacks takes no room, so the order and
// sizes here must match the way the vertex data was written. With 100 vertices at offset 0,
// texture coordinates but no normals, the texture coordinates start at 1600 and the colours at
// 2400.
Arrays OwnPlaces(const Primitive* p, u64 offset) {
    const u64 n = p->vertexCount;
    Arrays a;
    a.positions = offset;
    offset += 16 * n;
    if ((a.hasNormals = p->normals != nullptr)) {
        a.normals = offset;
        offset += 16 * n;
    }
    if ((a.hasUvs = p->uvs != nullptr)) {
        a.uvs = offset;
        offset += 8 * n;
    }
    if ((a.hasColours = p->colours != nullptr)) {
        a.colours = offset;
        offset += 8 * n;
    }
    if ((a.hasTangents = p->tangents && p->binormals)) {
        a.tangents = offset;
        a.binormals = offset + 16 * n;
    }
    return a;
}

// Frame f of the morph region holds positions, normals, texture
// coordinates and colours. Its tangent space is never written: the mesh's
// own serves.
Arrays FramePlaces(const Primitive* p, const Arrays& own, u64 region, u32 frame) {
    const u64 n = p->vertexCount;
    // A frame takes 80 bytes per vertex although only the first 48 are addressed here (16 + 16 + 8
    // + 8). For 100 vertices, frame 2 starts 16000 bytes into the region and its colours 4000
    // bytes after that.
    const u64 start = region + 80 * n * frame;
    Arrays a;
    a.positions = start;
    a.normals = start + 16 * n;
    a.uvs = start + 32 * n;
    a.colours = start + 40 * n;
    a.hasNormals = a.hasUvs = a.hasColours = true;
    a.hasTangents = own.hasTangents;
    a.tangents = own.tangents;
    a.binormals = own.binormals;
    return a;
}

// The model-view matrix of a mesh: its own transformation (when it has
// one) applied first, then `modelView`.
E3DMatrix4 MeshMatrix(const double modelView[16], const Primitive* p) {
    double m[16];
    for (int i = 0; i < 16; ++i)
        m[i] = modelView[i];
    if (const auto* s = p->snapshot) {
        const double own[3][4] = {
            {s->matrix.m[0][0], s->matrix.m[0][1], s->matrix.m[0][2], s->translation.x},
            {s->matrix.m[1][0], s->matrix.m[1][1], s->matrix.m[1][2], s->translation.y},
            {s->matrix.m[2][0], s->matrix.m[2][1], s->matrix.m[2][2], s->translation.z}};
        for (int r = 0; r < 4; ++r) {
            for (int c = 0; c < 4; ++c) {
                // The mesh's own matrix has an implied last row of 0, 0, 0, 1, so its fourth
                // column picks up the model-view translation once and the inner sum needs just
                // three terms.
                double sum = c == 3 ? modelView[4 * r + 3] : 0.0;
                for (int k = 0; k < 3; ++k)
                    sum += modelView[4 * r + k] * own[k][c];
                m[4 * r + c] = sum;
            }
        }
    }
    E3DMatrix4 out;
    for (int i = 0; i < 16; ++i)
        out.m[i] = static_cast<float>(m[i]);
    return out;
}

void SubData(u64 offset, u64 bytes, const void* data) {
    zglEntryPoints.glBufferSubData(GL_ARRAY_BUFFER, static_cast<GLintptr>(offset),
                                   static_cast<GLsizeiptr>(bytes), data);
    zglCheckOpenGLError("glBufferSubData(GL_ARRAY_BUFFER)");
}

// The processor's shape of a mesh into its own place in the array buffer.
void UploadCurrentShape(const Primitive* p, const Arrays& own) {
    const u64 n = p->vertexCount;
    if (p->currentPositions)
        SubData(own.positions, 16 * n, p->currentPositions);
    // Normals for a mesh without a normal block would run over the array that follows, so the
    // layout's flags are asked as well as the pointers.
    if (own.hasNormals && p->currentNormals)
        SubData(own.normals, 16 * n, p->currentNormals);
    if (own.hasUvs && p->currentUvs)
        SubData(own.uvs, 8 * n, p->currentUvs);
}

}  // namespace

// Level 0 is the full index list and 1 to 4 are the reduced ones. The projected depth is divided
// by lodScale times density times w: a depth of 8 with w 10 and a product of 0.25 gives 8 / 2.5 =
// 3.2, level 3.
int ZGLOpenGLDefaultShader::LevelOfDetail(const E3DMatrix4& m, float density) const {
    // The mesh origin in view space, then its clip depth and w.
    float t[4];
    for (int r = 0; r < 4; ++r)
        t[r] = cameraMatrix.At(r, 0) * m.At(0, 3) + cameraMatrix.At(r, 1) * m.At(1, 3) +
               cameraMatrix.At(r, 2) * m.At(2, 3) + cameraMatrix.At(r, 3) * m.At(3, 3);
    float a = 0, b = 0;
    for (int c = 0; c < 4; ++c) {
        a += projectionMatrix.At(2, c) * t[c];
        b += projectionMatrix.At(3, c) * t[c];
    }
    const double scale = double{lodScale} * density * b;
    // Written as a negation so that NaN, like zero or a negative value, ends in the full list.
    if (!(scale > 0))
        return 0;
    const double level = std::floor(a / scale);
    if (!(level >= 1))
        return 0;
    // The limit is tested before the cast, since a huge or infinite quotient does not fit an int.
    return level >= kMaxLevels ? static_cast<int>(kMaxLevels) : static_cast<int>(level);
}

// Returns 1 without drawing when the buffer, the context or the OpenGL objects are missing,
// otherwise 0. A negative end means up to the last mesh, a larger one is cut to the layout's
// length, and a first at or past that draws nothing.
int ZGLOpenGLDefaultShader::DrawVertexBuffer(const double modelView[16], const S3DColor* effect,
                                             u32 alphaLevel, ZGLOpenGLVertexBuffer* buffer,
                                             u32 first, int end) {
    if (!buffer || !context)
        return 1;
    // Uploads what changed; unbinds the buffers when it had to.
    ZGLOpenGLVertexBuffer::GLResource* resource = buffer->PrepareForContext(context);
    if (!resource || !resource->arrayBuffer || !resource->elementBuffer)
        return 1;
    const u32 count = buffer->GetLayout().Length();
    const u32 last = end < 0 ? count : std::min(static_cast<u32>(end), count);
    // Pointers hold offsets into the buffer that was bound when they were set. Another buffer
    // therefore means disabling the arrays and setting drawnPrimitive to -1, which makes the first
    // mesh set its pointers again.
    if (context->boundBuffers != resource) {
        DisableVertexArrays();
        zglEntryPoints.glBindBuffer(GL_ARRAY_BUFFER, resource->arrayBuffer);
        zglCheckOpenGLError("glBindBuffer(GL_ARRAY_BUFFER)");
        zglEntryPoints.glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, resource->elementBuffer);
        zglCheckOpenGLError("glBindBuffer(GL_ELEMENT_ARRAY_BUFFER)");
        context->boundBuffers = resource;
        context->boundElementType = resource->indexType;
        context->drawnPrimitive = -1;
        zglEnableVertexAttribArray(attributes[kPosition]);
        zglEnableVertexAttribArray(attributes[kTexCoord]);
    }

    for (u32 i = first; i < last; ++i) {
        const ZGLMeshLayout& place = buffer->GetLayout()[i];
        Primitive* p = buffer->GetPrimitive(place.primitive);
        if (!p || !p->enabled || !p->vertexCount ||
            (p->kind != Primitive::kIndexedList && p->kind != Primitive::kStrip))
            continue;
        const E3DMatrix4 m = MeshMatrix(modelView, p);
        SetModelViewMatrix(m, true);

        // The index list: the full one, or the reduced list of the level
        // of detail that exists.
        u32 drawCount = p->kind == Primitive::kIndexedList ? p->indexCount : p->vertexCount;
        u64 elementOffset = place.indexOffset;
        if (p->kind == Primitive::kIndexedList) {
            int level = LevelOfDetail(m, p->density);
            // Falls back to the next finer list that exists. Level 3 with only the first reduced
            // list present ends at 1, and with none present at 0, the full list.
            while (level >= 1 && !place.subListOffset[level - 1])
                --level;
            if (level >= 1) {
                drawCount = p->subIndexCounts[level - 1];
                elementOffset = place.subListOffset[level - 1];
            }
        }

        // Bones from the last full-weight one on: the leading full-weight
        // bones before it are overwritten by it.
        const u32 firstBone = p->fullWeightBones > 1 ? p->fullWeightBones - 1 : 0;
        const u32 bones = p->boneCount - std::min(firstBone, p->boneCount);
        const bool shaderBones = bones > 0 && bones <= boneCapacity && place.weightOffset;
        const Arrays own = OwnPlaces(p, place.vertexOffset);

        i32 frameA = -1, frameB = -1;
        float factor = 0;
        // Morphing on the shader needs the frames in the buffer, a second set of attributes to
        // blend with, and few enough bones for the shader, because skinning on the processor has
        // to start from a shape that is there.
        if (p->targetCount && place.morphOffset && hasSecondVertexSet && bones <= boneCapacity) {
            frameA = p->firstTarget;
            frameB = p->secondTarget;
            factor = p->morphWeight;
            // In the second set -1 stands for the first set's arrays, so the mesh's own shape can
            // only be in the first. A lone first target, say frame 2 with a morph weight of 0.3,
            // is therefore turned round: own shape first, frame 2 second, factor 0.7.
            if (frameB < 0 && frameA >= 0) {
                frameB = frameA;
                frameA = -1;
                factor = 1.0f - factor;
            }
        } else if (p->targetCount) {
            // The processor's result goes into the mesh's own arrays and the factor stays 0, so
            // the shader blends nothing on top. While neither flag is set, the shape already in
            // the buffer is drawn.
            if (p->morphDirty || p->bonesDirty) {
                buffer->ApplyMorphing(p);
                UploadCurrentShape(p, own);
            }
        } else if (bones > boneCapacity && p->bonesDirty) {
            buffer->ApplyBones(p);
            UploadCurrentShape(p, own);
        }
        if (hasSecondVertexSet && factor != morphFactor) {
            Load1f(uMorphApplication, factor);
            morphFactor = factor;
        }

        // The second set moves to frame b only while it is weighed in.
        const i32 secondFrame = hasSecondVertexSet && frameB >= 0 && factor > 0 ? frameB : -1;
        // Meshes are compared by their index in the layout, which is enough because binding
        // another buffer resets the record. A morph weight that changes but stays above 0 leaves
        // the pointers as they are.
        if (context->drawnPrimitive != static_cast<i32>(i) || context->drawnFrames[0] != frameA ||
            context->drawnFrames[1] != secondFrame) {
            const BufferArrays primary =
                frameA >= 0 ? FramePlaces(p, own, place.morphOffset, static_cast<u32>(frameA))
                            : own;
            PointBufferArrays(attributes, primary);
            if (hasSecondVertexSet) {
                PointBufferArrays(secondAttributes, secondFrame >= 0
                                                        ? FramePlaces(p, own, place.morphOffset,
                                                                      static_cast<u32>(secondFrame))
                                                        : primary);
                secondSetBound = true;
            }
            context->drawnPrimitive = static_cast<i32>(i);
            context->drawnFrames[0] = frameA;
            context->drawnFrames[1] = secondFrame;
        }

        if (shaderBones) {
            float rotations[kMaxBones][9];
            float translations[kMaxBones][3];
            for (u32 k = 0; k < bones; ++k) {
                const u32 bone = firstBone + k;
                zglEnableVertexAttribArray(boneWeights[k]);
                boneWeightEnabled[k] = true;
                // The weights are one float per vertex, bone after bone: with 100 vertices those
                // of bone 2 start 800 bytes in.
                zglVertexAttribPointer(boneWeights[k], 1, GL_FLOAT, GL_FALSE, 4,
                                       At(place.weightOffset + 4 * u64{p->vertexCount} * bone));
                const float* r = p->boneMatrices + 12 * u64{bone};
                const float* t = p->boneTranslations + 3 * u64{bone};
                // The bone matrices are rows of four floats, while OpenGL takes three by three
                // column by column, so an element moves from 4 * row + c to 3 * c + row.
                for (int c = 0; c < 3; ++c)
                    for (int row = 0; row < 3; ++row)
                        rotations[k][3 * c + row] = r[4 * row + c];
                for (int c = 0; c < 3; ++c)
                    translations[k][c] = t[c];
            }
            if (boneCount != static_cast<int>(bones)) {
                Load1i(uBoneCount, static_cast<int>(bones));
                boneCount = static_cast<int>(bones);
            }
            if (uniforms[uBoneRotation] >= 0) {
                zglEntryPoints.glUniformMatrix3fv(uniforms[uBoneRotation],
                                                  static_cast<GLsizei>(bones), GL_FALSE,
                                                  &rotations[0][0]);
                zglCheckOpenGLError("glUniformMatrix3fv(u_mat3BoneRotation)");
            }
            if (uniforms[uBoneTranslate] >= 0) {
                zglEntryPoints.glUniform3fv(uniforms[uBoneTranslate], static_cast<GLsizei>(bones),
                                            &translations[0][0]);
                zglCheckOpenGLError("glUniform3fv(u_vBoneTranslate)");
            }
        } else if (boneCount != 0) {
            Load1i(uBoneCount, 0);
            boneCount = 0;
        }
        // Weight arrays of an earlier mesh would be read past this one's.
        for (u32 k = shaderBones ? bones : 0; k < kMaxBones; ++k) {
            if (boneWeightEnabled[k]) {
                zglDisableVertexAttribArray(boneWeights[k]);
                boneWeightEnabled[k] = false;
            }
        }

        const auto draw = [&] {
            if (p->kind == Primitive::kIndexedList) {
                glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(u64{drawCount} * 3),
                               context->boundElementType, At(elementOffset));
                zglCheckOpenGLError("glDrawElements(GL_TRIANGLES)");
            } else {
                glDrawArrays(GL_TRIANGLE_STRIP, 0, static_cast<GLsizei>(p->vertexCount));
                zglCheckOpenGLError("glDrawArrays(GL_TRIANGLE_STRIP)");
            }
        };
        // The mesh origin's depth in view space.
        const float depth = cameraMatrix.At(2, 0) * m.At(0, 3) +
                            cameraMatrix.At(2, 1) * m.At(1, 3) +
                            cameraMatrix.At(2, 2) * m.At(2, 3) + cameraMatrix.At(2, 3);
        S3DMaterial* material = p->material;
        S3DSurfaceAttribute front;
        if (material)
            material->GetSurfaceAttribute(&front);
        if (offsetBorder || (material && (front.flagsShading & offset_border))) {
            const S3DColor border{0, borderColor & 0xFFFFFF};
            SetEffectColor(&border, alphaLevel);
            SetBorderPass(true, &border, depth);
            // The mask drops the shading bits, and 0x10200 adds the single-side and trimming
            // flags. Asking for the back side culls front faces, so the outline is drawn from the
            // faces turned away.
            ApplySurface(material, true, 0xFF, 0, 0x10200, 0);
            draw();
            Load1f(uInverseNormal, 1.0f);
            Load1f(uBorderOffset, 0.0f);
            bufferMaterial = nullptr;
        }
        SetEffectColor(effect, alphaLevel);
        // This pass culls front faces, takes the back attributes and turns the normals round; the
        // sign is put back before the front pass.
        if (material && material->IsEnabledBackSurfaceAttribute()) {
            Load1f(uInverseNormal, -1.0f);
            ApplySurface(material, true, 0, 0, 0, 0);
            draw();
            Load1f(uInverseNormal, 1.0f);
            bufferMaterial = nullptr;
        }
        // ApplySurface clears bufferMaterial, so the material is noted after the call. The next
        // mesh with the same material then skips it, unless an outline or back pass comes between.
        if (material != bufferMaterial) {
            ApplySurface(material, false, 0, 0, 0, 0);
            bufferMaterial = material;
        }
        // The offset is linear in depth: depth 10, coefficient 0.01 and base 0.5 give 0.6. It
        // returns to 0 after the draw so that the next mesh's passes start without it.
        if (surfaceOffset)
            Load1f(uBorderOffset, depth * borderCoefficient + borderBase);
        draw();
        if (surfaceOffset)
            Load1f(uBorderOffset, 0.0f);
    }
    return 0;
}

void ZGLOpenGLDefaultShader::PointBufferArrays(const GLint* set, const BufferArrays& a) {
    PointVectors(set[kPosition], At(a.positions));
    // What a mesh lacks gets a constant, so no attribute reads the arrays
    // of the mesh drawn before.
    if (a.hasNormals)
        PointVectors(set[kNormal], At(a.normals));
    else
        ConstantAttribute(set[kNormal], 0, 0, 1, 0);
    // Without texture coordinates the x and y of the positions serve, which is why the stride
    // becomes 16.
    if (a.hasUvs)
        PointTexCoords(set[kTexCoord], At(a.uvs), 8);
    else
        PointTexCoords(set[kTexCoord], At(a.positions), 16);
    if (a.hasColours) {
        PointColorArrays(set, At(a.colours));
    } else {
        // White (the attribute holds blue, green, red), no additive colour,
        // opaque.
        ConstantAttribute(set[kColor], 1, 1, 1, 1);
        ConstantAttribute(set[kAddColor], 0, 0, 0, 1);
        ConstantAttribute(set[kAlpha], 1, 0, 0, 1);
    }
    if (a.hasTangents) {
        PointVectors(set[kTangent], At(a.tangents));
        PointVectors(set[kBinormal], At(a.binormals));
    } else {
        ConstantAttribute(set[kTangent], 0, 0, 0, 1);
        ConstantAttribute(set[kBinormal], 0, 0, 0, 1);
    }
}

}  // namespace ZerovaGL
