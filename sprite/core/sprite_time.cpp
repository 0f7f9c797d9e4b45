// How a sprite passes the frame's tick on: imager, filters, timers, actions,
// then the children; and how timers and actions are added, run, finished,
// paused and built.
#include <algorithm>

#include "graphics/math/bezier.h"
#include "sprite/action/sprite_action.h"
#include "sprite/core/sprite.h"
#include "sprite/core/sprite_lock.h"
#include "sprite/filter/sprite_filter.h"
#include "sprite/imager/sprite_imager.h"

namespace ZerovaGL {

// Each tick passes through the sprite in a fixed order, so children run after their parent's
// actions have already changed its param. Timers are held by entries and can end themselves by
// returning true; actions are owned by the sprite and deleted once finished. Actions never edit
// param directly: they work on a copy of actionBase, taken when an action was last added, and the
// result replaces param in one step. Adding an action also applies it at once with an elapsed time
// of 0.
void ZGLSprite::OnTimer(u32 elapsed) {
    if (imager)
        imager->OnTimer(this, elapsed);
    // The lists are walked by index and the size is read again on each pass, because a callback
    // may add or remove entries, which would invalidate iterators.
    for (size_t i = 0; i < filters.size(); ++i) {
        if (ZGLSpriteFilter* filter = zglSpriteEntryObject<ZGLSpriteFilter>(filters[i]))
            filter->OnTimer(this, elapsed);
    }
    for (size_t i = 0; i < timers.size(); ++i) {
        ZGLSpriteTimer* timer = zglSpriteEntryObject<ZGLSpriteTimer>(timers[i]);
        // A true result ends the timer. The index is checked again because the callback may have
        // shortened the list. The emptied slot stays until the sweep below, so later indices do
        // not shift during this loop.
        if (timer && timer->OnTimer(this, elapsed) && i < timers.size())
            timers[i].reset();
    }
    // Entries that are empty or have lost their target leave the list first and are destroyed
    // afterwards, so nothing that runs on their destruction meets a half-erased vector.
    std::vector<Entry> retired;
    for (auto it = timers.begin(); it != timers.end();) {
        if (*it && (*it)->GetTarget()) {
            ++it;
        } else {
            retired.push_back(std::move(*it));
            it = timers.erase(it);
        }
    }
    retired.clear();
    if (!actions.empty())
        ProcessActions(elapsed);
    for (size_t i = 0; i < children.size(); ++i) {
        if (ZGLSprite* child = ChildOf(children[i]))
            child->OnTimer(elapsed);
    }
}

void ZGLSprite::AddTimer(ZGLSpriteTimer* timer) {
    if (!timer)
        return;
    SpriteLock lock;
    for (const Entry& entry : timers) {
        if (zglSpriteEntryObject<ZGLSpriteTimer>(entry) == timer)
            return;
    }
    // The false makes an entry that does not own the timer, so the caller keeps responsibility for
    // deleting it.
    if (Entry entry = zglNewSpriteEntry(timer, false))
        timers.push_back(std::move(entry));
}

void ZGLSprite::RemoveTimer(ZGLSpriteTimer* timer) {
    SpriteLock lock;
    for (auto it = timers.begin(); it != timers.end(); ++it) {
        if (timer && zglSpriteEntryObject<ZGLSpriteTimer>(*it) == timer) {
            Entry entry = std::move(*it);
            timers.erase(it);
            entry.reset();  // an owned timer goes with its holder
            return;
        }
    }
}

u32 ZGLSprite::GetTimerCount() {
    SpriteLock lock;
    return static_cast<u32>(timers.size());
}

ZGLSprite::Action* ZGLSprite::GetActionAt(u32 index) const {
    return index < actions.size() ? actions[index].get() : nullptr;
}

void ZGLSprite::AddAction(Action* action) {
    if (!action)
        return;
    SpriteLock lock;
    // All running actions share one base, so it is retaken from the current state before the new
    // action joins them.
    actionBase = param;
    actions.emplace_back(action);
    ProcessActions(0);
}

void ZGLSprite::ProcessActions(u32 elapsed) {
    SpriteLock lock;
    // Every action changes the same work copy in list order, so a later action sees and may
    // override what earlier ones wrote.
    Parameter work = actionBase;
    for (size_t i = 0; i < actions.size(); ++i) {
        if (actions[i] && actions[i]->Progress(&work, elapsed))
            actions[i].reset();
    }
    actions.erase(std::remove(actions.begin(), actions.end(), nullptr), actions.end());
    ZGLRect before;
    // This must be measured while param still holds the old state; the new rectangle is taken
    // after the assignment.
    const bool hadRect = GetRectangle(&before);
    const bool filterChanged =
        work.paramFilter != param.paramFilter || work.paramFilter2 != param.paramFilter2;
    param = work;
    if (filterChanged) {
        Invalidate(nullptr);
        return;
    }
    ZGLSprite* owner = GetParent();
    if (!owner)
        return;
    ZGLRect after;
    if (hadRect && GetRectangle(&after)) {
        // The union covers both the place the sprite left and the place it now fills, so no stale
        // image remains in the parent.
        after.Union(before);
        owner->Invalidate(&after);
    } else {
        owner->Invalidate(nullptr);
    }
}

void ZGLSprite::FlushAction() {
    SpriteLock lock;
    Parameter work = actionBase;
    // Remembered before the list is cleared: without actions, actionBase may be older than param
    // and must not overwrite it.
    const bool any = !actions.empty();
    for (const std::unique_ptr<Action>& action : actions) {
        if (action)
            action->Finish(&work);
    }
    actions.clear();
    if (!any)
        return;
    // Called once before param changes and again afterwards, for the old and the new area.
    InvalidateInParent();
    const bool filterChanged = work.paramFilter != param.paramFilter;
    param = work;
    if (filterChanged)
        Invalidate(nullptr);
    else
        InvalidateInParent();
}

void ZGLSprite::PauseAllAction() {
    SpriteLock lock;
    for (const std::unique_ptr<Action>& action : actions) {
        if (action)
            action->useDelay = true;
    }
}

void ZGLSprite::RestartAllAction() {
    SpriteLock lock;
    for (const std::unique_ptr<Action>& action : actions) {
        if (action)
            action->useDelay = false;
    }
}

ZGLSprite::Action* ZGLSprite::SetActionLinearTo(u32 duration, i32 transparency,
                                                const Point* position, const Point* zoom, double a0,
                                                double a1) {
    auto* action = new ZGLSpriteAction;
    if (!action)
        return nullptr;
    SpriteLock lock;
    const double c = static_cast<u32>(param.nTransparency);
    const double t = transparency;
    // Transparency eases with fixed weights of 1 and 1; a0 and a1 shape only the position and zoom
    // curves.
    action->transparencyCurve = zglBezierEased<1>({c}, {t}, 1, 1);
    action->absoluteFlags = ZGLSpriteAction::channelTransparency;
    if (position) {
        // Start and end share the current z, so the move keeps its depth although channelZ is
        // flagged along with x and y.
        action->bezierCurve = zglBezierEased<3>({param.vDst.x, param.vDst.y, param.vDst.z},
                                                {position->x, position->y, param.vDst.z}, a0, a1);
        action->absoluteFlags |=
            ZGLSpriteAction::channelX | ZGLSpriteAction::channelY | ZGLSpriteAction::channelZ;
    }
    if (zoom) {
        action->zoomCurve =
            zglBezierEased<2>({param.vZoom.x, param.vZoom.y}, {zoom->x, zoom->y}, a0, a1);
        action->absoluteFlags |= ZGLSpriteAction::channelZoomX | ZGLSpriteAction::channelZoomY;
    }
    action->msecDuration = duration;
    action->msecDelay = 0;
    // The action must be complete by now, since AddAction runs it immediately. The list owns it,
    // so the caller must not delete the returned pointer.
    AddAction(action);
    return action;
}

}  // namespace ZerovaGL
