// An 8 x 8 colour target of the OpenGL tests, bound for drawing while it
// lives, and what was drawn into it.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "render3d/material.h"
#include "render3d/opengl/gl_api.h"
#include "render3d/opengl/gl_entry_points.h"

namespace ZerovaGL::gl_test {

constexpr int kSize = 8;

// An unlit material of colour pair {mul, add}. Untextured surfaces show
// the add colour over what mul keeps of the background: {0, 0xFFFFFF} is
// opaque white, the default {0xFFFFFF, 0} shows nothing at all.
struct Painted {
    S3DMaterial material;
    explicit Painted(u32 mul = 0, u32 add = 0xFFFFFF) {
        S3DSurfaceAttribute surface;
        surface.colorBase = {mul, add};
        material.SetSurfaceAttribute(surface);
    }
};

// A pixel within one of the expected RGBA bytes (the drivers round
// fractions either way).
inline void ExpectPixel(const std::array<u8, 4>& got, const std::array<u8, 4>& want) {
    for (int c = 0; c < 4; ++c)
        EXPECT_NEAR(got[static_cast<size_t>(c)], want[static_cast<size_t>(c)], 1)
            << "channel " << c << " of (" << int{got[0]} << ", " << int{got[1]} << ", "
            << int{got[2]} << ", " << int{got[3]} << ")";
}

// An 8 x 8 colour target bound for drawing; deleted with the scope.
class Target {
public:
    Target() {
        const ZGLOpenGLEntryPoints& gl = zglEntryPoints;
        gl.glGenRenderbuffers(1, &colour);
        gl.glBindRenderbuffer(GL_RENDERBUFFER, colour);
        gl.glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, kSize, kSize);
        gl.glGenFramebuffers(1, &frame);
        gl.glBindFramebuffer(GL_FRAMEBUFFER, frame);
        gl.glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, colour);
        EXPECT_EQ(gl.glCheckFramebufferStatus(GL_FRAMEBUFFER), GLenum{GL_FRAMEBUFFER_COMPLETE});
        glViewport(0, 0, kSize, kSize);
        glDisable(GL_DEPTH_TEST);
        glDisable(GL_CULL_FACE);
        glDisable(GL_BLEND);
    }
    ~Target() {
        zglEntryPoints.glBindFramebuffer(GL_FRAMEBUFFER, 0);
        zglEntryPoints.glDeleteFramebuffers(1, &frame);
        zglEntryPoints.glDeleteRenderbuffers(1, &colour);
    }
    static void Clear() {
        glClearColor(0, 0, 0, 0);
        glClear(GL_COLOR_BUFFER_BIT);
    }
    // RGBA bytes of every pixel.
    static std::vector<std::array<u8, 4>> Pixels() {
        std::vector<std::array<u8, 4>> pixels(kSize * kSize);
        glReadPixels(0, 0, kSize, kSize, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
        return pixels;
    }
    static int Covered() {
        int covered = 0;
        for (const auto& p : Pixels())
            covered += p != std::array<u8, 4>{0, 0, 0, 0};
        return covered;
    }

private:
    GLuint colour = 0;
    GLuint frame = 0;
};

}  // namespace ZerovaGL::gl_test
