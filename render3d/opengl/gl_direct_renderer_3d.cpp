// S3DOpenGLDirectlyRenderer: the 3-D state (scene projection, camera,
// lights, fog, shadow maps, environment, offset border) and the meshes of
// the buffer sub-object, through the current program or the fixed-function
// pipeline with vertex lighting done here.
#include <algorithm>
#include <cmath>

#include "render3d/mesh_generators.h"
#include "render3d/opengl/gl_direct_renderer.h"
#include "render3d/opengl/gl_entry_points.h"
#include "render3d/opengl/gl_vertex_buffer.h"

namespace ZerovaGL {
namespace {

// The inverse of a 3 x 3 matrix through its adjugate; the identity for a
// singular one.
S3DMatrix Inverse(const S3DMatrix& a) {
    // The first-row cofactors serve twice: line by line they expand the determinant, and they then
    // become the first column of the result, because the adjugate is the transposed cofactor
    // matrix.
    const auto& m = a.m;
    const double c00 = m[1][1] * m[2][2] - m[1][2] * m[2][1];
    const double c01 = m[1][2] * m[2][0] - m[1][0] * m[2][2];
    const double c02 = m[1][0] * m[2][1] - m[1][1] * m[2][0];
    const double det = m[0][0] * c00 + m[0][1] * c01 + m[0][2] * c02;
    // A NaN determinant compares unequal to zero, so the finite test is what sends NaN and
    // infinity to the identity as well.
    if (det == 0 || !std::isfinite(det))
        return S3DMatrix::Identity();
    S3DMatrix r;
    // For a diagonal matrix of 2, 4 and 5 the determinant is 40 and c00 is 20, so this element
    // becomes 0.5.
    r.m[0][0] = c00 / det;
    r.m[0][1] = (m[0][2] * m[2][1] - m[0][1] * m[2][2]) / det;
    r.m[0][2] = (m[0][1] * m[1][2] - m[0][2] * m[1][1]) / det;
    r.m[1][0] = c01 / det;
    r.m[1][1] = (m[0][0] * m[2][2] - m[0][2] * m[2][0]) / det;
    r.m[1][2] = (m[0][2] * m[1][0] - m[0][0] * m[1][2]) / det;
    r.m[2][0] = c02 / det;
    r.m[2][1] = (m[0][1] * m[2][0] - m[0][0] * m[2][1]) / det;
    r.m[2][2] = (m[0][0] * m[1][1] - m[0][1] * m[1][0]) / det;
    return r;
}

// Kept per surface because AddProgramMesh asks it separately for the front and the back, and adds
// 0x400 to the draw flags of that pass alone.
bool Bumpy(const S3DSurfaceAttribute& surface) {
    return (surface.flagsShading & bump_mapping) != 0;
}

}  // namespace

// ---- the 3-D state ----

void S3DOpenGLDirectlyRenderer::ApplySceneProjection() {
    // The clip range goes into viewState before the projection call on the same object.
    // SetProjectionScreen and SetZClipRange both come through here, so a change of either sends
    // the whole projection again.
    viewState.useClipRange = 1;
    viewState.nearZ = static_cast<float>(zClipNear);
    viewState.farZ = static_cast<float>(zClipFar);
    // An image target measures y from the opposite edge: with a height of 480 and a centre at 100,
    // the value passed on is 380.
    const double y = colourTarget ? viewState.targetHeight - screen.centerY : screen.centerY;
    // A null currentProgram stands for the fixed-function pipeline in this class, so this call and
    // the next are made on both paths.
    viewState.ApplyPerspectiveProjection(currentProgram, screen.distance * screenScale,
                                         screen.centerX, y);
    viewState.ApplyModelView(currentProgram, colourTarget != nullptr);
}

void S3DOpenGLDirectlyRenderer::ApplyCamera() {
    // Without a program there is no matrix to load; TransformMesh applies the view transformation
    // to the vertices itself.
    if (!currentProgram)
        return;
    // View = C x - P; an image target turns y round here, once.
    E3DMatrix4 m;
    // The loop fills rows 0 to 2 completely, so Clear matters for the first three elements of the
    // bottom row.
    m.Clear();
    const double position[3] = {cameraPosition.x, cameraPosition.y, cameraPosition.z};
    for (int r = 0; r < 3; ++r) {
        // The sign covers the rotation row and its translation together, so the whole view y is
        // negated. If the rotated y is 8 and the camera's y is 3, the result is -5 for an image
        // target and 5 otherwise.
        const double sign = r == 1 && colourTarget ? -1.0 : 1.0;
        for (int c = 0; c < 3; ++c)
            m.At(r, c) = static_cast<float>(sign * cameraRotation.m[r][c]);
        // The position is subtracted after the rotation, so cameraPosition is measured along the
        // view axes and not the world's. UpdateLights follows the same convention.
        m.At(r, 3) = static_cast<float>(-sign * position[r]);
    }
    m.At(3, 3) = 1.0f;
    currentProgram->SetAuxiliaryMatrix(m);
}

// Writes the top of the transformation stack as a row-major 4 x 4 matrix, with the translation in
// elements 3, 7 and 11. An empty stack gives the identity. The camera is not included; on the
// program path ApplyCamera loads it separately.
void S3DOpenGLDirectlyRenderer::GetModelView(double out[16]) const {
    const S3DMatrix r = transformTop ? transformTop->matrix : S3DMatrix::Identity();
    const S3DVector t = transformTop ? transformTop->translation : S3DVector{0, 0, 0};
    const double translation[3] = {t.x, t.y, t.z};
    for (int row = 0; row < 3; ++row) {
        for (int c = 0; c < 3; ++c)
            out[4 * row + c] = r.m[row][c];
        out[4 * row + 3] = translation[row];
    }
    // The fixed bottom row 0, 0, 0, 1 keeps the transformation affine.
    out[12] = out[13] = out[14] = 0;
    out[15] = 1;
}

// Fetches the lights, moves them to view space and hands them, with the fog, to whichever path is
// active. The list has to be fetched anew on each call because the loop overwrites lightWork in
// place; transforming the old entries again would apply the camera twice. Returns 1, with nothing
// loaded, when the list cannot be fetched.
NBXError S3DOpenGLDirectlyRenderer::UpdateLights() {
    if (!GetLightList(lightWork))
        return 1;
    const u32 count = lightWork.GetLength();
    // Lights work in view space: the programs' (with an image target's y
    // turned round, as the camera turns it), the fixed-function pipeline's
    // and the vertex shader's.
    const double flip = currentProgram && colourTarget ? -1.0 : 1.0;
    for (u32 i = 0; i < count; ++i) {
        S3DLightEntry& e = lightWork[i];
        const S3DVector p = cameraRotation * S3DVector{e.position[0], e.position[1], e.position[2]};
        const S3DVector d =
            cameraRotation * S3DVector{e.direction[0], e.direction[1], e.direction[2]};
        // Positions take the full view transformation, rotation and then subtraction, exactly as
        // ApplyCamera builds it for vertices.
        e.position[0] = static_cast<float>(p.x - cameraPosition.x);
        e.position[1] = static_cast<float>(flip * (p.y - cameraPosition.y));
        e.position[2] = static_cast<float>(p.z - cameraPosition.z);
        // Directions are only rotated, since moving the camera does not change where a light
        // points.
        e.direction[0] = static_cast<float>(d.x);
        e.direction[1] = static_cast<float>(flip * d.y);
        e.direction[2] = static_cast<float>(d.z);
    }
    if (currentProgram) {
        currentProgram->LoadLights(lightWork.GetData(), count);
        // The programs take the fog as a start and a width, while the fixed-function calls below
        // take a start and an end. A range from 100 to 500 is passed here as 100 and 400.
        currentProgram->LoadFog(fogColour, static_cast<float>(fogNear),
                                static_cast<float>(fogFar - fogNear), fogEnabled);
        // Shadow maps: the light's entry, and the way back from view space.
        u32 bound = 0;
        // s walks the stored maps while bound counts the slots in use, so a skipped map takes no
        // slot. If the first of three maps has no image, the other two get slots 0 and 1. Maps
        // beyond the second usable one are ignored.
        for (u32 s = 0; s < shadowMaps.GetLength() && bound < 2; ++s) {
            const S3DShadowMapEntry& map = shadowMaps[s];
            if (!map.image)
                continue;
            // count is one past the last light, so it marks "not found". The map's id is matched
            // against each light's index field, and what goes to the program is the place of the
            // first match in lightWork.
            u32 entry = count;
            for (u32 i = 0; i < count; ++i) {
                if (static_cast<i32>(lightWork[i].index) == map.id) {
                    entry = i;
                    break;
                }
            }
            // A map whose light is not in the current list has nothing to shade and is passed
            // over.
            if (entry == count)
                continue;
            S3DMatrix camera = cameraRotation;
            if (colourTarget)
                for (int c = 0; c < 3; ++c)
                    camera.m[1][c] = -camera.m[1][c];
            const S3DMatrix inverse = Inverse(camera);
            const S3DVector back = inverse * cameraPosition;
            // Row-major with the translation in the fourth column, as in GetModelView. The zero
            // initialisation supplies the bottom row, apart from its last element.
            float lightView[16] = {};
            const double t[3] = {back.x, back.y, back.z};
            for (int r = 0; r < 3; ++r) {
                for (int c = 0; c < 3; ++c)
                    lightView[4 * r + c] = static_cast<float>(inverse.m[r][c]);
                lightView[4 * r + 3] = static_cast<float>(t[r]);
            }
            lightView[15] = 1.0f;
            currentProgram->BindShadowMap(bound, lightView, entry, map.image, &map.view);
            ++bound;
        }
        // The program path ends here, so neither the fixed-function state nor vertexShader is
        // touched while a program is current.
        return 0;
    }
    fixedState.LoadFixedLights(lightWork.GetData(), count);
    // The pipeline's own fog is set only when it also does the lighting. Otherwise AddFixedMesh
    // colours the vertices through vertexShader, which receives the same fog values below.
    if (fixedState.lighting) {
        SetFixedFog(fogColour, static_cast<float>(fogNear), static_cast<float>(fogFar));
        if (fogEnabled) {
            glEnable(GL_FOG);
            zglCheckOpenGLError("glEnable(GL_FOG)");
        } else {
            glDisable(GL_FOG);
            zglCheckOpenGLError("glDisable(GL_FOG)");
        }
    }
    // Loaded even when fixedState.lighting is on, although AddFixedMesh calls ShadeVertices only
    // when it is off.
    vertexShader.SetLights(lightWork.GetData(), count);
    vertexShader.SetFog(fogColour, static_cast<float>(fogNear), static_cast<float>(fogFar));
    vertexShader.EnableFog(fogEnabled);
    return 0;
}

void S3DOpenGLDirectlyRenderer::UpdateEnvironment() {
    if (!currentProgram)
        return;
    // The product of the environment matrix and the inverse camera rotation first takes a
    // view-space direction back to the world and then into the environment. The fourth column is
    // copied unchanged.
    const S3DMatrix c = Inverse(cameraRotation);
    float m[3][4];
    for (int r = 0; r < 3; ++r) {
        for (int j = 0; j < 3; ++j) {
            double sum = 0;
            for (int k = 0; k < 3; ++k)
                sum += environmentMatrix[r][k] * c.m[k][j];
            m[r][j] = static_cast<float>(sum);
        }
        m[r][3] = environmentMatrix[r][3];
    }
    ZGLOpenGLDefaultShader& p = *currentProgram;
    // The low byte of the flags holds the mapping kind. A missing image sets the type to 0, so the
    // matrix is loaded only when there is an image to use it.
    p.environmentImage = environmentImage1;
    if (environmentImage1)
        p.SetGlobalEnvironmentMatrix(static_cast<u8>(environmentFlags1 & 0xFF), m);
    else
        p.environmentType = 0;
    p.viewportImage = environmentImage2;
    if (environmentImage2) {
        const u32 kind = environmentFlags2 & 0xFF;
        // Zero is kept for "no image", hence the shift by one: kind 0 becomes type 1 and kind 3
        // becomes type 4. Only kind 3 takes its ratio from the screen; a distance of 800 at scale
        // 1 gives 80.
        p.viewportType = static_cast<int>(kind) + 1;
        p.refractionRatio =
            kind == 3 ? static_cast<float>(screen.distance * screenScale * 0.1) : 1.0f;
    } else {
        p.viewportType = 0;
    }
}

void S3DOpenGLDirectlyRenderer::UpdateBorder() {
    // The border setters call this without testing mode3D, so the values reach a current program
    // at once. Begin3DRenderer repeats it after selecting the program.
    if (!currentProgram)
        return;
    currentProgram->borderColor = offsetBorderColour;
    currentProgram->borderCoefficient = offsetBorderCoefficients[0];
    currentProgram->borderBase = offsetBorderCoefficients[1];
}

// Sends the current colour and transparency to the active path. A null colour tells the receiver
// that none is in force. AddProgramMesh needs this after the outline pass, which works with a
// colour of its own.
void S3DOpenGLDirectlyRenderer::RestoreEffectColor() {
    S3DColor colour;
    const bool coloured = GetCurrentColor(&colour);
    // Clamping happens before the cast, because a negative value would otherwise turn into a huge
    // unsigned one: -5 gives 0 and 300 gives 256.
    const u32 t = static_cast<u32>(std::clamp(CurrentTransparency(), 0, 256));
    if (currentProgram)
        currentProgram->SetEffectColor(coloured ? &colour : nullptr, t);
    else
        fixedState.SetFixedEffectColor(coloured ? &colour : nullptr, t);
}

// Like the other state setters here, this one calls the base class first and then sends the state
// on from the members. Outside 3-D mode nothing is sent; Begin3DRenderer does that later. The
// projection is applied again even when the base class reports an error, which is still returned.
NBXError S3DOpenGLDirectlyRenderer::SetProjectionScreen(const S3DProjectionScreen* s,
                                                        double scale) {
    const NBXError result = S3DRenderParameterContext::SetProjectionScreen(s, scale);
    if (mode3D)
        ApplySceneProjection();
    return result;
}

void S3DOpenGLDirectlyRenderer::SetCamera(const S3DMatrix* rotation, const S3DVector* position) {
    S3DRenderParameterContext::SetCamera(rotation, position);
    if (!mode3D)
        return;
    ApplyCamera();
    // The lights live in view space.
    NBX_IGNORE_STATUS(UpdateLights(), "printed where it failed");
}

void S3DOpenGLDirectlyRenderer::SetZClipRange(double nearZ, double farZ) {
    S3DRenderParameterContext::SetZClipRange(nearZ, farZ);
    if (mode3D)
        ApplySceneProjection();
}

void S3DOpenGLDirectlyRenderer::SetLightEntries(const S3DLightEntry* entries, u32 count) {
    S3DRenderParameterContext::SetLightEntries(entries, count);
    if (mode3D)
        NBX_IGNORE_STATUS(UpdateLights(), "printed where it failed");
}

NBXError S3DOpenGLDirectlyRenderer::SetShadowMap(i32 id, ZGLImageObject* image,
                                                 const S3DShadowView* view, ZGLImageObject* depth) {
    const NBXError result = S3DRenderParameterContext::SetShadowMap(id, image, view, depth);
    // Shadow maps travel with the lights because each one is bound by its light's place in the
    // freshly built list.
    if (mode3D)
        return UpdateLights();
    return result;
}

void S3DOpenGLDirectlyRenderer::SetFog(u32 colour, double nearZ, double farZ) {
    S3DRenderParameterContext::SetFog(colour, nearZ, farZ);
    // While the fog is off the new values need not be sent, as EnableFog goes through UpdateLights
    // and passes them on when it is switched on.
    if (mode3D && fogEnabled)
        NBX_IGNORE_STATUS(UpdateLights(), "printed where it failed");
}

void S3DOpenGLDirectlyRenderer::EnableFog(bool enable) {
    S3DRenderParameterContext::EnableFog(enable);
    if (mode3D)
        NBX_IGNORE_STATUS(UpdateLights(), "printed where it failed");
}

void S3DOpenGLDirectlyRenderer::SetShadingFlag(u64 flags) {
    S3DRenderParameterContext::SetShadingFlag(flags);
    // The low and high halves go in as separate arguments: 0x0000000200000005 is passed as 5 and
    // 2. This happens outside 3-D mode too, and Begin3DRenderer splits the stored flags in the
    // same way.
    SelectProgram(flags & 0xFFFFFFFFu, flags >> 32);
}

void S3DOpenGLDirectlyRenderer::SetEnvironmentMappingImage(ZGLImageObject* image, u32 flags) {
    S3DRenderParameterContext::SetEnvironmentMappingImage(image, flags);
    if (mode3D)
        UpdateEnvironment();
}

void S3DOpenGLDirectlyRenderer::SetEnvironmentMappingMatrix(const float m[12]) {
    S3DRenderParameterContext::SetEnvironmentMappingMatrix(m);
    if (mode3D)
        UpdateEnvironment();
}

void S3DOpenGLDirectlyRenderer::SetOffsetBorderColor(u32 colour) {
    S3DRenderParameterContext::SetOffsetBorderColor(colour);
    UpdateBorder();
}

void S3DOpenGLDirectlyRenderer::SetOffsetBorderCoefficient(float a, float b) {
    S3DRenderParameterContext::SetOffsetBorderCoefficient(a, b);
    UpdateBorder();
}

NBXError S3DOpenGLDirectlyRenderer::Begin3DRenderer(u64) {
    mode3D = 1;
    // The program must be chosen first, because the steps below write into currentProgram or
    // branch on whether there is one.
    SelectProgram(shadingFlags & 0xFFFFFFFFu, shadingFlags >> 32);
    ApplySceneProjection();
    ApplyCamera();
    NBX_IGNORE_STATUS(UpdateLights(), "printed where it failed");
    UpdateEnvironment();
    UpdateBorder();
    return 0;
}

NBXError S3DOpenGLDirectlyRenderer::End3DRenderer(u64) {
    // Pending work is flushed while mode3D is still set, and UpdateProjection runs only after it
    // is cleared. The mode is left even if the flush fails; its error is what the caller gets.
    const NBXError result = Flush();
    mode3D = 0;
    UpdateProjection();
    return result;
}

// ---- meshes ----

NBXError S3DOpenGLDirectlyRenderer::SetTaggedData(const char16_t* name, u32 type,
                                                  const void* values, u32 count) {
    // Goes to customProgram rather than currentProgram, and fails with 1 when there is no custom
    // program.
    if (!customProgram)
        return 1;
    return customProgram->SetTaggedData(name, type, values, count);
}

// Draws the mesh in up to three passes: the outline, the back surface, then the front. Errors of
// the first two are dropped and the front's result is returned. Callers must have checked that
// currentProgram is set; null indices mean a strip.
NBXError S3DOpenGLDirectlyRenderer::AddProgramMesh(S3DMaterial* material, u32 flags,
                                                   u32 triangleCount, u32 vertexCount,
                                                   const float* positions, const float* normals,
                                                   const float* uvs, const S3DColor* colours,
                                                   const u32* indices) {
    ZGLOpenGLDefaultShader& p = *currentProgram;
    const auto* colourBytes = reinterpret_cast<const u8*>(colours);
    const auto draw = [&](u32 extra) {
        return indices ? p.DrawIndexedTriangles(flags | extra, triangleCount, vertexCount,
                                                positions, normals, uvs, colourBytes, indices)
                       : p.DrawTriangleStrip(flags | extra, triangleCount, positions, normals, uvs,
                                             colourBytes);
    };
    double md[16];
    GetModelView(md);
    E3DMatrix4 m;
    for (int i = 0; i < 16; ++i)
        m.m[i] = static_cast<float>(md[i]);
    S3DSurfaceAttribute front, back;
    material->GetSurfaceAttribute(&front);
    material->GetBackSurfaceAttribute(&back);

    // Either the program's own setting or the front material's flag is enough to ask for an
    // outline.
    if (p.offsetBorder || (front.flagsShading & offset_border)) {
        // The mask drops the top byte of the border colour, so 0x80FF0000 enters as 0xFF0000. The
        // current colour, if there is one, is then composed onto it.
        S3DColor border{0, p.borderColor & 0xFFFFFF};
        S3DColor current;
        if (GetCurrentColor(&current))
            border.Compose(current);
        S3DMatrix r;
        S3DVector t;
        GetViewTransformation(&r, &t);
        p.SetModelViewMatrix(m, true);
        // t.z is the view-space depth of the mesh's origin, so one depth serves the whole outline.
        p.SetBorderPass(true, &border, static_cast<float>(t.z));
        p.ApplySurface(material, true, 0xFF, 0, 0x10200, 0);
        NBX_IGNORE_STATUS(draw(0), "the outline is drawn as far as it can be");
        p.SetBorderPass(false, nullptr, 0);
    }
    RestoreEffectColor();
    if (material->IsEnabledBackSurfaceAttribute()) {
        p.SetModelViewMatrix(m, true);
        // The back is shaded with its normals reversed. The sign has to return to 1 before the
        // front pass, whatever the draw returned, or the front would be shaded from the wrong
        // side.
        p.SetNormalSign(-1.0f);
        p.ApplySurface(material, true, 0, 0, 0, 0);
        NBX_IGNORE_STATUS(draw(Bumpy(back) ? 0x400 : 0), "the front follows");
        p.SetNormalSign(1.0f);
    }
    p.SetModelViewMatrix(m, true);
    p.ApplySurface(material, false, 0, 0, 0, 0);
    drawn = 1;
    return draw(Bumpy(front) ? 0x400 : 0);
}

// Fills vertexWork and normalWork with camera-space copies for AddFixedMesh. Positions and normals
// are read as four floats per vertex. Gives false when the arrays cannot be sized, before any
// vertex is written.
bool S3DOpenGLDirectlyRenderer::TransformMesh(const float* positions, const float* normals,
                                              u32 count) {
    // Rounds the capacity up to a multiple of 256, so 300 vertices reserve 512 and 256 stay at
    // 256. The sum is done in 64 bits so that it cannot wrap, and is checked against the limit
    // before being narrowed.
    const u64 rounded = (u64{count} + 255) / 256 * 256;
    if (rounded > SSystem::kMaxArrayLength || !vertexWork.Reserve(static_cast<u32>(rounded)) ||
        !vertexWork.SetLength(count) || !normalWork.Reserve(static_cast<u32>(rounded)) ||
        !normalWork.SetLength(count))
        return false;
    // Camera space: the fixed-function pipeline has no camera of its own.
    S3DMatrix r;
    S3DVector t;
    GetViewTransformation(&r, &t);
    for (u32 i = 0; i < count; ++i) {
        // The widened index keeps the multiplication by four from wrapping in 32 bits. The fourth
        // component is copied through untouched.
        const float* p = positions + 4 * u64{i};
        const S3DVector v = r * S3DVector{p[0], p[1], p[2]};
        vertexWork[i] = {static_cast<float>(v.x + t.x), static_cast<float>(v.y + t.y),
                         static_cast<float>(v.z + t.z), p[3]};
        if (normals) {
            const float* n = normals + 4 * u64{i};
            // Normals take only the matrix part, because a translation must not alter a direction.
            const S3DVector w = r * S3DVector{n[0], n[1], n[2]};
            normalWork[i] = {static_cast<float>(w.x), static_cast<float>(w.y),
                             static_cast<float>(w.z), n[3]};
        }
    }
    RestoreEffectColor();
    return true;
}

NBXError S3DOpenGLDirectlyRenderer::AddFixedMesh(S3DMaterial* material, u32 triangleCount,
                                                 u32 vertexCount, const float* positions,
                                                 const float* normals, const float* uvs,
                                                 const S3DColor* colours, const u32* indices) {
    if (!TransformMesh(positions, normals, vertexCount))
        return 3;
    const float* cameraPositions = &vertexWork[0].x;
    const float* cameraNormals = normals ? &normalWork[0].x : nullptr;
    const S3DColor* drawColours = colours;
    // With pipeline lighting off, each vertex colour is worked out here into litWork and replaces
    // the caller's array, which serves as an input to the shading. With it on, missing normals are
    // passed along as null.
    if (!fixedState.lighting) {
        if (!cameraNormals) {
            // Generated from the camera-space positions, so these normals are already in the space
            // UpdateLights uses for the lights.
            const bool made =
                indices ? S3DNormalGenerator::FromIndexedList(normalWork, triangleCount,
                                                              vertexCount, cameraPositions, indices)
                        : S3DNormalGenerator::FromStrip(normalWork, triangleCount, cameraPositions);
            if (!made)
                return 3;
            // Taken only after the generator has filled normalWork, since resizing an array can
            // move its storage.
            cameraNormals = &normalWork[0].x;
        }
        if (litWork.SetLength(vertexCount) == false)
            return 3;
        S3DSurfaceAttribute front;
        material->GetSurfaceAttribute(&front);
        vertexShader.ShadeVertices(litWork.GetData(), front, cameraNormals, cameraPositions,
                                   colours, vertexCount);
        drawColours = litWork.GetData();
    }
    drawn = 1;
    ZGLOpenGLContext* context = zglGetCurrentOpenGLContext();
    const auto* colourBytes = reinterpret_cast<const u8*>(drawColours);
    return indices ? fixedState.DrawFixedIndexedTriangles(context, material, triangleCount,
                                                          vertexCount, cameraPositions,
                                                          cameraNormals, uvs, colourBytes, indices)
                   : fixedState.DrawFixedTriangleStrip(context, material, triangleCount,
                                                       cameraPositions, cameraNormals, uvs,
                                                       colourBytes);
}

NBXError S3DOpenGLDirectlyRenderer::AddIndexedTriangleList(
    S3DMaterial* material, u32 flags, u32 triangleCount, u32 vertexCount, const float* positions,
    const float* normals, const float* uvs, const S3DColor* colours, const u32* indices) {
    // Null indices must be refused here because both mesh functions would take them to mean a
    // strip. The index values are checked against vertexCount before either path uses them to
    // reach the vertex arrays.
    if (!material || !positions || !indices ||
        !S3DIndicesInRange(indices, triangleCount, vertexCount))
        return 3;
    if (currentProgram)
        return AddProgramMesh(material, flags, triangleCount, vertexCount, positions, normals, uvs,
                              colours, indices);
    return AddFixedMesh(material, triangleCount, vertexCount, positions, normals, uvs, colours,
                        indices);
}

NBXError S3DOpenGLDirectlyRenderer::AddTriangleStrip(S3DMaterial* material, u32 flags,
                                                     u32 triangleCount, const float* positions,
                                                     const float* normals, const float* uvs,
                                                     const S3DColor* colours) {
    // A strip of n triangles has n + 2 vertices, so 10 triangles need 12. The limit keeps that sum
    // within a signed 32-bit integer; 0x7FFFFFFD is the largest count accepted.
    if (!material || !positions || triangleCount > 0x7FFFFFFFu - 2)
        return 3;
    if (currentProgram)
        return AddProgramMesh(material, flags, triangleCount, triangleCount + 2, positions, normals,
                              uvs, colours, nullptr);
    return AddFixedMesh(material, triangleCount, triangleCount + 2, positions, normals, uvs,
                        colours, nullptr);
}

NBXError S3DOpenGLDirectlyRenderer::AddVertexBuffer(S3DMaterial*, u32,
                                                    S3DVertexBufferInterface* source, u32 first,
                                                    i32 end) {
    if (!source)
        return 3;
    // A buffer of another kind replays itself into this renderer. One of this kind is drawn whole
    // by the current program, or replayed by the base class when there is none. The material and
    // flags arguments are not used.
    auto* buffer = dynamic_cast<ZGLOpenGLVertexBuffer*>(source);
    if (!buffer)
        return source->RenderBufferTo(this, 0, 0, first, end);
    // Mesh by mesh through the client arrays (the buffer's own replay would
    // hand the whole buffer back here).
    if (!currentProgram)
        return buffer->S3DRenderBuffer::RenderBufferTo(this, 0, 0, first, end);
    double m[16];
    GetModelView(m);
    S3DColor colour;
    GetCurrentColor(&colour);
    const u32 t = static_cast<u32>(std::clamp(CurrentTransparency(), 0, 256));
    drawn = 1;
    return currentProgram->DrawVertexBuffer(m, &colour, t, buffer, first, end);
}

}  // namespace ZerovaGL
