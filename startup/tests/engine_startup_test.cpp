// What the engine's start-up leaves registered for a program: every object
// class that creation by name knows, the renderers of every render context
// type, and the OpenGL objects that compiled scripts make through the
// natives.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "graphics/object/zgl_object.h"
#include "natives/native_declarations.h"
#include "natives/render3d_objects.h"
#include "natives/tests/native_call_fixture.h"
#include "render3d/opengl/gl_buffered_renderer.h"
#include "render3d/opengl/gl_vertex_buffer.h"
#include "render3d/opengl/shader_binary_library.h"
#include "render3d/polygon/standard_render_context.h"
#include "render3d/render_context_interface.h"
#include "render3d/shader_binary_cache.h"
#include "render3d/software/software_buffered_renderer.h"
#include "render3d/vertex_buffer.h"
#include "runtime/string/string.h"
#include "script/machine/version_conditions.h"
#include "startup/engine_startup.h"
#include "testing/platform_facts.h"

namespace {

class EngineStartup : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(nbx::StartEngine()); }
};

// The classes the object registry receives at start-up; the window sprite
// exists where engine windows do.
const char* const kObjectClasses[] = {
    "ZerovaGL::S3DDynamicModelItem::PoseAnimator",
    "ZerovaGL::S3DModelPoseAnimator",
    "ZerovaGL::S3DScene::AngleBezier",
    "ZerovaGL::S3DScene::Animation",
    "ZerovaGL::S3DScene::BillboardItem",
    "ZerovaGL::S3DScene::Camera",
    "ZerovaGL::S3DScene::ColorBezier",
    "ZerovaGL::S3DScene::Item",
    "ZerovaGL::S3DScene::Light",
    "ZerovaGL::S3DScene::ModelItem",
    "ZerovaGL::S3DScene::MoveBezier",
    "ZerovaGL::S3DScene::RotationBezier",
    "ZerovaGL::S3DScene::Space",
    "ZerovaGL::S3DScene::TransparencyBezier",
    "ZerovaGL::S3DScene::ZoomBezier",
    "ZerovaGL::UI::ZGLJoyStick",
    "ZerovaGL::UI::ZGLPostureSensor",
    "ZerovaGL::UI::ZGLVibrator",
    "ZerovaGL::ZGLObject",
    "ZerovaGL::ZGLResourceManager",
    "ZerovaGL::ZGLSkinManager",
    "ZerovaGL::ZGLSprite",
    "ZerovaGL::ZGLSprite::Action",
    "ZerovaGL::ZGLSprite::Buffer",
    "ZerovaGL::ZGLSprite::Imager",
    "ZerovaGL::ZGLSpriteAction",
    "ZerovaGL::ZGLSpriteAnimator",
    "ZerovaGL::ZGLSpriteButton",
    "ZerovaGL::ZGLSpriteDrawer",
    "ZerovaGL::ZGLSpriteEdit",
    "ZerovaGL::ZGLSpriteEditColumn",
    "ZerovaGL::ZGLSpriteFilter",
    "ZerovaGL::ZGLSpriteFilterBlendAlpha",
    "ZerovaGL::ZGLSpriteFilterMeshWarp",
    "ZerovaGL::ZGLSpriteFilterMeshWarp::Effector",
    "ZerovaGL::ZGLSpriteFilterShadingOff",
    "ZerovaGL::ZGLSpriteFilterTone",
    "ZerovaGL::ZGLSpriteFilterTransparencyDrawer",
    "ZerovaGL::ZGLSpriteFormed",
    "ZerovaGL::ZGLSpriteFrame",
    "ZerovaGL::ZGLSpriteKeyListener",
    "ZerovaGL::ZGLSpriteMeshHighlight",
    "ZerovaGL::ZGLSpriteMessage",
    "ZerovaGL::ZGLSpriteMouseListener",
    "ZerovaGL::ZGLSpriteMouseScroller",
    "ZerovaGL::ZGLSpriteMouseScrollerListener",
    "ZerovaGL::ZGLSpriteMouseStateListener",
    "ZerovaGL::ZGLSpriteMovie",
    "ZerovaGL::ZGLSpriteProgressBar",
    "ZerovaGL::ZGLSpriteRectangle",
    "ZerovaGL::ZGLSpriteRectangle::ZGLRectDrawer",
    "ZerovaGL::ZGLSpriteScrollBar",
    "ZerovaGL::ZGLSpriteText",
    "ZerovaGL::ZGLSpriteTimer",
    "ZerovaGL::ZGLSpriteWaveHighlight",
    "ZerovaGL::ZGLSpriteWaveHighlight::Effector",
    "ZerovaGL::ZGLSpriteWaveHighlight::WaveEffector",
    "ZerovaGL::ZGLSpriteWindowKeyInterface",
    "ZerovaGL::ZGLSpriteWindowMouseInterface",
    "ZerovaGL::ZGLSpriteWindowPaintInterface",
    "ZerovaGL::ZGLVirtualInput",
    "ZerovaGL::ZGLVirtualInput::PollingTimer",
    "ZerovaGL::ZGLWindowSprite",
};
static_assert(sizeof kObjectClasses / sizeof kObjectClasses[0] == 63);

// Each name makes an object of its own class, and the object reads back
// under its name: a stored tree that names any of them loads.
TEST_F(EngineStartup, EveryObjectClassIsCreatedByName) {
    for (const char* name : kObjectClasses) {
        SCOPED_TRACE(name);
        const SSystem::SString wide(name);
        std::unique_ptr<SSystem::SObject> object(
            ZerovaGL::ZGLObject::CreateObjectByName(wide.GetText()));
        if (std::string(name) == "ZerovaGL::ZGLWindowSprite" && !nbx_test::EngineWindowsExist()) {
            EXPECT_EQ(object, nullptr);
            continue;
        }
        ASSERT_NE(object, nullptr);
        EXPECT_STREQ(object->GetClassName(), name);
    }
    EXPECT_EQ(ZerovaGL::ZGLObject::CreateObjectByName(u"ZerovaGL::ZGLNoSuchSprite"), nullptr);
}

// Types 0 and 1 give the polygon-device context, 2 the software renderer,
// 3 the OpenGL renderer; the OpenGL renderer's vertex buffers and program
// cache come with it.
TEST_F(EngineStartup, EveryRenderContextTypeHasItsRenderer) {
    using ZerovaGL::S3DRenderContextInterface;
    const struct {
        u32 type;
        const NBXClassInfo* kind;
    } cases[] = {
        {0, &ZerovaGL::ZGLStandardRenderContext::classInfo},
        {1, &ZerovaGL::ZGLStandardRenderContext::classInfo},
        {2, &ZerovaGL::S3DSoftwareBufferedRenderer::classInfo},
        {3, &ZerovaGL::S3DOpenGLBufferedRenderer::classInfo},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        std::unique_ptr<S3DRenderContextInterface> context(
            S3DRenderContextInterface::CreateContext(c.type));
        ASSERT_NE(context, nullptr);
        EXPECT_TRUE(context->IsKindOf(c.kind)) << context->GetClassName();
    }
    std::unique_ptr<ZerovaGL::S3DVertexBufferInterface> buffer(
        ZerovaGL::S3DVertexBuffer::CreateRenderBuffer(3));
    ASSERT_NE(buffer, nullptr);
    EXPECT_TRUE(buffer->IsKindOf(&ZerovaGL::ZGLOpenGLVertexBuffer::classInfo));
    std::unique_ptr<S3DRenderer::ShaderBinaryCache> cache(S3DRenderer::CreateShaderBinaryCache());
    EXPECT_NE(dynamic_cast<ZerovaGL::S3DShaderBinaryLibrary*>(cache.get()), nullptr);
}

// The update check's machine gets no optional group, whatever the program
// registered: a package condition makes core objects only.
TEST_F(EngineStartup, TheUpdateChecksMachineHasTheCoreClassesOnly) {
    const std::unique_ptr<ZerovaGL::VersionConditionEvaluator> conditions =
        Pellion::MakeVersionConditions(3);
    ASSERT_NE(conditions, nullptr);
    const auto makes = [&](const std::string& name) {
        const std::string text = "(function() { try { new " + name +
                                 "(); return version == 3; } catch (e) { return false; } })()";
        return conditions->Evaluate(SSystem::SString(text.c_str()), 1000000, nullptr);
    };
    EXPECT_TRUE(makes("Object"));
    EXPECT_TRUE(makes("Exception"));
    for (const char* name : {"System", "File", "StringParser", "CRC32Context", "SoundPlayer",
                             "Image", "Sprite", "ModelBuffer"})
        EXPECT_FALSE(makes(name)) << name;
}

// A compiled script's natives in a program that started the engine: type 3
// of NewContext and NewBuffer is the OpenGL renderer and the OpenGL vertex
// buffer, under their script class names.
struct StartedNatives : ULCZerova2::Testing::NativeCallFixture {
    static void SetUpTestSuite() { ASSERT_TRUE(nbx::StartEngine()); }
    template <class T>
    T* Engine(u64 reference) {
        ULCZerova2::Object* object = p.vm->GetObject(ULCZerova2::SlotHandle(reference));
        return object ? static_cast<T*>(object->DynamicCast(&T::classInfo)) : nullptr;
    }
    std::u16string ScriptClass(u64 reference) {
        return p.vm->GetObject(ULCZerova2::SlotHandle(reference))->GetScriptClassName();
    }
};

TEST_F(StartedNatives, TypeThreeIsOpenGL) {
    const u64 context = Call(ulc_nakedcall_ZerovaGL_RenderContext_NewContext, {3});
    ASSERT_NE(context, 0u);
    EXPECT_NE(Engine<ZerovaGL::S3DOpenGLBufferedRenderer>(context), nullptr);
    EXPECT_EQ(ScriptClass(context), u"ZerovaGL::RenderContext");
    const u64 buffer = Call(ulc_nakedcall_ZerovaGL_VertexBuffer_NewBuffer, {3});
    ASSERT_NE(buffer, 0u);
    auto* wrapper = Engine<ZerovaGL::S3DVertexBufferInterface>(buffer);
    ASSERT_NE(wrapper, nullptr);
    EXPECT_TRUE(wrapper->GetRenderBuffer()->IsKindOf(&ZerovaGL::ZGLOpenGLVertexBuffer::classInfo));
    EXPECT_EQ(ScriptClass(buffer), u"ZerovaGL::VertexBuffer");
}

}  // namespace
