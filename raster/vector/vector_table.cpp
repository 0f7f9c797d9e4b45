// The vector table, the routines both of its sets share, and its refill
// whenever the processor word changes.
#include <cstring>

#include "base/system/processor.h"
#include "raster/vector/vector_sets.h"

namespace e3d_detail {

float* VectorNegate(float* v) {
    for (int i = 0; i < 3; ++i) {
        u32 bits;
        std::memcpy(&bits, &v[i], 4);
        bits ^= 0x80000000u;
        std::memcpy(&v[i], &bits, 4);
    }
    return v;
}

E3DMatrix* MatrixNegate(E3DMatrix* m) {
    for (auto& row : m->m)
        VectorNegate(row);
    return m;
}

bool AboveSmallestNormal(float value) {
    i32 bits;
    std::memcpy(&bits, &value, 4);
    return bits > 0x800000;
}

}  // namespace e3d_detail

// Initialised before the registration below (same file, earlier line).
E3DVectorFunctionTable E3DVectorFunctions = e3d_detail::kVectorFunctionsX87;

extern "C" void e3dInitializeVectorFunctions() {
    const bool sse = (vksGetEnabledProcessorType() & NBX_CPU_SSE) != 0;
    E3DVectorFunctions = sse ? e3d_detail::kVectorFunctionsSSE : e3d_detail::kVectorFunctionsX87;
}

namespace {

// Registers the refill with the base library and fills the table once.
struct VectorTableRegistration {
    VectorTableRegistration() {
        nbxSetProcessorChangeHook(e3dInitializeVectorFunctions);
        e3dInitializeVectorFunctions();
    }
};
const VectorTableRegistration g_registration;

}  // namespace
