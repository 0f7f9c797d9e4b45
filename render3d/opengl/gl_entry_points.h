// The process-wide table of the OpenGL functions newer than version 1.1,
// filled when the first context starts, and the check that follows every
// OpenGL call.
#pragma once

#include "base/types.h"
#include "render3d/opengl/gl_api.h"

namespace ZerovaGL {

struct ZGLOpenGLEntryPoints {
    PFNGLGENBUFFERSPROC glGenBuffers;
    PFNGLBINDBUFFERPROC glBindBuffer;
    PFNGLBUFFERDATAPROC glBufferData;
    PFNGLBUFFERSUBDATAPROC glBufferSubData;
    PFNGLDELETEBUFFERSPROC glDeleteBuffers;
    PFNGLGENFRAMEBUFFERSPROC glGenFramebuffers;
    PFNGLBINDFRAMEBUFFERPROC glBindFramebuffer;
    PFNGLDELETEFRAMEBUFFERSPROC glDeleteFramebuffers;
    PFNGLCHECKFRAMEBUFFERSTATUSPROC glCheckFramebufferStatus;
    PFNGLFRAMEBUFFERTEXTURE2DPROC glFramebufferTexture2D;
    PFNGLFRAMEBUFFERRENDERBUFFERPROC glFramebufferRenderbuffer;
    PFNGLDRAWBUFFERSPROC glDrawBuffers;
    PFNGLGENRENDERBUFFERSPROC glGenRenderbuffers;
    PFNGLBINDRENDERBUFFERPROC glBindRenderbuffer;
    PFNGLRENDERBUFFERSTORAGEPROC glRenderbufferStorage;
    PFNGLDELETERENDERBUFFERSPROC glDeleteRenderbuffers;
    PFNGLTEXIMAGE3DPROC glTexImage3D;
    PFNGLTEXSUBIMAGE3DPROC glTexSubImage3D;
    PFNGLACTIVETEXTUREPROC glActiveTexture;
    PFNGLUSEPROGRAMPROC glUseProgram;
    PFNGLENABLEVERTEXATTRIBARRAYPROC glEnableVertexAttribArray;
    PFNGLDISABLEVERTEXATTRIBARRAYPROC glDisableVertexAttribArray;
    PFNGLVERTEXATTRIBPOINTERPROC glVertexAttribPointer;
    PFNGLVERTEXATTRIB4FPROC glVertexAttrib4f;
    PFNGLUNIFORM1IPROC glUniform1i;
    PFNGLUNIFORM1IVPROC glUniform1iv;
    PFNGLUNIFORM1FPROC glUniform1f;
    PFNGLUNIFORM1FVPROC glUniform1fv;
    PFNGLUNIFORM2FPROC glUniform2f;
    PFNGLUNIFORM3FPROC glUniform3f;
    PFNGLUNIFORM3FVPROC glUniform3fv;
    PFNGLUNIFORMMATRIX3FVPROC glUniformMatrix3fv;
    PFNGLUNIFORMMATRIX4FVPROC glUniformMatrix4fv;
    // Compiling and linking programs.
    PFNGLCREATESHADERPROC glCreateShader;
    PFNGLSHADERSOURCEPROC glShaderSource;
    PFNGLCOMPILESHADERPROC glCompileShader;
    PFNGLGETSHADERIVPROC glGetShaderiv;
    PFNGLGETSHADERINFOLOGPROC glGetShaderInfoLog;
    PFNGLDELETESHADERPROC glDeleteShader;
    PFNGLCREATEPROGRAMPROC glCreateProgram;
    PFNGLATTACHSHADERPROC glAttachShader;
    PFNGLLINKPROGRAMPROC glLinkProgram;
    PFNGLGETPROGRAMIVPROC glGetProgramiv;
    PFNGLGETPROGRAMINFOLOGPROC glGetProgramInfoLog;
    PFNGLDELETEPROGRAMPROC glDeleteProgram;
    PFNGLGETUNIFORMLOCATIONPROC glGetUniformLocation;
    PFNGLGETATTRIBLOCATIONPROC glGetAttribLocation;
    PFNGLBINDATTRIBLOCATIONPROC glBindAttribLocation;
    // Reading uniforms back.
    PFNGLGETUNIFORMFVPROC glGetUniformfv;
    PFNGLGETUNIFORMIVPROC glGetUniformiv;

    u8 hasShaderPrograms;
    u8 hasFramebufferObjects;
    u8 hasDrawBuffers;
    u8 hasShadowTextures;
    u8 hasCapacityFlag8;
};

// Zero until a context fills it.
extern ZGLOpenGLEntryPoints zglEntryPoints;

// Resolves a function of the current context by name, or null.
using ZGLProcLoader = void* (*)(const char* name);

// Fills every entry through the loader (entries it cannot resolve stay
// null), then the capability flags from what resolved, the context's
// version and extensions and the renderer switches. Call with a context
// current.
void zglFillEntryPoints(ZGLProcLoader loader);

// Reads glGetError: true when there was none; otherwise prints "failed to
// <label> (<code>)" to the debug output (nothing with a null label) and
// gives false.
bool zglCheckOpenGLError(const char* label);

// The table's calls with their checks; a negative index (an attribute the
// program lacks) does nothing.
void zglEnableVertexAttribArray(GLint index);
void zglDisableVertexAttribArray(GLint index);
void zglVertexAttribPointer(GLint index, GLint size, GLenum type, GLboolean normalized,
                            GLsizei stride, const void* pointer);

// True when the version string is at least major.minor.
bool zglVersionAtLeast(const char* version, int major, int minor);
// True when the space-separated extension list names `name`.
bool zglHasExtension(const char* extensions, const char* name);

}  // namespace ZerovaGL
