// The software polygon device, its image descriptors, textures, span rows
// and light records: one set of records for every part of the rasteriser
// (the device itself, its 2-D drawing, the geometry stages, the span
// kernels and the ray tracer).
//
// The span kernels and the ray tracer name some of these things
// differently. Each thing is defined once, here, under one name; the other
// name is an alias or is written beside the field.
//
// Types:
//   E3DImageTransfer            = E3DImageDevice
//   E3DSurfaceAttribute         = E3DSurfaceMaterial
//   E3DSpanList                 = the edge table of E3DImageDevice
//   E3DDirectionalLight         = the derived directional light record
//   E3DPointLight               = the derived point light record
// Routines (defined under the first name, the second is a forwarder):
//   e3dCreateImageDevice        / e3dCreateImageTransfer
//   e3dSetRenderFlags           / e3dSetDeviceOptions
//   e3dTrianglePlane            / e3dPlaneFromPoints
//   e3dTextureFrame             / e3dTextureGradientsFromPoints
//   entries.ProjectPoints       / e3dProjectPoints
//   entries.LightVertices       / e3dComputeLighting (7 arguments, face normal unused)
//   e3dAttachDrawTargets        / e3dBindPolygonTextures
// 2-D table slots and the routines they hold:
//   Destroy                     e3dDestroyImageTransfer (stand-alone) or e3dReturnZero
//   AttachTarget                e3dAttachTransferTarget (stand-alone) or e3dReturnZero
//   GetTarget                   e3dGetTransferTarget
//   GetPaintFlags               e3dGetTransferDefaults
//   SetPaintFlags               e3dSetTransferDefaults
//   GetOrigin                   e3dGetTransferOrigin
//   SetOrigin                   e3dSetTransferOrigin (stand-alone) or e3dSetDeviceOrigin
//   ExecuteDrawImage            e3dReturnMinusOne until an image drawing is prepared
//   ExecutePaint, ExecutePaintSecondary
//                               e3dReturnOne until a fill is prepared
// Fields (this name / the span kernels' name):
//   left, top, right, bottom    clipLeft, clipTop, clipRight, clipBottom
//   edgeTable                   spanList
//   targetView.pixels, .pitch   targetBase, targetPitch
//   depthView.pixels, .pitch    depthBase, depthPitch (pitch 0: no depth buffer)
//   projection                  projCentre, projScale
//   renderFlags                 deviceOptions
//   materialMask                surfaceFlagsAnd
//   forcedMaterialBits          surfaceFlagsOr
//   ambientSum, ambientWeight   ambientBase, ambientScale
//   fogFactor                   fogScale
//   toneTables[0], [1]          passTable, keepTable
//   scratchDepth                scratchDepthRow
//   texture rows, widthMask, heightMask
//                               textureRows and the horizontal and vertical wrap masks
//   entries 31-35               texelStage (generator), writeStage (writer),
//                               edgeStage (third kernel), innerTexelStage, pixelLighting
//   entries.DrawPrepared        spanDriver
// Fields of the image transfer (this name / the transfer engine's name):
//   entries.ExecuteDrawImage    transferRoutine
//   entries.SampleSpan, ApplySpanColour, WriteSpan
//                               fetchStage, colourStage, composeStage
//   gradientTable               colourTable
//   stepUX, stepVX              sourceStepX (u, v)
//   stepUY, stepVY              sourceStepY (u, v)
//   colourParameter             modeColour
//   wrapMasks                   sourceClamp
//   sourceStep                  sourceStride
//   sourcePixels                sourcePixels twice: sourceBase
//   rowTable                    sourceRows
//   paintMode                   transferMode
//   opacity                     transferTransparency
//   zOrder                      transferDepth (its bit pattern, compared unsigned)
//   spanBuffer                  workLine
//   toneTables[2]               the colour stages' pass table
// 2-D routines (defined under the first name, the second is a forwarder):
//   e3dBlitCopy                 / e3dCopyIndexed8
//   e3dBlitKeyed8               / e3dCopyIndexedKeyed8
//   e3dBlitPalette8             / e3dExpandPalette
//   e3dBlitPaletteKeyed8        / e3dExpandPaletteKeyed
//   e3dBlitPaletteBlend8        / e3dExpandPaletteFade
//   e3dBlitPaletteKeyedBlend8   / e3dExpandPaletteKeyedFade
// 2-D slots and the routines behind them:
//   PrepareDrawImage            e3dPrepareTransfer
//   PrepareLine                 e3dDrawLine
//   PrepareFillRectangle        e3dFillRectangle
//   PrepareFillEllipse          e3dFillEllipse
//   PrepareFillPolygon          e3dFillPolygon
#pragma once

#include <atomic>
#include <cmath>
#include <cstddef>
#include <type_traits>

#include "base/heap/heap.h"
#include "base/types.h"
#include "graphics/math/math3d.h"
#include "pixel/image_buffer.h"

struct E3DImageDevice;
struct E3DPolygonDevice;
struct E3DDrawImageParameters;  // the 2-D image drawing's parameters
struct E3DRenderEntry;
// A mesh of the span kernels and the ray tracer is the geometry stages'
// render entry: shading flags = colourFlags, surface = material, triangle
// list = the face block, bounding sphere = centre and block3.mesh.radius,
// triangle packets in block 3, cluster spheres in block 4.
using E3DMeshRecord = E3DRenderEntry;

// Pixel positions and sizes of the device's 2-D calls.
struct E3DPoint {
    i32 x;
    i32 y;
};

struct E3DSize {
    i32 w;
    i32 h;
};

// The image description the device and the span kernels understand. `size`
// is a tag (kE3DDescriptorSize or, for a texture header, kE3DTextureSize),
// not the record's size in memory.
struct E3DImageDescriptor {
    u32 size;
    u32 format;  // pixel format word of the image buffers
    u32 reserved;
    u8* pixels;          // first pixel of the first line
    u32* palette;        // 32-bit entries, or null
    u32 paletteEntries;  // 1 << depth for palette formats up to 8 bits, else 0
    i32 width;
    i32 height;
    u32 depth;       // bits per pixel: 1, 4, 8, 16, 24 or 32
    i32 pitch;       // bytes from one line to the next; negative: bottom-up
    i32 imageBytes;  // height x pitch
    u32 colorClip;   // transparent colour (palette index) with formatFlagClipping
};

inline constexpr u32 kE3DDescriptorSize = 48;
inline constexpr u32 kE3DTextureSize = 76;

// An image drawing as the caller describes it (13 words).
struct E3DDrawImageParameters {
    u32 drawFlags;  // E3DDrawFlag bits, paint flags 0x10-0x80, colour and function fields
    i32 drawX;      // destination of the source's (0, 0): pixels, or 16.16 with 0x40
    i32 drawY;
    const E3DImageDescriptor* source;  // a texture when its size is kE3DTextureSize
    const ZGLRect* sourceClip;         // inclusive, or null: the whole source
    u32 gradientFrom;                  // B, G, R, A
    u32 gradientTo;
    u32 opacity;  // 0 opaque .. 256 and above: nothing is drawn
    float zOrder;
    const float* transform;  // {a, b, c, d}: source x steps (a, b), source y steps (c, d)
    u32 colourParameter;     // operand of the colour-application field
    u32 vertexCount;
    const float* vertices;  // (x, y) pairs limiting the drawing (flag 0x80)
};

// Low bits of an image drawing's flags and of a fill's mode.
enum E3DDrawFlag : u32 {
    kE3DDrawAlphaBlend = 0x1,
    kE3DDrawGradient = 0x2,
    kE3DDrawDepthTest = 0x4,
    kE3DDrawTransformed = 0x8,
    kE3DDrawSmoothStretch = 0x10,
    kE3DDrawUnsmoothStretch = 0x20,
    kE3DDrawFixedPosition = 0x40,
    kE3DDrawPolygonShaped = 0x80,
    kE3DFillTone = 0x100,
};

// A software texture: a descriptor extended by a row table, wrap masks, a
// reference count and an optional DIB section. The header sits in a 16-byte
// aligned block of the image heap; the 16 bytes in front of it hold the raw
// block's address and the reference count (E3DTextureHidden).
struct E3DTextureNotify;
using E3DTextureNotifyProc = void (*)(struct E3DTexture* texture, E3DTextureNotify* record);
struct E3DTextureNotify {
    u32 words[2];
    E3DTextureNotify* next;
    E3DTextureNotifyProc callback;
};

struct E3DTexture : E3DImageDescriptor {
    E3DTextureNotify* notifyList;  // release notifications
    u32 textureFlags;              // kE3DTextureDIB: the pixels live in a DIB section
    void* dc;                      // memory DC of the DIB section
    void* bitmap;                  // the DIB section
    u8** rows;                     // height addresses: the first pixel of each row
    u32 widthMask;                 // 2^k - 1, the largest 2^k not above (width + 1) | 1
    u32 heightMask;
};

inline constexpr u32 kE3DTextureDIB = 1;

struct E3DTextureHidden {
    void* rawBlock;               // what is given back to the image heap
    std::atomic<i32> references;  // 0: one owner
    u32 pad;
};
static_assert(sizeof(E3DTextureHidden) == 16, "the hidden words fill 16 bytes");

// One row of a span list: 48 bytes.
struct E3DSpan {
    i32 left;
    u32 leftFraction;  // 0 .. 0xFFFF
    i32 right;         // last pixel: integer part of (exact right end - 1/65536)
    u32 rightFraction;
    u32 leftColours[2];  // colour A (multiplier), colour B (additive) at the left end
    u32 rightColours[2];
    i16 leftNormal[4];  // 2.14 fixed point
    i16 rightNormal[4];
};
static_assert(sizeof(E3DSpan) == 48, "a span row is 48 bytes");

// The span list (the device's edge table): first and last row, then one
// E3DSpan per row, first row first. firstRow kE3DEmptySpanList: empty.
struct E3DSpanList {
    i32 firstRow;
    i32 lastRow;

    E3DSpan* Rows() { return reinterpret_cast<E3DSpan*>(this + 1); }
    const E3DSpan* Rows() const { return reinterpret_cast<const E3DSpan*>(this + 1); }
};
static_assert(sizeof(E3DSpanList) == 8, "the rows follow the two header words");

inline constexpr i32 kE3DEmptySpanList = static_cast<i32>(0x80000000u);

// Two neighbouring pixels of a span as the span kernels hand them on.
struct E3DFragmentPair {
    u32 factor[2];  // destination factor per pixel (B, G, R, A)
    u32 colour[2];  // source colour added to the scaled target
    float depth[2];
};
static_assert(sizeof(E3DFragmentPair) == 24, "a fragment pair is 24 bytes");

// Input of SetLightEntries.
struct E3DLightEntry {
    u32 type;      // low 4 bits: E3DLightType; bit 31: extra is a projected texture
    u8 colour[4];  // R, G, B
    // Directional: intensity; point and spot: range; fog: fog length; tint:
    // brightness (the amount of tint is the cosine to its axis, or the
    // depth, over the brightness: e3dTintAmount).
    float value;
    float start;        // fog: start distance
    float vector[3];    // directional: direction; point, spot and tint: position (view space)
    const void* extra;  // E3DProjectedTexture or null
    // Spot and tint: the axis the light points along (view space); spot:
    // the cosine of the cone and the width of its soft edge in cosine units.
    float axis[3];
    float angle;
    float gradation;
};

// The light kinds take the numbers of the render contexts' light entries.
enum E3DLightType : u32 {
    kE3DLightFog = 0,
    kE3DLightAmbient = 1,
    kE3DLightDirectional = 2,
    kE3DLightWeightedAmbient = 3,
    kE3DLightPoint = 4,
    kE3DLightSpot = 6,
    kE3DLightTint = 8,
};

inline constexpr u32 kE3DLightProjected = 0x80000000u;

// The projected-texture record a directional light may carry: nine vectors
// of four floats, then the texture and two words.
struct E3DProjectedTexture {
    float vectors[9][4];
    const void* texture;
    u32 words[2];
};

// The device's record of a directional light (128 bytes).
struct E3DDirectionalLight {
    i16 direction[3];     // direction scaled to length 256, rounded
    i16 colour[3];        // R, G, B: colour x intensity, 0 .. 0x7FFF
    float directionF[4];  // direction scaled to length 256, fourth 0
    // The projected texture (a shadow map of float depths): origin O, axis A
    // (normalised), image-plane origin C and image axis U; its two words are
    // the biases b0 and b1 (float bits).
    float projector[4][4];
    const void* projectorTexture;
    u32 projectorWords[2];
    float projectorDistance;  // normalised second vector . (third - first)
    float projectorV[3];      // the fifth vector: the shadow image's second axis
};
static_assert(sizeof(E3DDirectionalLight) == 128, "a directional light record is 128 bytes");

// The device's record of a point light (24 bytes).
struct E3DPointLight {
    float position[3];
    float range;    // the span kernels' intensity
    u16 colour[3];  // R, G, B
    u16 pad;
};
static_assert(sizeof(E3DPointLight) == 24, "a point light record is 24 bytes");

// The device's record of a spot light: a point light whose light reaches
// only the cone around its axis.
struct E3DSpotLight {
    E3DPointLight point;
    float axis[3];    // unit length (kept as given when of length 0)
    float angle;      // cosine of the cone
    float gradation;  // width of the soft edge in cosine units
    u32 pad;
};
static_assert(sizeof(E3DSpotLight) == 48, "a spot light record is 48 bytes");

// The share of a spot light that reaches along the unit direction `toward`
// (from the light to the lit point): 0 on or outside the cone, rising over
// the soft edge, 1 inside it.
inline float e3dSpotShare(const E3DSpotLight& light, const float* toward) {
    const float cosine =
        light.axis[0] * toward[0] + light.axis[1] * toward[1] + light.axis[2] * toward[2];
    if (!(cosine > light.angle))
        return 0.0f;
    const float inside = cosine - light.angle;
    return light.gradation >= inside ? inside / light.gradation : 1.0f;
}

// The device's record of a tint light: it blends the lit colours toward
// its colour, the more the farther along its axis a point lies.
struct E3DTintLight {
    float position[3];
    float axis[3];  // unit length (kept as given when of length 0)
    float factor;   // 1 / brightness
    u16 colour[3];  // R, G, B
    u16 pad;
    u32 pad2;
};
static_assert(sizeof(E3DTintLight) == 40, "a tint light record is 40 bytes");

// How far toward its colour a tint light moves the colours of a point at
// `position` (view space): 0 for none, 1 or more for all the way. Points
// behind the light's plane are untouched; a light whose position lies
// behind the eye's plane along its axis tints by the point's depth.
inline float e3dTintAmount(const E3DTintLight& light, const float* position) {
    float t[3] = {position[0] - light.position[0], position[1] - light.position[1],
                  position[2] - light.position[2]};
    const float length = std::sqrt(t[0] * t[0] + t[1] * t[1] + t[2] * t[2]);
    if (length > 0) {
        for (float& v : t)
            v /= length;
    }
    float a = light.axis[0] * t[0] + light.axis[1] * t[1] + light.axis[2] * t[2];
    if (!(a > 0))
        return 0.0f;
    if (light.position[0] * light.axis[0] + light.position[1] * light.axis[1] +
            light.position[2] * light.axis[2] <
        0)
        a = position[2];
    return light.factor * a;
}

// The device's material of one face side (the span kernels' and the ray
// tracer's E3DSurfaceAttribute). One record with the fields both name; the
// names of the span kernels are written beside the words they share.
struct E3DSurfaceMaterial {
    u32 flags;
    u32 reserved;
    u32 defaultMultiplier;  // BGRA
    u32 defaultAdditive;
    const struct E3DTexture* mainTexture;    // near; the span kernels' `texture`
    const struct E3DTexture* secondTexture;  // near
    float lodDistance;
    i32 lodShift;
    const struct E3DTexture* mainTextureFar;
    const struct E3DTexture* secondTextureFar;
    u32 blendWord1;
    u32 blendWord2;  // 256 x the second texture's factor; `deepness`
    i32 ambient;
    i32 diffusion;     // 256 = 1.0
    i32 specular;      // 256 = 1.0
    u32 specularSize;  // 0 .. 256
    i32 transparency;  // 0 .. 256
    i32 angularTransparency;
    u32 darkMultiplier;  // `shade pair` factor
    u32 darkAdditive;    // `shade pair` colour
    u32 extraWord;
    u32 reserved2;
    // Read by the ray tracer and the per-pixel lighting only.
    i32 reflection;
    float refractionIndex;
    u32 lightingParameters[2];
};
using E3DSurfaceAttribute = E3DSurfaceMaterial;

// A primitive as its caller builds it (the device's polygon record), read
// only. Its kind-specific data follows the header in the same block:
//   mesh (kind bit 0x10): E3DPrimitiveMesh, then `count` inline 8-byte vertex
//     records, then the face block {u32 size in bytes including this word,
//     u32 face count, faces: u32 n followed by n u32 vertex indices};
//   polygon (any other kind but a sprite and a plane): `count` E3DPrimitiveVertex.
// Kind bits of meshes and polygons: 1 normals given, 2 texture coordinates
// given, 4 colour pairs given.
struct E3DPrimitive {
    u32 kind;
    const E3DSurfaceMaterial* material;
    u32 count;  // vertices
    u32 reserved;
};
inline constexpr u32 kE3DPrimitiveMesh = 0x10;
inline constexpr u32 kE3DPrimitiveNormals = 0x1;

struct E3DPrimitiveMesh {
    const float* positions;  // count x 4 floats
    const float* normals;    // count x 4 floats, or null
};

// A sprite (kind exactly kE3DPrimitiveSprite).
struct E3DPrimitiveSprite {
    const float* position;  // x, y, z
    const float* size;      // width, height in view units
    float anchor[2];        // fractions of the size
    i32 opacity;            // 0 opaque
    float angle;            // radians
    const void* image;      // null: the material's main texture
};
inline constexpr u32 kE3DPrimitiveSprite = 0x100;

// An infinite plane (kind exactly kE3DPrimitivePlane) through origin with
// the two axes, and its fog.
struct E3DPrimitivePlane {
    const float* origin;  // x, y, z
    const float* axisA;
    const float* axisB;
    float fogDensity;
    u32 fogColour;  // B, G, R, A
};
inline constexpr u32 kE3DPrimitivePlane = 0xA;
inline constexpr u32 kE3DPrimitiveTextured = 0x2;
inline constexpr u32 kE3DPrimitiveColours = 0x4;

struct E3DPrimitiveVertex {
    const float* position;  // x, y, z
    const float* normal;    // x, y, z
    u32 extra[2];           // texture coordinates or a colour pair
};

inline const E3DPrimitiveMesh* e3dPrimitiveMesh(const E3DPrimitive* primitive) {
    return reinterpret_cast<const E3DPrimitiveMesh*>(primitive + 1);
}
inline const E3DPrimitiveVertex* e3dPrimitiveVertices(const E3DPrimitive* primitive) {
    return reinterpret_cast<const E3DPrimitiveVertex*>(primitive + 1);
}
// The face block of a mesh: after the mesh pointers and the inline records.
inline const u32* e3dPrimitiveFaceBlock(const E3DPrimitive* primitive) {
    return reinterpret_cast<const u32*>(
        reinterpret_cast<const u8*>(e3dPrimitiveMesh(primitive) + 1) +
        std::size_t{primitive->count} * 8);
}

// A screen-ready primitive of the geometry stages, taken from a stack heap.
struct E3DRenderEntry {
    u32 kind;
    i32 opacity;  // 0 opaque .. 256 invisible
    const E3DSurfaceMaterial* material;
    u32 colourFlags;
    u32 reserved;
    union Block1 {
        float boxMin[4];  // mesh
        struct {
            const void* image;
            float rotation;
            float projectedX;
            float projectedY;
        } sprite;
        struct {
            const E3DTexture* mainTexture;
            const E3DTexture* secondTexture;
            u32 blend[2];
        } polygon;
        const E3DTexture* planeTexture;
    } block1;
    union Block2 {
        float boxMax[4];  // mesh
        float sprite[4];  // projected width and height, anchor x and y
        float origin[4];  // textured polygon: texture origin O; plane: P
    } block2;
    union Block3 {
        struct {
            const void* faceBlock;
            const float* texCoords;
            float radius;
            void* trianglePackets;
        } mesh;
        float vector[4];  // textured polygon: Gu; plane: A
    } block3;
    union Block4 {
        void* groupSpheres;  // mesh
        float vector[4];     // textured polygon: Gv; plane: B
    } block4;
    u32 fog[2];
    float plane[4];
    float centre[4];
    u32 count;
    float* positions;
    float* normals;
    u32 outputCount;
    float* projectedPoints;
    u32* colourPairs;
};

// A single polygon for DrawPolygonImmediate.
struct E3DPolygonDescription {
    u32 flags;    // 0x700 material flags; 0x10 texture space; 0x20 z = projection scale;
                  // 0x40 coordinates relative to the projection centre; 0x4 depth buffer
    i32 opacity;  // 0 opaque .. 256 invisible
    u32 colourPair[2];
    const E3DTexture* texture;  // null: untextured
    const E3DTexture* secondTexture;
    u32 blend[2];
    union {
        struct {                  // flag 0x10: texture points placed by an anchor
            float position[3];    // where the anchor lands
            float anchor[2];      // u, v
            u32 count;            // below 3: the texture's four corners
            const float* points;  // count (u, v) pairs
            const u32* colourPairs;
            const E3DMatrix* transform;
        } textureSpace;
        struct {
            u32 count;
            const float* vertices;   // x, y, z and a fourth float each
            const float* texCoords;  // (u, v) pairs or null
            const u32* colourPairs;
        } explicitVertices;
    };
};
inline constexpr u32 kE3DPolygonTextureSpace = 0x10;
inline constexpr u32 kE3DPolygonAtProjectionScale = 0x20;
inline constexpr u32 kE3DPolygonCentred = 0x40;
inline constexpr u32 kE3DPolygonDepthBuffer = 0x4;

// The six words given with a view (SetView). The first carries the
// environment image of materials with flag 0x4000 (a 32-bit texture, or
// null); the other words are kept for the device's users.
struct E3DViewExtra {
    const E3DTexture* environment;
    u32 words[5];
};

// Projection: centre (device pixels) and scale.
struct E3DProjection {
    float centreX;
    float centreY;
    float scale;
};

// What GetTarget writes.
struct E3DTargetRecord {
    const E3DImageDescriptor* target;
    i32 left;
    i32 top;
    i32 right;
    i32 bottom;
    const E3DImageDescriptor* depthTarget;
};

// The 2-D entry table, 21 slots.
struct E3DImageDeviceEntries {
    i32 (*Destroy)(E3DImageDevice* device);
    i32 (*AttachTarget)(E3DImageDevice* device, const E3DImageDescriptor* target,
                        const ZGLRect* clip, const E3DImageDescriptor* depthTarget);
    i32 (*GetTarget)(E3DImageDevice* device, E3DTargetRecord* out);
    u32 (*GetPaintFlags)(E3DImageDevice* device);
    u32 (*SetPaintFlags)(E3DImageDevice* device, u32 flags);
    i32 (*GetOrigin)(E3DImageDevice* device, E3DPoint* out);
    i32 (*SetOrigin)(E3DImageDevice* device, const E3DPoint* origin);
    void* unused8;
    i32 (*PrepareDrawImage)(E3DImageDevice* device, const E3DDrawImageParameters* parameters);
    i32 (*ExecuteDrawImage)(E3DImageDevice* device);
    void* unused11;
    i32 (*PrepareLine)(E3DImageDevice* device, i32 x0, i32 y0, i32 x1, i32 y1, u32 colour,
                       u32 opacity, u32 mode);
    i32 (*PrepareFillRectangle)(E3DImageDevice* device, const ZGLRect* rectangle, u32 colour,
                                u32 opacity, u32 mode);
    i32 (*PrepareFillEllipse)(E3DImageDevice* device, const E3DPoint* centre, const E3DPoint* radii,
                              u32 colour, u32 opacity, u32 mode);
    i32 (*PrepareFillPolygon)(E3DImageDevice* device, const E3DPoint* points, u32 count, u32 colour,
                              u32 opacity, u32 mode);
    i32 (*ExecutePaint)(E3DImageDevice* device);
    i32 (*ExecutePaintSecondary)(E3DImageDevice* device);
    void (*SampleSpan)(E3DImageDevice* device, u32 count, const u8* sourceRow, u8* targetRow,
                       u8* depthRow);
    void (*ApplySpanColour)(E3DImageDevice* device, u32 count);
    void (*WriteSpan)(E3DImageDevice* device, u32 count, const u8* span, u8* targetRow,
                      u8* depthRow);
    void (*PaintSpan)(i32 left, i32 right, E3DImageDevice* device, i32 line);
};
static_assert(sizeof(E3DImageDeviceEntries) == 21 * sizeof(void*), "21 slots");

// The 2-D part of the device (the span kernels' E3DImageTransfer). Alone it
// is a zero-filled block of its own heap; inside a polygon device it is
// embedded, and the few 2-D routines that need the device recover it with
// e3dDeviceOfImageDevice.
struct alignas(16) E3DImageDevice {
    E3DImageDeviceEntries entries;
    u32 paintFlags;  // only 0x10 and 0x20 are kept
    // Working area of the 2-D executors.
    u32 gradientTable[256];
    u8 toneTables[3][256];  // [0] passTable, [1] keepTable
    alignas(16) u8 workArea[256];
    i32 originX;
    i32 originY;
    // Values of the prepared image drawing.
    i32 sourceStartU;
    i32 sourceStartV;
    i32 sourceU;
    i32 sourceV;
    i32 sourceRowUV[2];  // source position at x = 0 of the span driver's row
    i32 stepUX;
    i32 stepVX;
    i32 stepUY;
    i32 stepVY;
    u32 colourParameter;
    u32 drawWord;
    u16 wrapMasks[4];
    u32 sourceStep[2];
    const u8* sourcePixels[2];
    NBXHeap heap;  // a polygon device's heap when embedded
    void* savedFrame;
    const E3DImageDescriptor* target;
    i32 left;  // clip rectangle, inclusive, inside the target
    i32 top;
    i32 right;
    i32 bottom;
    const E3DImageDescriptor* depthTarget;
    E3DSpanList* edgeTable;  // height x 48 + 56 bytes
    u8** rowTable;
    void* rowTableBlock;
    u32 paintMode;
    E3DImageDescriptor targetView;
    E3DImageDescriptor depthView;
    E3DImageDescriptor sourceView;
    u32 opacity;  // 0 .. 256
    float zOrder;
    u32 paintColour;
    u32 operationWords[15];
    u8* spanBuffer;  // width x 4 bytes from a 16-byte boundary
    void* spanBufferBlock;
    // Row bookkeeping of the transfer drivers (a stand-alone transfer has
    // no span state of its own).
    i32 rowsLeft;
    u8* targetRow;
    u8* depthRow;
    const u8* sourceRow;
    const E3DSpan* currentSpan;
};

// A span kernel: called with the device alone, it reads the span state.
using E3DSpanKernel = i32 (*)(E3DPolygonDevice* device);
// The lighting call of the per-pixel lighting wrappers: replaces each of
// `count` colour pairs by its lit pair (e3dComputeLighting's arguments).
using E3DPixelLighting = i32 (*)(E3DPolygonDevice* device, const E3DSurfaceMaterial* material,
                                 const float* normals, const float* positions, u32* colourPairs,
                                 u32 count, const float* faceNormal);

struct E3DRayTracingParameter {
    u32 flags;
    float maxDistance;
    float secondaryDistance;
    u32 depth;
    u32 extraHits;
};

// An array the SSE ray-tracing entries build.
struct E3DRayArray {
    u32 header;
    u32 byteLength;
    u32* elements;
    void* block;
    u32 count;
};

// The 3-D entry table, 36 slots; the two-form entries get their x87 or SSE
// routine at creation and at every AttachTarget.
struct E3DPolygonDeviceEntries {
    i32 (*Destroy)(E3DPolygonDevice* device);
    i32 (*AttachTarget)(E3DPolygonDevice* device, const E3DImageDescriptor* target,
                        const ZGLRect* clip, const E3DImageDescriptor* depthTarget,
                        const E3DProjection* projection);
    i32 (*CopyState)(E3DPolygonDevice* device, const E3DPolygonDevice* source, const ZGLRect* clip);
    const E3DProjection* (*GetProjection)(E3DPolygonDevice* device);
    E3DImageDevice* (*GetImageDevice)(E3DPolygonDevice* device);
    u32 (*GetRenderFlags)(E3DPolygonDevice* device);
    void (*SetRenderFlags)(E3DPolygonDevice* device, u32 flags);
    i32 (*SetModelTransform)(E3DPolygonDevice* device, const E3DMatrix* matrix,
                             const float* translation, const float* scale);
    i32 (*TransformPoints)(E3DPolygonDevice* device, float* dst, const float* src, u32 count);
    i32 (*SetZClipRange)(E3DPolygonDevice* device, float zNear, float zFar);
    i32 (*SetView)(E3DPolygonDevice* device, const E3DMatrix* matrix, const E3DViewExtra* extra);
    i32 (*SetLightEntries)(E3DPolygonDevice* device, const void* ignored, u32 count,
                           const E3DLightEntry* entries);
    E3DRenderEntry* (*PreparePrimitive)(E3DPolygonDevice* device, NBXStackHeap stackHeap,
                                        const E3DPrimitive* primitive);
    E3DRenderEntry* (*ProjectEntry)(E3DPolygonDevice* device, NBXStackHeap stackHeap,
                                    E3DRenderEntry* entry);
    i32 (*ModulateEntry)(E3DPolygonDevice* device, E3DRenderEntry* entry, const u32* colourPair,
                         i32 opacity);
    i32 (*GetEntriesBounds)(E3DPolygonDevice* device, ZGLRect* rect, E3DRenderEntry** entries,
                            u32 count);
    i32 (*LightVertices)(E3DPolygonDevice* device, const E3DSurfaceMaterial* material,
                         const float* normals, const float* positions, u32* colourPairs, u32 count);
    i32 (*ProjectPoints)(E3DPolygonDevice* device, float* points, const float* sources, u32 count);
    i32 (*SortEntries)(E3DPolygonDevice* device, E3DRenderEntry** entries, u32 count, u32 flags);
    i32 (*PrepareDraw)(E3DPolygonDevice* device, E3DRenderEntry* entry);
    i32 (*DrawPolygonImmediate)(E3DPolygonDevice* device, const void* description);
    i32 (*DrawPrepared)(E3DPolygonDevice* device);
    i32 (*SetRayTracingParameter)(E3DPolygonDevice* device,
                                  const E3DRayTracingParameter* parameters);
    i32 (*RenderRayTraced)(E3DPolygonDevice* device, NBXStackHeap stackHeap, E3DRenderEntry** listA,
                           u32 countA, E3DRenderEntry** listB, u32 countB, E3DRenderEntry** listC,
                           u32 countC);
    E3DRenderEntry* (*PreparePrimitiveEx)(E3DPolygonDevice* device, NBXStackHeap stackHeap,
                                          const E3DPrimitive* primitive, u32* outFlags);
    i32 (*BeginBands)(E3DPolygonDevice* device, const ZGLRect* rectangle);
    i32 (*CastPrimaryRays)(E3DPolygonDevice* device, E3DPolygonDevice* coordinator);
    i32 (*CancelRayTracing)(E3DPolygonDevice* device);
    i32 (*GetRayTracedPixelCount)(E3DPolygonDevice* device, u32* out);
    i32 (*NextRayBand)(E3DPolygonDevice* device, ZGLRect* out, i32 mostRows, i32 reserve);
    E3DSpanKernel texelStage;       // span generator
    E3DSpanKernel writeStage;       // span writer
    E3DSpanKernel edgeStage;        // third kernel (render flag 1)
    E3DSpanKernel innerTexelStage;  // generator under a per-pixel lighting wrapper
    E3DPixelLighting pixelLighting;
    E3DSpanKernel spareKernel;
};
static_assert(sizeof(E3DPolygonDeviceEntries) == 36 * sizeof(void*), "36 slots");

// The polygon device: one zero-filled, 16-byte aligned block of its own heap.
struct alignas(16) E3DPolygonDevice {
    E3DPolygonDeviceEntries entries;
    E3DImageDevice imageDevice;
    // x87 entries: three rows of four floats, then the translation;
    // SSE entries: the three columns, then the translation (fourth lanes 0).
    alignas(16) float modelTransform[16];
    E3DProjection projection;        // working copy: includes the origin
    E3DProjection callerProjection;  // as given; GetProjection
    u32 renderFlags;
    u32 materialMask;  // 16 significant bits
    u32 forcedMaterialBits;
    float zNear;  // the span drivers' nearZ
    float zFar;
    alignas(16) float inverseView[12];  // three rows of four, fourth 0
    E3DViewExtra viewExtra;
    // Lighting. Channels R, G, B, then a pad.
    u16 ambientSum[4];
    u16 ambientWeight[4];
    u32 directionalCount;
    E3DDirectionalLight* directionalLights;
    void* directionalBlock;  // null in a CopyState copy: the source owns the array
    u32 pointCount;
    E3DPointLight* pointLights;
    void* pointBlock;
    u32 spotCount;
    E3DSpotLight* spotLights;
    void* spotBlock;
    u32 tintCount;
    E3DTintLight* tintLights;
    void* tintBlock;
    u16 fogColour[4];
    float fogFactor;  // 256 / fog length
    float fogStart;
    // Ray tracing.
    u32 rayFlags;
    float rayMaxDistance;
    float raySecondaryDistance;
    u32 rayDepth;
    u32 rayExtraHits;
    float rayInverseDistance;
    E3DRayArray rayArrays[2];
    u32 rayWords[2];
    const void* shadowSetPackets;
    u32 shadowSetCount;
    const void* shadowSetList;
    u32 shadowSetListCount;
    const void* sceneSetPackets;
    u32 sceneSetCount;
    const void* sceneSetList;
    u32 sceneSetListCount;
    const void* backgroundSetPackets;
    u32 backgroundSetCount;
    // Ray-traced rendering: the row area that BeginBands sets (rows claimed
    // through rowWords), the claim cursor, the cancel flag (atomic access)
    // and the pixels the last CastPrimaryRays wrote.
    ZGLRect rayArea;
    u32 rayAreaSet;
    u32 rayCursor;
    u32 rayCancel;
    u32 rayPixelCount;
    // Per-target work arrays, each an aligned start and its raw block.
    u8* scratchDepth;  // width x 4 + 64 bytes
    void* scratchDepthBlock;
    E3DFragmentPair* fragmentBuffer;  // (width + 16) x 12 bytes
    void* fragmentBlock;
    float* pixelNormals;    // (width + 16) x 16 bytes ...
    float* pixelPositions;  // ... x 16 ...
    u32* pixelColours;      // ... x 8 ...
    u32* pixelTexels;       // ... x 4, one block
    void* pixelBlock;
    u32* rowWords;  // (height + 16) x 4 bytes
    void* rowBlock;
    u32 workCounter;
    // Geometry stages.
    NBXStackHeap stackHeap;
    u32* sortKeys;
    u32 sortKeyCapacity;
    void* faceSortBuffer;
    u32 faceSortCapacity;
    E3DSurfaceMaterial temporaryMaterial;
    u32 drawMode;    // the span drivers' spanDriverCode
    float lodScale;  // the span drivers' uvLevelScale
    // Span state: written by the span drivers per row and span, read by the
    // span kernels.
    i32 rowsLeft;
    E3DSpan* currentSpan;
    u8* targetRow;
    u8* depthRow;
    i32 lineY;
    float uvLine[2];
    float qLine;
    double uvLineD[2];
    double qLineD;
    float uvFirstLine[2];
    float qFirstLine;
    double uvFirstLineD[2];
    double qFirstLineD;
    float uvStepX[2];
    float qStepX;
    float uvStepY[2];
    float qStepY;
    double uvStepXD[2];
    double qStepXD;
    double uvStepYD[2];
    double qStepYD;
    float depthScale;
    float texelScale;
    double depthScaleD;
    double texelScaleD;
    i32 spanLeft;
    u32 spanLeftFrac;
    i32 spanRight;
    u32 spanRightFrac;
    i32 spanLeftEven;
    i32 spanEndEven;
    alignas(8) i16 colorAStart[4];
    i16 colorBStart[4];
    i16 colorAStep[4];
    i16 colorBStep[4];
    i16 normalLeft[4];
    i16 normalRight[4];
    E3DImageDescriptor textureImage;
    E3DImageDescriptor secondImage;  // first word 0: no second texture
    u8** textureRows;
    u32 textureWidth;
    u32 textureHeight;
    u16 wrapMask[4];
    u16 clampBias[4];
    i16 texelStride[4];
    const u8* textureBase[2];
    u16 secondWrapMask[4];
    i16 secondStride[4];
    const u8* secondBase[2];
    u8 alphaMaskScratch[8];
    u8** secondTextureRows;
    i32 secondWeight;
    u32 textureFormat;
    i32 transparency;
    u32 polygonFlags;
    float polygonFogDensity;
    u16 polygonFogColour[4];
    const E3DSurfaceMaterial* material;
    E3DMeshRecord* currentMesh;  // the mesh entry being drawn (the geometry stages' current mesh)
    u32 currentTriangle;         // its face being drawn, counted from 0
    alignas(16) float faceNormal[4];
    // The clip rows of the whole frame: a band copy scans each polygon as
    // the whole frame's draw does and keeps its own rows, and the per-row
    // set-up steps from the frame's first row of the polygon
    // (spanFrameFirstRow), so bands give the whole draw's bytes. The record
    // holds only while the span list still starts at spanListFirstRow.
    i32 frameTop;
    i32 frameBottom;
    i32 spanFrameFirstRow;  // kE3DEmptySpanList: none recorded
    i32 spanListFirstRow;
    void* shadeParams;
    u32 compareScratch[2];
    u32 texelCoords[2];
    // Every block the device owns comes from here.
    NBXHeap heap;
};

// The enclosing device of an embedded 2-D part.
inline E3DPolygonDevice* e3dDeviceOfImageDevice(E3DImageDevice* part) {
    return reinterpret_cast<E3DPolygonDevice*>(reinterpret_cast<u8*>(part) -
                                               offsetof(E3DPolygonDevice, imageDevice));
}

static_assert(std::is_standard_layout_v<E3DPolygonDevice>,
              "2-D entries reach the device by offsetof");
static_assert(offsetof(E3DPolygonDevice, imageDevice) % 16 == 0, "the 2-D part starts on 16 bytes");

// materialMask after creation: every bit but the ray-traced effects.
inline constexpr u32 kE3DMaterialMaskDefault = ~u32{0x70};
// Render flag of the double-precision span stages; kept only with SSE2.
inline constexpr u32 kE3DRenderFlagDouble = 0x100;

extern "C" {

// The process-wide heap of image data (zero-filled blocks, own lock).
NBXHeap e3dGetImageHeap();

// Creation. Null when no memory is left.
[[nodiscard]] E3DPolygonDevice* e3dCreatePolygonDevice();
[[nodiscard]] E3DImageDevice* e3dCreateImageDevice();
[[nodiscard]] E3DImageDevice* e3dCreateImageTransfer();

// Routines of the entry tables, under their own names.
[[nodiscard]] i32 e3dReturnZero(E3DImageDevice* device);
[[nodiscard]] i32 e3dReturnOne(E3DImageDevice* device);
[[nodiscard]] i32 e3dReturnMinusOne(E3DImageDevice* device);
[[nodiscard]] i32 e3dDestroyImageTransfer(E3DImageDevice* device);
[[nodiscard]] i32 e3dAttachTransferTarget(E3DImageDevice* device, const E3DImageDescriptor* target,
                                          const ZGLRect* clip,
                                          const E3DImageDescriptor* depthTarget);
[[nodiscard]] i32 e3dGetTransferTarget(E3DImageDevice* device, E3DTargetRecord* out);
[[nodiscard]] u32 e3dGetTransferDefaults(E3DImageDevice* device);
u32 e3dSetTransferDefaults(E3DImageDevice* device, u32 flags);
[[nodiscard]] i32 e3dGetTransferOrigin(E3DImageDevice* device, E3DPoint* out);
[[nodiscard]] i32 e3dSetTransferOrigin(E3DImageDevice* device, const E3DPoint* origin);
[[nodiscard]] i32 e3dSetDeviceOrigin(E3DImageDevice* device, const E3DPoint* origin);

// Builds a 256-entry tone table: type 0 brightness (level < 0 darkens,
// > 0 brightens toward 255), type 1 contrast, type 2 offset; level 0 gives
// the identity for every type but 1. Returns 1, leaving the table alone,
// for another type with a non-zero level.
i32 e3dMakeToneTable(u8* table, i32 level, u32 type);

// Scan-converts the polygon of `count` (x, y) float points into `spanList`
// (room for clipRect bottom - top + 1 rows), clipped to the inclusive
// rectangle, whose bounds must lie within -32768..32766. `colours` holds a
// colour pair per point, `normals` four floats per point; either may be
// null. Returns spanList, or null when no row is left (also for fewer than
// 3 points, a point that is not finite or a rectangle out of range). The
// processor-feature word chooses the SSE form (float, all colour bytes,
// normals) or the x87 form (extended precision, no normals).
[[nodiscard]] E3DSpanList* e3dScanConvertPolygon(E3DSpanList* spanList, const ZGLRect* clipRect,
                                                 u32 count, const float* points, const u32* colours,
                                                 const float* normals);
// As e3dScanConvertPolygon, but the polygon is clipped to and walked from the
// rows frameTop..frameBottom (the whole frame's clip rows) and only the rows
// of clipRect (a band of that frame) are written: a band so gets exactly the
// rows the whole frame's draw gives it. `frameFirstRow` (may be null)
// receives the first row the whole frame's draw would write.
[[nodiscard]] E3DSpanList* e3dScanConvertPolygonInFrame(E3DSpanList* spanList,
                                                        const ZGLRect* clipRect, i32 frameTop,
                                                        i32 frameBottom, u32 count,
                                                        const float* points, const u32* colours,
                                                        const float* normals, i32* frameFirstRow);
// Scan-converts into the device's span list within its clip rectangle as
// part of its frame (frameTop, frameBottom) and records the frame's first
// row for the per-row set-up.
[[nodiscard]] E3DSpanList* e3dScanConvertDevicePolygon(E3DPolygonDevice* device, u32 count,
                                                       const float* points, const u32* colours,
                                                       const float* normals);

void e3dSetRenderFlags(E3DPolygonDevice* device, u32 flags);
void e3dSetDeviceOptions(E3DPolygonDevice* device, u32 options);
[[nodiscard]] i32 e3dSetLightEntries(E3DPolygonDevice* device, const void* ignored, u32 count,
                                     const E3DLightEntry* entries);

// Software textures.
[[nodiscard]] E3DTexture* e3dCreateTexture(u32 format, i32 width, i32 height, u32 depth, u32 flags);
[[nodiscard]] E3DTexture* e3dCreateTextureFromImage(const E3DImageDescriptor* image,
                                                    const ZGLRect* clip, u32 flags);
[[nodiscard]] E3DTexture* e3dCopyToNewTexture(const E3DImageDescriptor* image, u32 flags);
[[nodiscard]] i32 e3dAddRefTexture(E3DTexture* texture);
[[nodiscard]] i32 e3dReleaseTexture(E3DTexture* texture);
[[nodiscard]] void* e3dGetTextureDC(const E3DTexture* texture);
[[nodiscard]] i32 e3dBlitTextureToDC(void* dc, const E3DTexture* texture, i32 x, i32 y,
                                     const E3DSize* size, const ZGLRect* source);
[[nodiscard]] i32 e3dFillTexture(E3DTexture* texture, u32 value);
[[nodiscard]] i32 e3dDescribeRect(E3DImageDescriptor* out, const E3DImageDescriptor* image,
                                  const Rect* rect);
[[nodiscard]] Rect* e3dClipBlitRect(Rect* out, const ZGLRect* destinationClip,
                                    const ZGLRect* source, const E3DPoint* destination,
                                    const E3DSize* sourceSize);
[[nodiscard]] i32 e3dGetRightHalf(const E3DImageDescriptor* image, E3DImageDescriptor* out);
void e3dFlipTexture(E3DImageDescriptor* image);
[[nodiscard]] u32 e3dGetPixel(const E3DImageDescriptor* image, i32 x, i32 y);
[[nodiscard]] i32 e3dSetPixel(const E3DImageDescriptor* image, i32 x, i32 y, u32 value);

}  // extern "C"

// The 2-D preparations behind the device's slots. Each returns 0 when the
// operation is prepared (possibly with nothing to draw).
[[nodiscard]] i32 e3dPrepareTransfer(E3DImageDevice* device,
                                     const E3DDrawImageParameters* parameters);
[[nodiscard]] i32 e3dDrawLine(E3DImageDevice* device, i32 x0, i32 y0, i32 x1, i32 y1, u32 colour,
                              u32 opacity, u32 mode);
[[nodiscard]] i32 e3dFillRectangle(E3DImageDevice* device, const ZGLRect* rectangle, u32 colour,
                                   u32 opacity, u32 mode);
[[nodiscard]] i32 e3dFillEllipse(E3DImageDevice* device, const E3DPoint* centre,
                                 const E3DPoint* radii, u32 colour, u32 opacity, u32 mode);
[[nodiscard]] i32 e3dFillPolygon(E3DImageDevice* device, const E3DPoint* points, u32 count,
                                 u32 colour, u32 opacity, u32 mode);

// Installs the fill executors and span kernel for the span list in the
// edge table, the colour (`colourParameter`), `opacity` and `paintMode`.
// Returns 0, or the failure of describing the target.
[[nodiscard]] i32 e3dPrepareFill(E3DImageDevice* device);

// Fill executors (ExecutePaint, ExecutePaintSecondary) and span kernels.
[[nodiscard]] i32 e3dExecuteNothing(E3DImageDevice* device);
i32 e3dFillSpans(E3DImageDevice* device);
i32 e3dFillSpansBlendMMX(E3DImageDevice* device);
i32 e3dFillOutline(E3DImageDevice* device);
void e3dPaintSpanSolid(i32 left, i32 right, E3DImageDevice* device, i32 line);
void e3dPaintSpanSolidSSE(i32 left, i32 right, E3DImageDevice* device, i32 line);
void e3dPaintSpanBlend(i32 left, i32 right, E3DImageDevice* device, i32 line);
void e3dPaintSpanTone(i32 left, i32 right, E3DImageDevice* device, i32 line);

// Blits of untransformed drawings from the source view onto the target view.
i32 e3dBlitCopy(E3DImageDevice* device);
i32 e3dBlitKeyed8(E3DImageDevice* device);
i32 e3dBlitPalette8(E3DImageDevice* device);
i32 e3dBlitPaletteBlend8(E3DImageDevice* device);
i32 e3dBlitPaletteKeyed8(E3DImageDevice* device);
i32 e3dBlitPaletteKeyedBlend8(E3DImageDevice* device);
inline i32 e3dCopyIndexed8(E3DImageDevice* device) {
    return e3dBlitCopy(device);
}
inline i32 e3dCopyIndexedKeyed8(E3DImageDevice* device) {
    return e3dBlitKeyed8(device);
}
inline i32 e3dExpandPalette(E3DImageDevice* device) {
    return e3dBlitPalette8(device);
}
inline i32 e3dExpandPaletteKeyed(E3DImageDevice* device) {
    return e3dBlitPaletteKeyed8(device);
}
inline i32 e3dExpandPaletteFade(E3DImageDevice* device) {
    return e3dBlitPaletteBlend8(device);
}
inline i32 e3dExpandPaletteKeyedFade(E3DImageDevice* device) {
    return e3dBlitPaletteKeyedBlend8(device);
}

// The plane (N, d) of three points (four floats each, fourth unused),
// normalised, with N.X + d = 0 on it. False when N.N < 1e-13.
bool e3dTrianglePlane(const float* pointA, const float* pointB, const float* pointC, float* plane);
// The texture frame O, Gu, Gv (four floats each) of a triangle with texture
// coordinates (u, v) at its points: O + u Gu + v Gv lies on its plane at
// (u, v). The processor-feature word chooses the form of a degenerate edge.
void e3dTextureFrame(float* frame, const float* pointA, const float* pointB, const float* pointC,
                     const float* texA, const float* texB, const float* texC);
inline bool e3dPlaneFromPoints(const float* p0, const float* p1, const float* p2, float* plane) {
    return e3dTrianglePlane(p0, p1, p2, plane);
}
inline void e3dTextureGradientsFromPoints(float* frame, const float* p0, const float* p1,
                                          const float* p2, const float* t0, const float* t1,
                                          const float* t2) {
    e3dTextureFrame(frame, p0, p1, p2, t0, t1, t2);
}
inline i32 e3dProjectPoints(E3DPolygonDevice* device, float* points, const float* sources,
                            u32 count) {
    return device->entries.ProjectPoints(device, points, sources, count);
}
// The face normal is not used.
inline i32 e3dComputeLighting(E3DPolygonDevice* device, const E3DSurfaceMaterial* material,
                              const float* normals, const float* positions, u32* colourPairs,
                              u32 count, const float* /*faceNormal*/) {
    return device->entries.LightVertices(device, material, normals, positions, colourPairs, count);
}

// Drawing set-up: the target, depth buffer (the scratch row with pitch 0
// when there is none or the material has flag 0x20000) and 32-bit
// textures, with the material's blend words. Returns 0, or 3 when a
// texture is not a 32-bit software texture. (Also named
// e3dBindPolygonTextures.)
[[nodiscard]] i32 e3dAttachDrawTargets(E3DPolygonDevice* device, const E3DSurfaceMaterial* material,
                                       const E3DTexture* mainTexture,
                                       const E3DTexture* secondTexture);
inline i32 e3dBindPolygonTextures(E3DPolygonDevice* device, const E3DSurfaceMaterial* material,
                                  const E3DTexture* mainTexture, const E3DTexture* secondTexture) {
    return e3dAttachDrawTargets(device, material, mainTexture, secondTexture);
}
// U, V and w of the span list's rows for the texture frame O, Gu, Gv: at
// column 0 of the first row and per column and row (u = U / (w k) with k
// in `texelScale` as 1 / k, depth = `depthScale` / w). Returns 0, or 6 when
// the frame gives no finite mapping.
[[nodiscard]] i32 e3dSetUpTextureMapping(E3DPolygonDevice* device, const float* origin,
                                         const float* gu, const float* gv);
// w of the plane (N, d) in the same way; depth = `depthScale` / w.
void e3dSetUpDepthPlane(E3DPolygonDevice* device, const float* normal, float distance);

// Row drawers (DrawPrepared): walk the span list, load each row's span
// parameters and call texelStage, writeStage and (depth-writing drawer)
// edgeStage. The depth-writing drawer clears the scratch depth row when
// there is no depth buffer; the depth-testing one hands the kernels a copy
// of the depth row; the fogged one fogs the span buffer between the two.
i32 e3dDrawSpansX87(E3DPolygonDevice* device);
i32 e3dDrawSpansSimpleX87(E3DPolygonDevice* device);
i32 e3dDrawSpansDepthReadOnlyX87(E3DPolygonDevice* device);
i32 e3dDrawFoggedSpansX87(E3DPolygonDevice* device);
i32 e3dDrawMeshPolygonsX87(E3DPolygonDevice* device);
i32 e3dDrawNoSpans(E3DPolygonDevice* device);
// The polygon-state entries (PrepareDraw) of the SSE and the x87 stage
// set: prepare a polygon, plane, mesh or sprite entry for DrawPrepared.
// Return 0 (also when nothing is to be drawn), 1 for no entry, 3 for a
// sprite without an image, or for a sprite the 2-D PrepareDrawImage's
// result.
i32 e3dSetPolygonState(E3DPolygonDevice* device, E3DRenderEntry* entry);
i32 e3dSetPolygonStateX87(E3DPolygonDevice* device, E3DRenderEntry* entry);

// Converts the pixels of source into destination (same width and height).
// The third argument is reserved; callers pass 0.
[[nodiscard]] i32 e3dConvertImageFormat(const E3DImageDescriptor* destination,
                                        const E3DImageDescriptor* source, u32 reserved = 0);

// The plain copy kernel of an image transfer: the source view copied into
// the target view, converting between 24- and 32-bit pixels. Returns 0.
i32 e3dCopyImage(E3DImageDevice* device);

// Copies the source image into the destination (24 or 32 bits each, equal
// sizes): whole rows for equal depths, else B, G and R (a 32-bit
// destination keeps its alpha); a source without pixels clears the
// destination. Returns 0, or 1 on a size or depth mismatch.
[[nodiscard]] i32 e3dCopyImage(const E3DImageDescriptor* destination,
                               const E3DImageDescriptor* source);
