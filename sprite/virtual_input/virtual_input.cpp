// The virtual input's queues, commands, button counters and joystick
// polling, and the polling timer.
#include "sprite/virtual_input/virtual_input.h"

#include "runtime/time/time_clock.h"
#include "sprite/core/sprite_lock.h"

// Turns presses, releases and joystick polls into queued events, queued commands and press counts
// that a caller reads later. A press is looked up in the input map: the mapped event drives a
// counter or a command, the unmapped one joins the input queue. Polling sends the differences
// between two joystick states through the same press and release calls. GetAnalogJoyPosition,
// PollJoyStick, PressInputEvent and AddCommand nest and each takes SpriteLock, so that lock must
// stay re-entrant on one thread.
NBX_IMPLEMENT_CLASS(ZerovaGL::ZGLVirtualInput, ZerovaGL::ZGLObject);
NBX_IMPLEMENT_CLASS(ZerovaGL::ZGLVirtualInput::PollingTimer, ZerovaGL::ZGLSpriteTimer);

namespace ZerovaGL {

namespace {

// Milliseconds after which GetAnalogJoyPosition reads the device again.
constexpr u64 kAnalogPollInterval = 15;

// The part of a command text after its last backslash or slash.
SSystem::SString CommandID(const SSystem::SString& text) {
    // start ends one past the last separator: for a/b\c it goes 0, 2, 4 and leaves c. Zero means
    // no separator, and the whole text is the ID.
    int start = 0;
    const char16_t* units = text.GetText();
    for (int i = 0; i < static_cast<int>(text.GetLength()); ++i)
        if (units[i] == u'\\' || units[i] == u'/')
            start = i + 1;
    return start == 0 ? text : text.Middle(start);
}

}  // namespace

ZGLVirtualInput::ZGLVirtualInput() : filter(this) {
    for (auto& stick : buttonCounters)
        for (std::atomic<u32>& counter : stick)
            counter.store(0, std::memory_order_relaxed);
}

ZGLVirtualInput::~ZGLVirtualInput() = default;

std::atomic<u32>* ZGLVirtualInput::Counter(const InputEvent& event) {
    // The casts turn a negative number into a huge one, so one comparison per field rejects both
    // ends of its range.
    if (event.typeDevice != deviceJoyStick || static_cast<u64>(event.numDevice) >= kJoyStickCount ||
        static_cast<u64>(event.codeKey) >= kJoyCodeCount)
        return nullptr;
    return &buttonCounters[event.numDevice][event.codeKey];
}

// ---- input events ----

const ZGLVirtualInput::InputEvent* ZGLVirtualInput::MapInputEvent(const InputEvent& input) {
    SpriteLock lock;
    return inputMap.Map(input);
}

void ZGLVirtualInput::PressInputEvent(const InputEvent& event) {
    SpriteLock lock;
    const InputEvent* mapped = inputMap.Map(event);
    const InputEvent& e = mapped ? *mapped : event;
    // Adds a press and sets the held bit in one atomic step, since the counters are also read
    // without the lock. From 0 the value becomes 0x80000001, a release leaves 1, the next press
    // gives 0x80000002.
    if (std::atomic<u32>* counter = Counter(e)) {
        u32 value = counter->load();
        while (!counter->compare_exchange_weak(value, (value + 1) | kButtonHeld)) {
        }
    }
    if (e.typeDevice == deviceCommand)
        AddCommand(e.strCommand, 0, 0, 0, false);
    // Drops the oldest events so that the push below ends at the limit: with 16 queued and the
    // limit lowered to 4, 13 go, 3 stay and the new one makes 4.
    if (inputQueue.size() >= queueLimit)
        inputQueue.erase(
            inputQueue.begin(),
            inputQueue.begin() + static_cast<long>(inputQueue.size() - queueLimit + 1));
    inputQueue.push_back(event);
}

// Clears only bit 31, so the count survives, and queues nothing: a reader of the input queue sees
// presses only.
void ZGLVirtualInput::ReleaseInputEvent(const InputEvent& event) {
    SpriteLock lock;
    const InputEvent* mapped = inputMap.Map(event);
    if (std::atomic<u32>* counter = Counter(mapped ? *mapped : event))
        counter->fetch_and(~kButtonHeld);
}

int ZGLVirtualInput::GetInputEvent(InputEvent* out) {
    SpriteLock lock;
    if (inputQueue.empty())
        return 1;
    if (out)
        *out = inputQueue.front();
    inputQueue.pop_front();
    return 0;
}

void ZGLVirtualInput::SetInputQueueLimit(u32 count) {
    SpriteLock lock;
    // Lowering the limit trims nothing here; the next press does.
    if (count != 0)
        queueLimit = count;
}

u32 ZGLVirtualInput::GetInputQueueLength() {
    SpriteLock lock;
    return static_cast<u32>(inputQueue.size());
}

void ZGLVirtualInput::FlushInputQueue() {
    SpriteLock lock;
    inputQueue.clear();
}

// ---- commands ----

void ZGLVirtualInput::AddCommand(const SSystem::SString& command, i64 parameter, i64 code,
                                 i32 priority, bool overwritable) {
    SpriteLock lock;
    // Both commands must be overwritable and have the same full text. The queued one then takes
    // the new parameter and code but keeps its place and priority.
    if (overwritable) {
        for (Command& queued : commandQueue) {
            if (queued.fOverwritable && queued.strFullID == command) {
                queued.nParam = parameter;
                queued.nCode = code;
                return;
            }
        }
    }
    // Skips entries of equal or higher priority, so equal ones stay first in, first out: a new 0
    // in 5, 0, 0, -1 goes before the -1.
    auto at = commandQueue.begin();
    while (at != commandQueue.end() && at->nPriority >= priority)
        ++at;
    commandQueue.insert(
        at, Command{command, CommandID(command), parameter, code, priority, overwritable});
}

int ZGLVirtualInput::GetCommand(Command* out) {
    SpriteLock lock;
    if (commandQueue.empty())
        return 1;
    if (out)
        *out = commandQueue.front();
    commandQueue.erase(commandQueue.begin());
    return 0;
}

u32 ZGLVirtualInput::GetCommandQueueLength() {
    SpriteLock lock;
    return static_cast<u32>(commandQueue.size());
}

void ZGLVirtualInput::FlushCommandQueue() {
    SpriteLock lock;
    commandQueue.clear();
}

// ---- joystick ----

bool ZGLVirtualInput::CaptureJoyStick(ZGLAbstractWindow* window) {
    if (!joyStickCaptured.load() && joyStick.BeginCapture(window) == 0)
        joyStickCaptured.store(true);
    return joyStickCaptured.load();
}

void ZGLVirtualInput::ReleaseJoyStick(ZGLAbstractWindow* window) {
    if (!joyStickCaptured.exchange(false))
        return;
    static_cast<void>(joyStick.ReleaseCapture(window));
}

void ZGLVirtualInput::GenerateJoyEvents(u32 stick, const UI::ZGLJoyStick::State& before,
                                        const UI::ZGLJoyStick::State& after) {
    auto send = [&](bool press, i64 code) {
        const InputEvent event{deviceJoyStick, stick, code, {}};
        if (press)
            PressInputEvent(event);
        else
            ReleaseInputEvent(event);
    };
    // Each axis crosses -0.5 for its negative code and 0.5 for its positive.
    auto axis = [&](float old, float now, i64 negative, i64 positive) {
        // Moving from -0.8 to 0.9 in one poll releases the negative code and presses the positive
        // one; exactly 0.5 or -0.5 counts as centred.
        if (old >= -0.5f && now < -0.5f)
            send(true, negative);
        else if (old < -0.5f && now >= -0.5f)
            send(false, negative);
        if (old <= 0.5f && now > 0.5f)
            send(true, positive);
        else if (old > 0.5f && now <= 0.5f)
            send(false, positive);
    };
    axis(before.x, after.x, kJoyLeft, kJoyRight);
    axis(before.y, after.y, kJoyUp, kJoyDown);
    // Set bits mark the buttons that differ. From binary 0101 to 0110, button 0 sends a release
    // with code 4 and button 1 a press with code 5.
    const u32 changed = before.buttons ^ after.buttons;
    for (u32 n = 0; n < 32; ++n)
        if (changed & (1u << n))
            send((after.buttons & (1u << n)) != 0, kJoyButton0 + n);
}

int ZGLVirtualInput::PollJoyStick() {
    if (!joyStickCaptured.load())
        return 1;
    SpriteLock lock;
    for (u32 stick = 0; stick < kJoyStickCount; ++stick) {
        UI::ZGLJoyStick::State state;
        if (joyStick.PollJoyStick(&state, stick) != 0) {
            // A failed read voids the baseline, so the next good one is not compared with an
            // outdated state.
            stateValid[stick] = false;
            continue;
        }
        // The first good read only sets the baseline.
        if (stateValid[stick])
            GenerateJoyEvents(stick, joyState[stick], state);
        joyState[stick] = state;
        stateValid[stick] = true;
    }
    // Set even when both reads failed, so GetAnalogJoyPosition waits out the interval before it
    // tries again.
    lastPollTime = SSystem::GetMillisecondTime();
    return 0;
}

bool ZGLVirtualInput::GetAnalogJoyPosition(float out[4], u32 stick) {
    SpriteLock lock;
    if (joyStickCaptured.load() && stick < kJoyStickCount) {
        // An age of 15 is still fresh, 16 polls. The poll also sends press and release events, so
        // asking for a position can fill the input queue.
        if (SSystem::GetMillisecondTime() - lastPollTime > kAnalogPollInterval)
            static_cast<void>(PollJoyStick());
        if (stateValid[stick]) {
            const UI::ZGLJoyStick::State& s = joyState[stick];
            out[0] = s.x;
            out[1] = s.y;
            out[2] = s.z;
            out[3] = s.r;
            return true;
        }
    }
    out[0] = out[1] = out[2] = out[3] = 0.0f;
    return false;
}

bool ZGLVirtualInput::IsJoyButtonPushing(u32 code, u32 stick) {
    if (stick >= kJoyStickCount || code >= kJoyCodeCount)
        return false;
    return (buttonCounters[stick][code].load() & kButtonHeld) != 0;
}

u32 ZGLVirtualInput::GetJoyButtonPushed(u32 code, u32 stick) {
    if (stick >= kJoyStickCount || code >= kJoyCodeCount)
        return 0;
    return buttonCounters[stick][code].load() & ~kButtonHeld;
}

void ZGLVirtualInput::ResetJoyButtonPushed(u32 code, u32 stick) {
    if (stick >= kJoyStickCount || code >= kJoyCodeCount)
        return;
    SpriteLock lock;
    buttonCounters[stick][code].fetch_and(kButtonHeld);
}

// Unlike ResetJoyButtonPushed this clears the held bits too, so IsJoyButtonPushing gives false
// until the next press event.
void ZGLVirtualInput::ResetAllJoyButtonPushed() {
    SpriteLock lock;
    for (auto& stick : buttonCounters)
        for (std::atomic<u32>& counter : stick)
            counter.store(0);
}

// ---- the polling timer ----

bool ZGLVirtualInput::PollingTimer::OnTimer(ZGLSprite*, u32) {
    ZGLVirtualInput* polled = input.Get();
    if (!polled)
        return true;
    // The result is ignored, so the timer keeps running while no joystick is captured; only a
    // missing input ends it.
    static_cast<void>(polled->PollJoyStick());
    return false;
}

}  // namespace ZerovaGL
