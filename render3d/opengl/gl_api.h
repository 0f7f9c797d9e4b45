// The OpenGL declarations of the toolchain: version 1.1 from the system
// library, the later functions' pointer types for the entry-point table.
#pragma once

#if defined(_WIN32) && !(defined(WINGDIAPI) && defined(APIENTRY))
// What <GL/gl.h> would otherwise pull in <windows.h> for.
#define WINGDIAPI __declspec(dllimport)
#define APIENTRY __stdcall
#define NBX_GL_DEFINED_WINGDIAPI 1
#endif

#include <GL/gl.h>
#include <GL/glext.h>

#if defined(NBX_GL_DEFINED_WINGDIAPI)
#undef WINGDIAPI
#undef APIENTRY
#undef NBX_GL_DEFINED_WINGDIAPI
#endif
