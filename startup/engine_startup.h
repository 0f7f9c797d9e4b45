// The engine's start-up: what a program that hosts scripts makes known
// before its first machine starts. The lower floors declare the tables
// (render-context makers, the class registry of creation by name, the
// script machine's class registrars, the natives' static tables); this
// routine fills them with the engine's own entries, so that every program
// sees the same engine whatever it links.
#pragma once

namespace nbx {

// Once per process (later calls return the first call's answer):
//  - the runtime's process-wide locks and slots;
//  - the JIT as the modules' native compiler;
//  - the natives and factories of the bindings in the machine's static
//    tables (the program also exports them by name);
//  - the OpenGL renderer as render context type 3, with its render-buffer
//    maker and its shader-binary cache factory (the software renderer and
//    the polygon-device context need no registration);
//  - the standard window producer and the script evaluator of the update
//    check's package conditions;
//  - every graphics, sprite and scene class in the registry of creation by
//    class name;
//  - the registrars of the script class libraries (images, painting and 3D
//    data, sound and media streams, sprites and widgets, and under Windows
//    the dialogs), so that a script machine's set-up flags alone choose its
//    class groups.
// False when the runtime could not start or a registry entry could not be
// stored.
[[nodiscard]] bool StartEngine();

}  // namespace nbx
