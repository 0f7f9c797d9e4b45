// A render context double for fuzz targets and tests of the scene passes:
// it counts the depth of pushed transformations (a pop without a push
// fails the check), sees every sphere, and checks the named values it is
// handed; its other calls are the recording double's.
#pragma once

#include "render3d/tagged_value.h"
#include "render3d/tests/support/recording_context.h"
#include "testing/fuzz_check.h"

namespace nbx_test {

class DepthContext : public ZerovaGL::testing::RecordingContext {
public:
    NBXError PushTransformation() override {
        ++depth;
        return 0;
    }
    NBXError PopTransformation() override {
        nbx_test::Check(depth > 0);
        --depth;
        return 0;
    }
    NBXError SetTaggedData(const char16_t* name, u32 type, const void* values, u32 count) override {
        nbx_test::Check(name && values && ZerovaGL::S3DTaggedValue::ElementSize(type) != 0);
        (void)count;
        return 0;
    }
    bool IsSphereVisible(const ZerovaGL::S3DVector*, double) override { return true; }
    void ClearCalls() { calls.clear(); }
    int depth = 0;
};

}  // namespace nbx_test
