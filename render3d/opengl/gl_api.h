// The OpenGL declarations of the toolchain: version 1.1 and GLU from the
// system libraries, the later functions' pointer types for the entry-point
// table.
#pragma once

#if defined(_WIN32) && !(defined(WINGDIAPI) && defined(APIENTRY))
// What <GL/gl.h> and <GL/glu.h> would otherwise pull in <windows.h> for.
#define WINGDIAPI __declspec(dllimport)
#define APIENTRY __stdcall
#define CALLBACK __stdcall
#define NBX_GL_DEFINED_WINGDIAPI 1
#endif

#include <GL/gl.h>
#include <GL/glext.h>
#include <GL/glu.h>

#if defined(NBX_GL_DEFINED_WINGDIAPI)
#undef WINGDIAPI
#undef APIENTRY
#undef CALLBACK
#undef NBX_GL_DEFINED_WINGDIAPI
#endif

// The calling convention of OpenGL functions, for test code that stands in
// for one in the entry-point table.
#if defined(_WIN32)
#define NBX_GL_CALL __stdcall
#else
#define NBX_GL_CALL
#endif
