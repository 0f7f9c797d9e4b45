// Writes the seeds of sprite_object_fuzz (sprite/fuzz/seeds/
// sprite_object_fuzz): a sprite using every part of its stored form, a
// rectangle sprite, a record of each plug-in class, and the effect
// filters, the highlight sprites, the movie sprite and the widgets (the
// edit with a picture and a text).
#include <memory>

#include "graphics/object/zgl_object.h"
#include "runtime/memory/smart_buffer.h"
#include "sprite/filter/sprite_filter_mesh_warp.h"
#include "sprite/filter/sprite_filter_shading_off.h"
#include "sprite/highlight/sprite_highlight.h"
#include "sprite/movie/sprite_movie.h"
#include "sprite/tests/support/sprite_samples.h"
#include "sprite/widgets/edit/sprite_edit.h"
#include "sprite/widgets/edit/sprite_edit_column.h"
#include "sprite/widgets/sprite_button.h"
#include "sprite/widgets/sprite_frame.h"
#include "sprite/widgets/sprite_progress_bar.h"
#include "sprite/widgets/sprite_scroll_bar.h"
#include "sprite/widgets/sprite_smart_text_view.h"
#include "testing/seed_folder.h"

namespace {

// Takes ownership of the object and deletes it on every return, which lets callers pass a new
// expression directly. A caller must finish filling the object first and must not use its pointer
// afterwards. A failed save or a short read gives an empty vector, not a partial record.
std::vector<u8> Record(ZerovaGL::ZGLObject* object) {
    std::unique_ptr<ZerovaGL::ZGLObject> owned(object);
    SSystem::SSmartBuffer buffer;
    if (ZerovaGL::ZGLObject::SaveObject(owned.get(), &buffer) != 0)
        return {};
    std::vector<u8> bytes(static_cast<size_t>(buffer.GetLength()));
    NBX_IGNORE_STATUS(buffer.Seek(0, SSystem::kSeekBegin), "a memory file rewinds to 0 always");
    if (!bytes.empty() && buffer.Read(bytes.data(), static_cast<u32>(bytes.size())) != bytes.size())
        return {};
    return bytes;
}

}  // namespace

int main(int argc, char** argv) {
    nbx_test::SeedFolder seeds(argc, argv);
    if (seeds.Usage())
        return seeds.Status();
    using namespace ZerovaGL;
    seeds.Write("full_sprite", Record(sprite_test::MakeFullSprite()));
    // From here on each object is built, given the fields its seed should show, and handed to
    // Record, which ends its life.
    auto* rectangle = new ZGLSpriteRectangle;
    rectangle->SetRectStyle({3, 4, 0xFF00FF00});
    seeds.Write("rectangle", Record(rectangle));
    auto* action = new ZGLSpriteAction;
    // Both curves get four entries.
    action->bezierCurve = {{0, 0, 0}, {1, 1, 1}, {2, 2, 2}, {3, 3, 3}};
    action->transparencyCurve = {{0}, {10}, {20}, {30}};
    action->absoluteFlags = 0x2007;
    action->msecDuration = 100;
    seeds.Write("action", Record(action));
    auto* animator = new ZGLSpriteAnimator;
    animator->loopCount = 2;
    seeds.Write("animator", Record(animator));
    auto* buffer = new ZGLSprite::Buffer;
    static_cast<void>(buffer->Create(4, 4, formatARGB, 32, 0, true, true));
    seeds.Write("buffer", Record(buffer));
    // These four go out exactly as constructed, so their seeds hold the default field values.
    seeds.Write("tone", Record(new ZGLSpriteFilterTone));
    seeds.Write("blend", Record(new ZGLSpriteFilterBlendAlpha));
    seeds.Write("transparency", Record(new ZGLSpriteFilterTransparencyDrawer));
    seeds.Write("timer", Record(new ZGLSpriteTimer));
    auto* shading = new ZGLSpriteFilterShadingOff;
    shading->active = 1;
    shading->argbOverlay = 0x80FF0000;
    seeds.Write("shading_off", Record(shading));
    auto* warp = new ZGLSpriteFilterMeshWarp;
    warp->explicitSource = 1;
    warp->meshWidth = 20;
    warp->meshHeight = 10;
    warp->columns = 2;
    warp->rows = 1;
    // ResetMesh takes no arguments, so the mesh size and the cell counts are set before it for it
    // to work from.
    warp->ResetMesh();
    warp->AddEffector(new ZGLSpriteFilterMeshWarp::Effector);
    // A null effector follows a real one, so that this call is covered too.
    warp->AddEffector(nullptr);
    seeds.Write("mesh_warp", Record(warp));
    auto* wave = new ZGLSpriteWaveHighlight;
    wave->meshWidth = 16;
    wave->meshHeight = 16;
    wave->columns = 2;
    wave->rows = 2;
    // The tick comes before the effectors are added. It lays out the flat grid, here 3 x 3 points
    // for 2 columns and 2 rows, and no effector can be lost to it: a base Effector asks to be
    // removed at its first tick, so adding it earlier would keep it out of the record.
    wave->OnTimer(0);
    wave->AddEffector(new ZGLSpriteWaveHighlight::WaveEffector);
    wave->AddEffector(new ZGLSpriteWaveHighlight::Effector);
    seeds.Write("wave_highlight", Record(wave));
    auto* mesh = new ZGLSpriteMeshHighlight;
    mesh->columns = 1;
    mesh->rows = 1;
    // One column and one row need (1 + 1) x (1 + 1) = 4 points of four floats, hence 16 values.
    // With fewer, UpdateBuffer of the loaded highlight would build no surface.
    mesh->points.assign(16, 1.0f);
    seeds.Write("mesh_highlight", Record(mesh));
    seeds.Write("movie", Record(new ZGLSpriteMovie));
    auto* button = new ZGLSpriteButton;
    button->SetID(SSystem::SString(u"OK"));
    seeds.Write("button", Record(button));
    seeds.Write("frame", Record(new ZGLSpriteFrame));
    seeds.Write("progress_bar", Record(new ZGLSpriteProgressBar));
    seeds.Write("scroll_bar", Record(new ZGLSpriteScrollBar));
    auto* edit = new ZGLSpriteEdit;
    static_cast<void>(edit->CreateBuffer(40, 32, formatARGB, 32, 0, false, false));
    edit->SetItemName(SSystem::SString(u"Name"));
    edit->SetText(SSystem::SString(u"one\r\ntwo"));
    seeds.Write("edit", Record(edit));
    auto* view = new ZGLSpriteSmartTextView;
    ZGLSpriteMessage::MessageStyle style;
    style.textStyle.context.rectWritable = {0, 0, 99, 32766};
    style.textStyle.context.pitchLine = 12;
    view->SetMessageStyle(style);
    // The view is 24 high, which is two line pitches of 12. The scroll position of 12 set below is
    // therefore one pitch into the text.
    static_cast<void>(view->SetViewSize(100, 24, true));
    // The four words are parted in three ways: by a character reference for a line feed, by a tag,
    // and by a raw line feed inside a CDATA section.
    view->SetText(SSystem::SString(u"one&#10;two<br/>three<![CDATA[\nfour]]>"));
    view->SetScrollPos(12, 0);
    seeds.Write("smart_text_view", Record(view));
    auto* column = new ZGLSpriteEditColumn;
    ZGLSpriteEditColumn::NumberFont numbers;
    numbers.nSize = 12;
    numbers.nMinWidth = 20;
    numbers.nLeftMargin = 2;
    numbers.nRightMargin = 3;
    column->SetNumberFont(numbers);
    // The inner edit receives its two lines before it is attached, and the column gets its layout
    // size last, when both the number font and the edit are in place.
    auto* numbered = new ZGLSpriteEdit;
    numbered->SetText(SSystem::SString(u"one\ntwo"));
    static_cast<void>(column->SetEdit(numbered));
    column->SetLayoutSize(120, 48);
    seeds.Write("edit_column", Record(column));
    return seeds.Status();
}
