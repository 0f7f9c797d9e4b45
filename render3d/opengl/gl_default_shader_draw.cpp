// The default shader's client-array draws and the single-array bindings of
// the renderer's own draws.
#include <algorithm>

#include "render3d/opengl/gl_default_shader.h"
#include "render3d/opengl/gl_entry_points.h"

namespace ZerovaGL {
namespace {

// Draws triangle lists and strips straight from the caller's memory, and points single attributes
// for other draws. DrawIndexedTriangles and DrawTriangleStrip check their counts and meet in
// DrawClientArrays, which first derives what is missing (normals, colours, narrower indices,
// tangents), then leaves the buffer draws, sets the pointers, draws and disables the arrays. A
// pointer counts as an address only while no array buffer is bound, so the unbinding has to
// precede the first pointer. The draws return 0 on success and 3 when an argument is refused or a
// needed array cannot be made.
constexpr GLsizei kVectorStride = 16;
constexpr GLsizei kTexCoordStride = 8;
constexpr GLsizei kColorStride = 8;

}  // namespace

// Vectors are read as three floats out of 16 bytes; the fourth float is skipped. The data is an
// offset while an array buffer is bound and an address otherwise, so buffer draws and client draws
// share this helper.
void ZGLOpenGLDefaultShader::PointVectors(GLint location, const void* data) {
    zglEnableVertexAttribArray(location);
    zglVertexAttribPointer(location, 3, GL_FLOAT, GL_FALSE, kVectorStride, data);
}

void ZGLOpenGLDefaultShader::PointTexCoords(GLint location, const void* data, GLsizei stride) {
    zglEnableVertexAttribArray(location);
    zglVertexAttribPointer(location, 2, GL_FLOAT, GL_FALSE, stride, data);
}

// OpenGL uses the constant only while the attribute's array is disabled. A location of -1 would
// become a huge index once cast, so an attribute the shader lacks is skipped.
void ZGLOpenGLDefaultShader::ConstantAttribute(GLint location, float x, float y, float z, float w) {
    if (location < 0)
        return;
    zglDisableVertexAttribArray(location);
    zglEntryPoints.glVertexAttrib4f(static_cast<GLuint>(location), x, y, z, w);
    zglCheckOpenGLError("glVertexAttrib4f");
}

void ZGLOpenGLDefaultShader::DisableVertexArrays() {
    for (GLint location : attributes)
        zglDisableVertexAttribArray(location);
    // The second set and the weights are disabled only where a flag says they were enabled, so
    // whoever enables one must also set its flag.
    if (secondSetBound) {
        for (GLint location : secondAttributes)
            zglDisableVertexAttribArray(location);
        secondSetBound = false;
    }
    for (u32 b = 0; b < kMaxBones; ++b) {
        if (boneWeightEnabled[b]) {
            zglDisableVertexAttribArray(boneWeights[b]);
            boneWeightEnabled[b] = false;
        }
    }
}

// Drops the buffers and resets the context's records, so the next DrawVertexBuffer binds and
// points afresh. With draw set it also zeroes the morph factor and the bone count, since values
// left from a buffer's mesh would deform the client arrays.
void ZGLOpenGLDefaultShader::LeaveBufferDraws(bool draw) {
    if (context && context->boundBuffers) {
        DisableVertexArrays();
        zglEntryPoints.glBindBuffer(GL_ARRAY_BUFFER, 0);
        zglCheckOpenGLError("glBindBuffer(GL_ARRAY_BUFFER)");
        zglEntryPoints.glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
        zglCheckOpenGLError("glBindBuffer(GL_ELEMENT_ARRAY_BUFFER)");
        context->boundBuffers = nullptr;
        context->boundBuffersPartner = 0;
        context->drawnPrimitive = -1;
    }
    if (!draw)
        return;
    if (morphFactor > 0) {
        Load1f(uMorphApplication, 0.0f);
        morphFactor = 0;
    }
    if (boneCount != 0) {
        Load1i(uBoneCount, 0);
        boneCount = 0;
    }
}

const u8* ZGLOpenGLDefaultShader::DefaultColorArray(u32 count) {
    // Keeps the byte size within a signed 32-bit length: at 8 bytes each, up to 268435455 entries.
    if (count > 0x7FFFFFFFu / kColorStride)
        return nullptr;
    const u32 had = defaultColors.GetLength() / kColorStride;
    // The array only grows and earlier entries stay filled: going from 100 to 150 vertices writes
    // entries 100 to 149. The four bytes set are colour and alpha; the additive bytes stay as
    // SetLength leaves them.
    if (count > had) {
        if (!defaultColors.SetLength(count * kColorStride))
            return nullptr;
        for (u32 i = had; i < count; ++i)
            std::fill_n(&defaultColors[i * kColorStride], 4, u8{0xFF});
    }
    return defaultColors.GetData();
}

// The result lives in a shared work array and holds until the next call. 300 indices reserve room
// for 512.
const u16* ZGLOpenGLDefaultShader::ShortIndices(const u32* indices, u32 count) {
    // Whole blocks of 256 entries.
    const u64 rounded = (u64{count} + 255) / 256 * 256;
    if (rounded > 0x7FFFFFFFu || !shortIndexWork.Reserve(static_cast<u32>(rounded)) ||
        !shortIndexWork.SetLength(count))
        return nullptr;
    for (u32 i = 0; i < count; ++i)
        shortIndexWork[i] = static_cast<u16>(indices[i]);
    return shortIndexWork.GetData();
}

// An entry is eight bytes: three of colour, one of alpha, three of additive colour and one unread.
// Normalising maps 255 to 1.0.
void ZGLOpenGLDefaultShader::PointColorArrays(const GLint* set, const u8* colors) {
    zglEnableVertexAttribArray(set[kColor]);
    zglVertexAttribPointer(set[kColor], 3, GL_UNSIGNED_BYTE, GL_TRUE, kColorStride, colors);
    zglEnableVertexAttribArray(set[kAddColor]);
    zglVertexAttribPointer(set[kAddColor], 3, GL_UNSIGNED_BYTE, GL_TRUE, kColorStride, colors + 4);
    zglEnableVertexAttribArray(set[kAlpha]);
    zglVertexAttribPointer(set[kAlpha], 1, GL_UNSIGNED_BYTE, GL_TRUE, kColorStride, colors + 3);
}

// Has to come before the texture coordinate and colour bindings, since it alone unbinds the
// buffers; with one still bound, their addresses would be taken as offsets.
void ZGLOpenGLDefaultShader::BindPositionArray(const float* positions) {
    LeaveBufferDraws(false);
    if (positions)
        PointVectors(attributes[kPosition], positions);
    else
        zglDisableVertexAttribArray(attributes[kPosition]);
}

void ZGLOpenGLDefaultShader::BindTexCoordArray(const float* texCoords) {
    if (texCoords) {
        zglEnableVertexAttribArray(attributes[kTexCoord]);
        zglVertexAttribPointer(attributes[kTexCoord], 2, GL_FLOAT, GL_FALSE, kTexCoordStride,
                               texCoords);
    } else {
        zglDisableVertexAttribArray(attributes[kTexCoord]);
    }
}

void ZGLOpenGLDefaultShader::BindColorArrays(const u8* colors) {
    if (colors) {
        PointColorArrays(attributes, colors);
    } else {
        zglDisableVertexAttribArray(attributes[kColor]);
        zglDisableVertexAttribArray(attributes[kAddColor]);
        zglDisableVertexAttribArray(attributes[kAlpha]);
    }
}

int ZGLOpenGLDefaultShader::DrawIndexedTriangles(u32 primitiveFlags, u32 triangleCount,
                                                 u32 vertexCount, const float* positions,
                                                 const float* normals, const float* texCoords,
                                                 const u8* colors, const u32* indices) {
    // An index past the arrays would have OpenGL read outside them.
    if (!indices || !S3DIndicesInRange(indices, triangleCount, vertexCount))
        return 3;
    return DrawClientArrays(primitiveFlags, triangleCount, vertexCount, positions, normals,
                            texCoords, colors, indices);
}

// A strip of 4 triangles reads 6 vertices, so the arrays must hold two more than the triangle
// count. The limit keeps that sum within a signed 32-bit count.
int ZGLOpenGLDefaultShader::DrawTriangleStrip(u32 primitiveFlags, u32 triangleCount,
                                              const float* positions, const float* normals,
                                              const float* texCoords, const u8* colors) {
    if (triangleCount > 0x7FFFFFFFu - 2)
        return 3;
    return DrawClientArrays(primitiveFlags, triangleCount, triangleCount + 2, positions, normals,
                            texCoords, colors, nullptr);
}

int ZGLOpenGLDefaultShader::DrawClientArrays(u32 primitiveFlags, u32 triangleCount, u32 vertexCount,
                                             const float* positions, const float* normals,
                                             const float* texCoords, const u8* colors,
                                             const u32* indices) {
    if (!positions)
        return 3;
    // Three indices per triangle have to fit OpenGL's signed count: at most 715827882 triangles.
    if (indices && u64{triangleCount} * 3 > 0x7FFFFFFFu)
        return 3;
    if (triangleCount == 0)
        return 0;
    // Everything that can fail comes before the first pointer is set.
    if (!normals) {
        const bool made = indices
                              ? S3DNormalGenerator::FromIndexedList(normalWork, triangleCount,
                                                                    vertexCount, positions, indices)
                              : S3DNormalGenerator::FromStrip(normalWork, triangleCount, positions);
        if (!made)
            return 3;
        normals = &normalWork[0].x;
    }
    if (!colors && !(colors = DefaultColorArray(vertexCount)))
        return 3;
    const u32 indexCount = triangleCount * 3;
    const bool shortIndices = indices && !(context && context->index32);
    const u16* narrow = nullptr;
    if (shortIndices && !(narrow = ShortIndices(indices, indexCount)))
        return 3;
    const float* tangents = nullptr;
    const float* binormals = nullptr;
    // Tangents are optional: a failure here is no error, and the draw goes on without them. Their
    // length is checked below because OpenGL will read one vector for each vertex.
    if ((primitiveFlags & 0x400) && texCoords && attributes[kTangent] >= 0 &&
        attributes[kBinormal] >= 0) {
        const bool made = indices ? tangentWork.FromIndexedList(triangleCount, vertexCount,
                                                                positions, texCoords, indices)
                                  : tangentWork.FromStrip(triangleCount, positions, texCoords);
        if (made && tangentWork.Tangents().GetLength() >= vertexCount && vertexCount > 0) {
            tangents = &tangentWork.Tangents()[0].x;
            binormals = &tangentWork.Binormals()[0].x;
        }
    }

    LeaveBufferDraws(true);
    PointVectors(attributes[kPosition], positions);
    PointVectors(attributes[kNormal], normals);
    zglEnableVertexAttribArray(attributes[kTexCoord]);
    if (texCoords)
        zglVertexAttribPointer(attributes[kTexCoord], 2, GL_FLOAT, GL_FALSE, kTexCoordStride,
                               texCoords);
    else
        zglVertexAttribPointer(attributes[kTexCoord], 2, GL_FLOAT, GL_FALSE, kVectorStride,
                               positions);
    PointColorArrays(attributes, colors);
    if (tangents) {
        PointVectors(attributes[kTangent], tangents);
        PointVectors(attributes[kBinormal], binormals);
    }
    if (hasSecondVertexSet) {
        PointVectors(secondAttributes[kPosition], positions);
        PointVectors(secondAttributes[kNormal], normals);
        zglEnableVertexAttribArray(secondAttributes[kTexCoord]);
        zglVertexAttribPointer(secondAttributes[kTexCoord], 2, GL_FLOAT, GL_FALSE, kTexCoordStride,
                               texCoords ? texCoords : positions);
        PointColorArrays(secondAttributes, colors);
        if (tangents) {
            PointVectors(secondAttributes[kTangent], tangents);
            PointVectors(secondAttributes[kBinormal], binormals);
        }
        // Tells DisableVertexArrays that the second set needs disabling too.
        secondSetBound = true;
    }

    if (!indices) {
        glDrawArrays(GL_TRIANGLE_STRIP, 0, static_cast<GLsizei>(vertexCount));
        zglCheckOpenGLError("glDrawArrays(GL_TRIANGLE_STRIP)");
    } else if (!shortIndices) {
        glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(indexCount), GL_UNSIGNED_INT, indices);
        zglCheckOpenGLError("glDrawElements(GL_TRIANGLES,,GL_UNSIGNED_INT)");
    } else {
        glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(indexCount), GL_UNSIGNED_SHORT, narrow);
        zglCheckOpenGLError("glDrawElements(GL_TRIANGLES,,GL_UNSIGNED_SHORT)");
    }
    // The pointers lead into the caller's memory and the work arrays, which may be freed or moved
    // once this returns; an array left enabled would be read by a later draw.
    DisableVertexArrays();
    return 0;
}

}  // namespace ZerovaGL
