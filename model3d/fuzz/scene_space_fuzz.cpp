// Reads arbitrary bytes as the stored forms of three scene spaces in a row,
// whose lists name each other, a fourth space, items, an animation and a
// shader. Whatever is kept must stay a tree the passes walk to the end with
// every pushed transformation popped; a space read whole is written and
// read back the same.
#include <cstddef>
#include <cstdint>

#include "graphics/object/saving_mapper.h"
#include "model3d/scene/scene_animation.h"
#include "model3d/scene/scene_item.h"
#include "model3d/scene/scene_space.h"
#include "model3d/tests/support/depth_context.h"
#include "render3d/custom_shader.h"
#include "runtime/memory/smart_buffer.h"
#include "runtime/tests/support/fuzz_input.h"
#include "testing/fuzz_check.h"

namespace {

using ZerovaGL::S3DScene;

using nbx_test::DepthContext;

class Timer : public S3DScene::Timer {
public:
    Timer() { autoDelete = false; }
    bool Advance(S3DScene*, S3DScene::Space*, u32) override { return false; }
    bool Finish(S3DScene*, S3DScene::Space*) override { return false; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    SSystem::SByteBuffer* file = nbx_test::NewFuzzInputFile(data, size);
    if (!file)
        return 0;
    S3DScene::Space spaces[4];
    S3DScene::Item items[2];
    Timer timer;
    ZerovaGL::S3DCustomShader shader;
    ZerovaGL::ZGLObjectSavingMapper mapper;
    const char16_t* names[] = {u"a", u"b", u"c", u"d"};
    for (int i = 0; i < 4; ++i)
        nbx_test::Check(mapper.AddObject(names[i], &spaces[i]));
    nbx_test::Check(mapper.AddObject(u"i", &items[0]) && mapper.AddObject(u"j", &items[1]) &&
                    mapper.AddObject(u"t", &timer) && mapper.AddObject(u"s", &shader));
    ZerovaGL::ZGLObjectSavingMapperScope scope(&mapper);

    int results[3];
    for (int i = 0; i < 3; ++i)
        results[i] = spaces[i].ReadObject(file);
    delete file;

    S3DScene scene;
    DepthContext rc;
    for (S3DScene::Space& space : spaces) {
        space.Render(&scene, &rc, 0, 0, 0, 0);
        nbx_test::Check(rc.depth == 0);
        rc.ClearCalls();
        space.Advance(&scene, 16);
        space.FinishAnimations(&scene);
        double position[3];
        ZerovaGL::S3DMatrix matrix;
        space.GetGlobalTransform(matrix, position);
    }
    // What a space read whole holds is written and read back the same.
    for (int i = 0; i < 3; ++i) {
        if (results[i] != 0)
            continue;
        SSystem::SSmartBuffer written;
        nbx_test::Check(spaces[i].WriteObject(&written) == 0);
        NBX_IGNORE_STATUS(written.Seek(0, SSystem::kSeekBegin), "a memory file rewinds to 0");
        S3DScene::Space again;
        nbx_test::Check(again.ReadObject(&written) == 0);
        nbx_test::Check(again.GetItemCount() == spaces[i].GetItemCount() &&
                        again.GetAnimationCount() == spaces[i].GetAnimationCount() &&
                        again.GetCustomShader() == spaces[i].GetCustomShader() &&
                        again.GetTaggedData().GetLength() == spaces[i].GetTaggedData().GetLength());
        // Its children already have a parent, so the copy may keep fewer.
        nbx_test::Check(again.GetChildCount() <= spaces[i].GetChildCount());
    }
    return 0;
}
