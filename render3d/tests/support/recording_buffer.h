// A render buffer double that writes every call it gets as one line of
// text (name and the arguments that tell calls apart), so that tests can
// compare a replay with the sequence they expect.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "render3d/render_buffer_interface.h"

namespace ZerovaGL::testing {

// The three mesh calls answer with `answer`, so a test can make them fail; the other logged calls
// answer 0. GetMatrixTransformation and AddOwnedObject leave no line in the log.
class RecordingBuffer : public S3DRenderBufferInterface {
public:
    std::vector<std::string> calls;
    // The arrays of the last mesh call.
    const float* positions = nullptr;
    const float* normals = nullptr;
    const float* uvs = nullptr;
    const S3DColor* colours = nullptr;
    // Null after a strip, which has no indices.
    const u32* indices = nullptr;
    NBXError answer = 0;  // what the mesh calls answer

    // Only the offset and the transparency are written, for example "Add 1 2.5 0 64". The offset
    // must not be null; the matrix and colour are ignored.
    NBXError AddMatrixTransformation(const S3DMatrix*, const S3DVector* t, const S3DColor*,
                                     u32 transparency) override {
        return Note("Add", t->x, t->y, t->z, transparency);
    }
    NBXError SetMatrixTransformation(const S3DMatrix* m, const S3DVector* t, const S3DColor* c,
                                     u32 transparency) override {
        // Note has to run first, since the next line extends the entry it appended. A null colour
        // is written as mul=0, just like a colour whose multiplier is 0.
        Note("Set", t->x, t->y, t->z, transparency);
        calls.back() += " m00=" + Number(m->m[0][0]) + " mul=" + Hex(c ? c->rgbMul : 0);
        return 0;
    }
    // Reports a fixed identity and zero offset whatever was set before, and leaves the colour and
    // transparency outputs untouched.
    NBXError GetMatrixTransformation(S3DMatrix* m, S3DVector* t, S3DColor*, u32*) override {
        *m = S3DMatrix::Identity();
        *t = {0, 0, 0};
        return 0;
    }
    NBXError PushTransformation() override { return Note("Push"); }
    NBXError PopTransformation() override { return Note("Pop"); }
    NBXError ResetTransformation() override { return Note("Reset"); }
    // The name must end in a zero and is narrowed character by character, which keeps plain ASCII
    // readable.
    NBXError SetTaggedData(const char16_t* name, u32 type, const void* values, u32 count) override {
        std::string text = "Tag ";
        for (const char16_t* c = name; *c; ++c)
            text += static_cast<char>(*c);
        text += " type=" + std::to_string(type) + " count=" + std::to_string(count);
        // `values` is read only here, so it may be null when the count is 0. The first four bytes
        // are shown as an unsigned number; a float 1.0 would appear as 1065353216.
        if (count && type <= 1)
            text += " first=" + std::to_string(*static_cast<const u32*>(values));
        calls.push_back(text);
        return 0;
    }
    NBXError AddIndexedTriangleList(S3DMaterial* material, u32 flags, u32 triangles, u32 vertices,
                                    const float* p, const float* n, const float* uv,
                                    const S3DColor* c, const u32* i) override {
        Keep(p, n, uv, c, i);
        // A line looks like "List red flags=0 t=2 v=4 x0=10". The first x tells meshes apart, and
        // -999 stands for missing positions.
        calls.push_back("List " + Name(material) + " flags=" + Hex(flags) +
                        " t=" + std::to_string(triangles) + " v=" + std::to_string(vertices) +
                        " x0=" + Number(p ? p[0] : -999));
        return answer;
    }
    NBXError AddTriangleStrip(S3DMaterial* material, u32 flags, u32 triangles, const float* p,
                              const float* n, const float* uv, const S3DColor* c) override {
        Keep(p, n, uv, c, nullptr);
        calls.push_back("Strip " + Name(material) + " flags=" + Hex(flags) +
                        " t=" + std::to_string(triangles) + " x0=" + Number(p ? p[0] : -999));
        return answer;
    }
    // Does not go through Keep, so the array pointers still belong to the last list or strip.
    NBXError AddVertexBuffer(S3DMaterial* material, u32 flags, S3DVertexBufferInterface* source,
                             u32 first, i32 end) override {
        calls.push_back("Buffer " + Name(material) + " flags=" + Hex(flags) +
                        " source=" + (source == expectedSource ? "self" : "other") + " " +
                        std::to_string(first) + ".." + std::to_string(end));
        return answer;
    }
    NBXError Flush() override { return Note("Flush"); }
    // Ownership passes to this call and ends at once: the object is gone on return, and the caller
    // must not touch it again.
    void AddOwnedObject(NBXObject* object) override { delete object; }

    // Materials by the names tests give them; AddVertexBuffer's source is
    // written "self" when it is this one.
    std::vector<std::pair<const S3DMaterial*, std::string>> materialNames;
    // While this is null, a null source is also written as "self".
    const S3DVertexBufferInterface* expectedSource = nullptr;

private:
    // Appends the name and then each value after a space. Values pass through double, which holds
    // any u32 exactly.
    template <class... T>
    NBXError Note(const char* name, T... values) {
        std::string text = name;
        ((text += " " + Number(static_cast<double>(values))), ...);
        calls.push_back(text);
        return 0;
    }
    // Stores the pointers without copying the arrays, so a test may read through them only while
    // the caller's data lives.
    void Keep(const float* p, const float* n, const float* uv, const S3DColor* c, const u32* i) {
        positions = p;
        normals = n;
        uvs = uv;
        colours = c;
        indices = i;
    }
    // Compares addresses, and the first match wins. A material without an entry gives "?".
    std::string Name(const S3DMaterial* material) const {
        for (const auto& [m, name] : materialNames) {
            if (m == material)
                return name;
        }
        return "?";
    }
    // %g drops trailing zeros but keeps six significant digits, so 1234567 becomes "1.23457e+06"
    // and nearby large values can look alike.
    static std::string Number(double v) {
        char text[32];
        std::snprintf(text, sizeof text, "%g", v);
        return text;
    }
    static std::string Hex(u32 v) {
        char text[16];
        std::snprintf(text, sizeof text, "%X", v);
        return text;
    }
};

}  // namespace ZerovaGL::testing
