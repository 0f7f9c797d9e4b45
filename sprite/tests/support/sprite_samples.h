// Sample objects of the sprite classes for the tests and the fuzz targets'
// seeds.
#pragma once

#include "graphics/codec/image_filters.h"
#include "sprite/action/sprite_action.h"
#include "sprite/drawer/sprite_drawer.h"
#include "sprite/filter/sprite_filter.h"
#include "sprite/imager/sprite_imager.h"

namespace sprite_test {

// A sprite that uses every part of the stored form.
inline ZerovaGL::ZGLSprite* MakeFullSprite() {
    using namespace ZerovaGL;
    auto* sprite = new ZGLSprite;
    ZGLSprite::Parameter p;
    // Three vertices of two floats each, matching nVertices below. The fractions are exact in
    // binary, so a value read back can be compared without a tolerance.
    const float points[6] = {1.5f, 2.5f, -3.0f, 4.0f, 5.0f, 6.25f};
    p.nVertices = 3;
    p.pVertices = const_cast<float*>(points);
    p.vDst = {10.5, -20.25, 3};
    p.zAngle = 33;
    p.nTransparency = 77;
    p.paramFilter = 5;
    sprite->SetParameter(p);
    // The second flag is bit 32, which a stored form with 32-bit flags would lose.
    sprite->ModifyUIFlags(ZGLSprite::uiFocusable | 0x100000000ull, 0);
    sprite->SetClickableRect(1, 2, 30, 40);
    sprite->SetID(u"full");
    sprite->ChangePriority(-4);
    // The same tone object serves as a filter and, below, as the drawer, so the sample has one
    // object in two roles.
    auto* tone = new ZGLSpriteFilterTone;
    tone->MakeToneTables(300, 200, 100, 256, toneMultiple, 0x3);
    tone->param1 = 9;
    sprite->AddFilter(tone, true);
    sprite->AddFilter(new ZGLSpriteFilterBlendAlpha, true);
    sprite->SetDrawer(tone);
    sprite->AddTimer(new ZGLSpriteTimer);
    // One action carries both a move and a rotation, and its duration and mode differ from each
    // other in kind, so both need storing.
    auto* action = new ZGLSpriteAction;
    action->SetMoveTo(sprite, 1, 0, 100, 200);
    action->SetRotationTo(sprite, 90, 0, 1);
    action->msecDuration = 1000;
    action->mode = ZGLSprite::Action::modeRepeat;
    sprite->AddAction(action);
    auto* animator = new ZGLSpriteAnimator;
    animator->msecPeriod = 123;
    sprite->SetImager(animator);
    // The status is dropped here and in the next call: a failure is not reported to the caller.
    static_cast<void>(sprite->CreateBuffer(8, 4, formatARGB, 32, 0, true, true));
    static_cast<void>(sprite->SetFillBackColor(0xFF102030, true));
    sprite->SetProjectionScreen(100, 50, 256, 2);
    sprite->SetProjectionStereo(4, 2, 1);
    // The two children differ on purpose: a derived class with an ID, and a plain sprite with a
    // priority.
    auto* child = new ZGLSpriteRectangle;
    child->SetRectStyle({4, 5, 0x80FF0000});
    child->SetID(u"box");
    sprite->AddOwnedChild(child);
    auto* second = new ZGLSprite;
    second->ChangePriority(3);
    sprite->AddOwnedChild(second);
    // Nothing here frees the sprite; the caller has to take charge of it.
    return sprite;
}

}  // namespace sprite_test
