/*
 * Looks up OpenGL functions by name through a loader supplied by the caller, stores them in one
 * global table and works out from them what the context can do. A feature flag may combine the
 * reported version, the extension list, the pointers that resolved and the renderer switches. The
 * attribute wrappers call through that table without testing its pointers, so it has to be filled
 * first. They also read the error state after each call, which needs a current context.
 */
#include "render3d/opengl/gl_entry_points.h"

#include <cstring>

#include "render3d/renderer_switches.h"
#include "runtime/system/platform_utilities.h"

namespace ZerovaGL {

// Value initialisation makes the pointers null and the flags 0, so every feature reads as absent
// until the table is filled.
ZGLOpenGLEntryPoints zglEntryPoints{};

namespace {

template <class Proc>
void Resolve(Proc& entry, ZGLProcLoader loader, const char* name) {
    // The pointer type is deduced from the table field. The entry is overwritten even with null,
    // so filling the table again leaves no pointer from an earlier context.
    entry = reinterpret_cast<Proc>(loader(name));
}

const char* GLText(GLenum name) {
    // glGetString can return null, for instance for the extension list in a core profile. The
    // empty string then reads as version 0.0 with no extensions.
    const GLubyte* text = glGetString(name);
    return text ? reinterpret_cast<const char*>(text) : "";
}

}  // namespace

bool zglVersionAtLeast(const char* version, int major, int minor) {
    if (!version)
        return false;
    // "4.5 (Compatibility Profile) Mesa ..." or "OpenGL ES 3.2 ...": the first digits.
    while (*version && (*version < '0' || *version > '9'))
        ++version;
    // Parts that are missing stay 0, so "4" counts as 4.0, and a third part as in "4.5.0" is not
    // read. The minor part is a whole number, which puts 4.10 above 4.9.
    int have[2] = {0, 0};
    for (int& part : have) {
        while (*version >= '0' && *version <= '9')
            part = part * 10 + (*version++ - '0');
        if (*version != '.')
            break;
        ++version;
    }
    return have[0] > major || (have[0] == major && have[1] >= minor);
}

bool zglHasExtension(const char* extensions, const char* name) {
    if (!extensions || !name || !*name)
        return false;
    const std::size_t length = std::strlen(name);
    // A hit counts only as a whole word: GL_ARB_shadow inside GL_ARB_shadow_ambient is followed by
    // an underscore and is rejected. Skipping the full length loses nothing, because a name
    // without spaces cannot have a word start inside it.
    for (const char* at = extensions; (at = std::strstr(at, name)) != nullptr; at += length) {
        const bool starts = at == extensions || at[-1] == ' ';
        const bool ends = at[length] == '\0' || at[length] == ' ';
        if (starts && ends)
            return true;
    }
    return false;
}

void zglFillEntryPoints(ZGLProcLoader loader) {
    ZGLOpenGLEntryPoints& t = zglEntryPoints;
// The macro uses one token both as the table field and as the string looked up, so the two cannot
// drift apart.
#define NBX_GL_RESOLVE(name) Resolve(t.name, loader, #name)
    NBX_GL_RESOLVE(glGenBuffers);
    NBX_GL_RESOLVE(glBindBuffer);
    NBX_GL_RESOLVE(glBufferData);
    NBX_GL_RESOLVE(glBufferSubData);
    NBX_GL_RESOLVE(glDeleteBuffers);
    NBX_GL_RESOLVE(glGenFramebuffers);
    NBX_GL_RESOLVE(glBindFramebuffer);
    NBX_GL_RESOLVE(glDeleteFramebuffers);
    NBX_GL_RESOLVE(glCheckFramebufferStatus);
    NBX_GL_RESOLVE(glFramebufferTexture2D);
    NBX_GL_RESOLVE(glFramebufferRenderbuffer);
    NBX_GL_RESOLVE(glDrawBuffers);
    NBX_GL_RESOLVE(glGenRenderbuffers);
    NBX_GL_RESOLVE(glBindRenderbuffer);
    NBX_GL_RESOLVE(glRenderbufferStorage);
    NBX_GL_RESOLVE(glDeleteRenderbuffers);
    NBX_GL_RESOLVE(glTexImage3D);
    NBX_GL_RESOLVE(glTexSubImage3D);
    NBX_GL_RESOLVE(glActiveTexture);
    NBX_GL_RESOLVE(glUseProgram);
    NBX_GL_RESOLVE(glEnableVertexAttribArray);
    NBX_GL_RESOLVE(glDisableVertexAttribArray);
    NBX_GL_RESOLVE(glVertexAttribPointer);
    NBX_GL_RESOLVE(glVertexAttrib4f);
    NBX_GL_RESOLVE(glUniform1i);
    NBX_GL_RESOLVE(glUniform1iv);
    NBX_GL_RESOLVE(glUniform1f);
    NBX_GL_RESOLVE(glUniform1fv);
    NBX_GL_RESOLVE(glUniform2f);
    NBX_GL_RESOLVE(glUniform3f);
    NBX_GL_RESOLVE(glUniform3fv);
    NBX_GL_RESOLVE(glUniformMatrix3fv);
    NBX_GL_RESOLVE(glUniformMatrix4fv);
    NBX_GL_RESOLVE(glCreateShader);
    NBX_GL_RESOLVE(glShaderSource);
    NBX_GL_RESOLVE(glCompileShader);
    NBX_GL_RESOLVE(glGetShaderiv);
    NBX_GL_RESOLVE(glGetShaderInfoLog);
    NBX_GL_RESOLVE(glDeleteShader);
    NBX_GL_RESOLVE(glCreateProgram);
    NBX_GL_RESOLVE(glAttachShader);
    NBX_GL_RESOLVE(glLinkProgram);
    NBX_GL_RESOLVE(glGetProgramiv);
    NBX_GL_RESOLVE(glGetProgramInfoLog);
    NBX_GL_RESOLVE(glDeleteProgram);
    NBX_GL_RESOLVE(glGetUniformLocation);
    NBX_GL_RESOLVE(glGetAttribLocation);
    NBX_GL_RESOLVE(glBindAttribLocation);
    NBX_GL_RESOLVE(glGetUniformfv);
    NBX_GL_RESOLVE(glGetUniformiv);
#undef NBX_GL_RESOLVE

    const char* version = GLText(GL_VERSION);
    const char* extensions = GLText(GL_EXTENSIONS);
    const S3DRenderer::RendererSwitches& switches = S3DRenderer::GetRendererSwitches();
    // A version number alone is not enough; the functions must also have resolved, or a later call
    // would go through a null pointer.
    const bool programs = t.glCreateShader && t.glShaderSource && t.glCompileShader &&
                          t.glCreateProgram && t.glAttachShader && t.glLinkProgram &&
                          t.glUseProgram && t.glGetUniformLocation && t.glUniform1i &&
                          t.glUniformMatrix4fv && t.glVertexAttribPointer &&
                          t.glEnableVertexAttribArray && t.glDisableVertexAttribArray;
    // A gl2_0 switch of exactly 1 turns programs off even where the context supports them.
    t.hasShaderPrograms = zglVersionAtLeast(version, 2, 0) && programs && switches.gl2_0 != 1;
    const bool framebufferNamed = zglVersionAtLeast(version, 3, 0) ||
                                  zglHasExtension(extensions, "GL_ARB_framebuffer_object");
    t.hasFramebufferObjects = framebufferNamed && t.glGenFramebuffers && t.glBindFramebuffer &&
                              t.glDeleteFramebuffers && t.glCheckFramebufferStatus &&
                              t.glFramebufferTexture2D && t.glFramebufferRenderbuffer &&
                              t.glGenRenderbuffers && t.glBindRenderbuffer &&
                              t.glRenderbufferStorage && t.glDeleteRenderbuffers;
    t.hasDrawBuffers = t.glDrawBuffers != nullptr;
    // Shadow textures add no functions of their own, so the version or the extension name decides.
    t.hasShadowTextures =
        zglVersionAtLeast(version, 1, 4) || zglHasExtension(extensions, "GL_ARB_shadow");
    // Not otherwise defined by the contexts here; left off.
    t.hasCapacityFlag8 = 0;
    // Quietly takes an error that the string queries may have left, so that the next labelled
    // check does not blame its own call for it.
    zglCheckOpenGLError(nullptr);
}

bool zglCheckOpenGLError(const char* label) {
    // Reading the error also clears it, so an earlier unread error is reported under the label of
    // whichever check comes next.
    const GLenum error = glGetError();
    if (error == GL_NO_ERROR)
        return true;
    if (label)
        SSystem::DebugPrint("failed to %s (%08X)\n", label, static_cast<unsigned>(error));
    return false;
}

void zglEnableVertexAttribArray(GLint index) {
    // glGetAttribLocation gives -1 for an attribute the program does not use; cast to unsigned, it
    // would become a huge index.
    if (index < 0)
        return;
    zglEntryPoints.glEnableVertexAttribArray(static_cast<GLuint>(index));
    zglCheckOpenGLError("glEnableVertexAttribArray");
}

void zglDisableVertexAttribArray(GLint index) {
    if (index < 0)
        return;
    zglEntryPoints.glDisableVertexAttribArray(static_cast<GLuint>(index));
    zglCheckOpenGLError("glDisableVertexAttribArray");
}

void zglVertexAttribPointer(GLint index, GLint size, GLenum type, GLboolean normalized,
                            GLsizei stride, const void* pointer) {
    if (index < 0)
        return;
    zglEntryPoints.glVertexAttribPointer(static_cast<GLuint>(index), size, type, normalized, stride,
                                         pointer);
    zglCheckOpenGLError("glVertexAttribPointer");
}

}  // namespace ZerovaGL
