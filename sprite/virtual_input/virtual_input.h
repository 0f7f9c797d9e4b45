// ZGLVirtualInput: turns what the user does at a window (mouse buttons and
// wheel, keys, commands that reach the window, joystick axes and buttons)
// into device-independent input events, maps them through two sorted
// translation tables, counts joystick presses, and keeps the two queues a
// script polls: input events, and commands ordered by priority.
//
// Its input filter hangs on a window sprite as the window's post mouse and
// post key listener, so it sees what the sprite tree lets through. The
// filter maps through the pre-filter and delivers mapped keys and commands
// to its target sprite; what it does not deliver it presses or releases on
// its owner, which maps through the input map (the post-filter) and queues.
//
// Locking: every operation on the tables, queues, counters and joystick
// state runs under the graphics lock; the button counters are atomic as
// well, so IsJoyButtonPushing reads one without the lock.
#pragma once

#include <atomic>
#include <deque>
#include <vector>

#include "base/types.h"
#include "graphics/object/zgl_object.h"
#include "graphics/window/menus/joystick.h"
#include "runtime/object/reference.h"
#include "runtime/string/string.h"
#include "sprite/action/sprite_action.h"
#include "sprite/core/sprite.h"
#include "sprite/input/sprite_key_listener.h"
#include "sprite/input/sprite_mouse_listener.h"

namespace SSystem {
class SXMLDocument;
}

namespace ZerovaGL {

class ZGLAbstractWindow;
class ZGLWindowSprite;

class ZGLVirtualInput : public ZGLObject {
    NBX_DECLARE_CLASS()

public:
    // The value of InputEvent::typeDevice.
    enum DeviceType : i32 {
        deviceKeyboard = 0,  // codeKey: virtual key in bits 0-15, key flags 16-23
        deviceMouse = 1,     // 1 left, 2 right, 4 middle, 38 wheel down, 40 wheel up
        deviceJoyStick = 2,  // 0 up, 1 down, 2 left, 3 right, 4 + n button n
        deviceCommand = 3,   // the text in strCommand
        deviceSignal = 4,    // the text in strCommand
    };

    // Mouse codes the filter makes.
    static constexpr i64 kMouseLeft = 1;
    static constexpr i64 kMouseRight = 2;
    static constexpr i64 kMouseMiddle = 4;
    static constexpr i64 kMouseWheelNegative = 38;
    static constexpr i64 kMouseWheelPositive = 40;
    // Joystick codes: four directions, then 32 buttons.
    static constexpr i64 kJoyUp = 0;
    static constexpr i64 kJoyDown = 1;
    static constexpr i64 kJoyLeft = 2;
    static constexpr i64 kJoyRight = 3;
    static constexpr i64 kJoyButton0 = 4;
    static constexpr u32 kJoyStickCount = 2;
    static constexpr u32 kJoyCodeCount = 36;
    // Bit 31 of a button counter: held; bits 0-30 count the presses.
    static constexpr u32 kButtonHeld = 0x80000000u;
    static constexpr u32 kDefaultQueueLimit = 16;
    // Further lookups a mapping follows after its first hit.
    static constexpr u32 kMaxChainLookups = 256;

    struct InputEvent {
        i32 typeDevice = deviceKeyboard;
        i64 numDevice = 0;
        i64 codeKey = 0;
        SSystem::SString strCommand;

        // By device, number and code (signed), then the text: shorter first,
        // then the first differing UTF-16 unit.
        int Compare(const InputEvent& other) const;
        bool operator==(const InputEvent& other) const { return Compare(other) == 0; }
        bool operator<(const InputEvent& other) const { return Compare(other) < 0; }
    };

    // Input events mapped to output events, sorted by input; no two entries
    // have equal inputs.
    class KeyAssignTable {
    public:
        struct Entry {
            InputEvent input;
            InputEvent output;
        };

        // The index of the entry with that input, else where it would go.
        u32 FindPosition(const InputEvent& input) const;
        // The index of the entry with that input, or -1.
        int IndexOf(const InputEvent& input) const;
        // The output of the entry with that input, or null. Valid until the
        // table next changes.
        const InputEvent* Find(const InputEvent& input) const;
        // Replaces the output of an equal input in place, else inserts;
        // returns the entry's index.
        u32 Assign(const InputEvent& input, const InputEvent& output);
        // Assign of each entry in turn (a later equal input wins), in one
        // merge: a long description costs no more than sorting it.
        void AssignAll(std::vector<Entry> added);
        void Remove(const InputEvent& input);
        // Up to count entries from index (clipped to the end).
        void RemoveAt(u32 index, u32 count);
        void RemoveAll() { entries.clear(); }

        u32 GetCount() const { return static_cast<u32>(entries.size()); }
        const Entry& GetAt(u32 index) const { return entries[index]; }

        // The output the event maps to: a direct hit, else (when the code
        // carries modifier bits 16-23) the hit of the bare key; then the
        // chain of outputs found as inputs, at most kMaxChainLookups
        // further. Null when neither lookup hits.
        const InputEvent* Map(const InputEvent& input) const;

    private:
        std::vector<Entry> entries;
    };

    struct Command {
        SSystem::SString strFullID;  // as posted
        SSystem::SString strID;      // after the last '\' or '/'
        i64 nParam = 0;
        i64 nCode = 0;
        i32 nPriority = 0;  // -5 low, -1 below, 0 normal, 1 above, 5 high
        bool fOverwritable = false;
    };

    // The listener a window sprite carries for its whole window; see the
    // file comment. Without an owner (a free-standing filter) joystick
    // outputs for the directions become arrow keys at the target and
    // undelivered events go nowhere.
    class InputFilter : public ZGLSpriteMouseListener, public ZGLSpriteKeyListener {
    public:
        static const NBXClassInfo classInfo;
        const NBXClassInfo* GetClassInfo() const override { return &classInfo; }
        const char* GetClassName() const override { return classInfo.className; }
        // An input filter, both listeners, ZGLObject and its ancestors; a
        // cast gives the key-listener part for the key listener's record
        // and the mouse-listener part for every other.
        bool IsKindOf(const NBXClassInfo* record) const override;
        void* DynamicCast(const NBXClassInfo* record) override;
        using ZGLSpriteMouseListener::operator new;
        using ZGLSpriteMouseListener::operator delete;

        explicit InputFilter(ZGLVirtualInput* owner = nullptr) : owner(owner) {}

        // ---- mouse ----
        // Presses and at once releases the wheel code on the owner; never
        // consumes (amount 0 does nothing).
        bool OnMouseWheel(ZGLSprite* sprite, i32 delta, double x, double y, u64 flags,
                          u64 extra) override;
        bool OnLButtonDown(ZGLSprite* sprite, double x, double y, u64 flags, u64 extra) override;
        bool OnLButtonUp(ZGLSprite* sprite, double x, double y, u64 flags, u64 extra) override;
        bool OnRButtonDown(ZGLSprite* sprite, double x, double y, u64 flags, u64 extra) override;
        bool OnRButtonUp(ZGLSprite* sprite, double x, double y, u64 flags, u64 extra) override;

        // ---- keys and commands ----
        bool OnKeyDown(ZGLSprite* sprite, u64 key, u64 flags) override;
        bool OnKeyUp(ZGLSprite* sprite, u64 key, u64 flags) override;
        // A command mapped to a key becomes a whole key press; an unmapped
        // one is queued on the owner ("ID_WINDOW_POLL_JOY_STICK" polls).
        bool OnCommand(ZGLSprite* sprite, const SSystem::SString& command, i64 parameter, i64 code,
                       i32 priority, bool overwritable) override;

        // The pre-filter mapping (under the graphics lock).
        const InputEvent* Map(const InputEvent& input);

        ZGLVirtualInput* GetOwner() const { return owner; }
        ZGLSprite* GetTarget() const { return target.Get(); }
        // The sprite that receives mapped keys and commands (null: none).
        void SetTarget(ZGLSprite* sprite) { target = sprite; }
        KeyAssignTable& GetPrefilter() { return prefilter; }

    private:
        // Mouse button and key events; true when consumed.
        bool DeliverDown(const InputEvent& event);
        bool DeliverUp(const InputEvent& event);
        bool DeliverCommand(const SSystem::SString& command, i64 parameter, i64 code, i32 priority,
                            bool overwritable);

        ZGLVirtualInput* owner;
        SSystem::SSmartReference<ZGLSprite> target;
        KeyAssignTable prefilter;
    };

    class PollingTimer;

    ZGLVirtualInput();
    ~ZGLVirtualInput() override;
    ZGLVirtualInput(const ZGLVirtualInput&) = delete;
    ZGLVirtualInput& operator=(const ZGLVirtualInput&) = delete;

    // ---- joystick ----
    // 0 after polling both joysticks (pressing and releasing what changed
    // since the last read), 1 when no joystick is captured.
    virtual int PollJoyStick();
    // x, y, z, r of a captured joystick with a valid state (polled first
    // when the last poll is over 15 ms old); else zeros and false.
    virtual bool GetAnalogJoyPosition(float out[4], u32 stick);
    // Whether the button (or direction) is held; false out of range.
    virtual bool IsJoyButtonPushing(u32 code, u32 stick);
    // The presses counted; 0 out of range.
    u32 GetJoyButtonPushed(u32 code, u32 stick);
    // Clears the count, keeps the held bit.
    void ResetJoyButtonPushed(u32 code, u32 stick);
    void ResetAllJoyButtonPushed();
    bool IsJoyStickCaptured() const { return joyStickCaptured.load(); }
    // Starts the capture on the window unless one is on: true when this
    // call or an earlier one captured.
    bool CaptureJoyStick(ZGLAbstractWindow* window);
    // Ends a capture made with CaptureJoyStick.
    void ReleaseJoyStick(ZGLAbstractWindow* window);

    // ---- the window ----
    // The filter becomes the window sprite's post mouse and key listener;
    // the joystick is captured on its window unless it is already.
    void AttachPostListenerToWindow(ZGLWindowSprite* windowSprite);
    // Drops the window sprite's post listeners (whatever they are) and ends
    // the joystick capture.
    void DetachPostListenerToWindow(ZGLWindowSprite* windowSprite);

    // ---- input events ----
    // Counts and queues: the mapped event drives the counters and a
    // command; the event as it came is queued.
    void PressInputEvent(const InputEvent& event);
    void ReleaseInputEvent(const InputEvent& event);
    // 0 and the oldest event taken, 1 when the queue is empty.
    int GetInputEvent(InputEvent* out);
    // 0 is ignored.
    void SetInputQueueLimit(u32 count);
    u32 GetInputQueueLimit() const { return queueLimit; }
    u32 GetInputQueueLength();
    void FlushInputQueue();

    // ---- commands ----
    void AddCommand(const SSystem::SString& command, i64 parameter, i64 code, i32 priority,
                    bool overwritable);
    // 0 and the head command taken, 1 when the queue is empty.
    int GetCommand(Command* out);
    u32 GetCommandQueueLength();
    void FlushCommandQueue();

    // ---- tables ----
    // The input-map mapping (under the graphics lock).
    const InputEvent* MapInputEvent(const InputEvent& input);
    InputFilter& GetInputFilter() { return filter; }
    KeyAssignTable& GetInputMap() { return inputMap; }

    // Replace the table with a filter file: 1 (table kept) when the file
    // cannot be opened or parsed; otherwise the table is emptied and
    // ReadFilter's result returned.
    int LoadPrefilter(const char16_t* path);
    int LoadPostfilter(const char16_t* path);
    // The same on a document the caller parsed.
    int ReadPrefilter(const SSystem::SXMLDocument* document);
    int ReadPostfilter(const SSystem::SXMLDocument* document);
    // Adds the node's "key_assign" entries to the table (a document: its
    // first "filter" element; 1 when it has none). Malformed entries and
    // entries that map an event to itself are skipped.
    static int ReadFilter(KeyAssignTable* table, const SSystem::SXMLDocument* node);
    // One "input" or "output" element: 0 and the event, 1 on failure.
    static int ParseInputEvent(InputEvent* out, const SSystem::SXMLDocument* element);

private:
    int LoadFilter(KeyAssignTable* table, const char16_t* path);
    int ReplaceFilter(KeyAssignTable* table, const SSystem::SXMLDocument* document);
    // Presses or releases the codes that differ between two states.
    void GenerateJoyEvents(u32 stick, const UI::ZGLJoyStick::State& before,
                           const UI::ZGLJoyStick::State& after);
    std::atomic<u32>* Counter(const InputEvent& event);

    InputFilter filter;
    KeyAssignTable inputMap;
    // Changed outside the graphics lock: a capture waits for the window's
    // thread, which may itself wait for the lock.
    std::atomic<bool> joyStickCaptured{false};
    bool stateValid[kJoyStickCount] = {false, false};
    UI::ZGLJoyStick joyStick;
    UI::ZGLJoyStick::State joyState[kJoyStickCount];
    u64 lastPollTime = 0;
    std::atomic<u32> buttonCounters[kJoyStickCount][kJoyCodeCount];
    std::deque<InputEvent> inputQueue;
    u32 queueLimit = kDefaultQueueLimit;
    std::vector<Command> commandQueue;
};

// A sprite timer that polls a virtual input's joysticks on every tick, and
// drops itself once it has none to poll.
class ZGLVirtualInput::PollingTimer : public ZGLSpriteTimer {
    NBX_DECLARE_CLASS()

public:
    bool OnTimer(ZGLSprite* sprite, u32 elapsed) override;

    ZGLVirtualInput* GetVirtualInput() const { return input.Get(); }
    void SetVirtualInput(ZGLVirtualInput* value) { input = value; }

private:
    SSystem::SSmartReference<ZGLVirtualInput> input;
};

}  // namespace ZerovaGL
