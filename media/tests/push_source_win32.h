// A DirectShow push source for the renderer's tests: one output pin "Out"
// that delivers 4 x 4 RGB24 frames, each a solid colour of a list, 25 a
// second, as a splitter must: a new segment, the samples from the current
// position to the stop position, then the end of the stream. A seek flushes
// downstream, stops the delivery and starts it again at the new position.
// Its frames arrive whatever the machine's load: the system's splitter
// loses those a seek brings when they come before its own flush has ended.
#pragma once

// (the system's headers after the engine's)
#include "media/directshow/directshow_system_win32.h"

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/types.h"

namespace nbx_test {

class PushSource final : public IBaseFilter {
public:
    static constexpr REFERENCE_TIME kFrameTime = 400000;  // 40 ms
    static constexpr i32 kSide = 4;

    // Colours as 0xRRGGBB, one a frame. Reference count 1.
    explicit PushSource(std::vector<u32> colours);
    PushSource(const PushSource&) = delete;
    PushSource& operator=(const PushSource&) = delete;

    IPin* OutPin();

    // IUnknown
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID id, void** object) override;
    ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
    ULONG STDMETHODCALLTYPE Release() override;

    // IBaseFilter
    HRESULT STDMETHODCALLTYPE GetClassID(CLSID* id) override;
    HRESULT STDMETHODCALLTYPE Stop() override;
    HRESULT STDMETHODCALLTYPE Pause() override;
    HRESULT STDMETHODCALLTYPE Run(REFERENCE_TIME start) override;
    HRESULT STDMETHODCALLTYPE GetState(DWORD timeout, FILTER_STATE* state) override;
    HRESULT STDMETHODCALLTYPE SetSyncSource(IReferenceClock*) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE GetSyncSource(IReferenceClock** clock) override;
    HRESULT STDMETHODCALLTYPE EnumPins(IEnumPins** pins) override;
    HRESULT STDMETHODCALLTYPE FindPin(LPCWSTR id, IPin** pin) override;
    HRESULT STDMETHODCALLTYPE QueryFilterInfo(FILTER_INFO* info) override;
    HRESULT STDMETHODCALLTYPE JoinFilterGraph(IFilterGraph* graph, LPCWSTR name) override;
    HRESULT STDMETHODCALLTYPE QueryVendorInfo(LPWSTR*) override { return E_NOTIMPL; }

    // Seeks that moved the current position, and the last position sought
    // (-1 before any).
    int Seeks();
    REFERENCE_TIME LastSeek();

private:
    class Pin;
    class Enumerator;
    friend class Pin;

    ~PushSource();
    REFERENCE_TIME Duration() const;
    // With the lock held: the delivery thread for the current position.
    void StartDelivery();
    // Without the lock: stops the delivery thread and waits for it; with
    // `flush`, downstream lets go of what it holds first.
    void StopDelivery(bool flush);
    HRESULT Seek(LONGLONG* current, DWORD currentFlags, LONGLONG* stop, DWORD stopFlags);
    void Deliver(REFERENCE_TIME from, REFERENCE_TIME stop);
    bool Stopping();

    std::atomic<ULONG> references_{1};
    Pin* pin_ = nullptr;
    std::vector<u32> colours_;
    VIDEOINFOHEADER format_{};
    AM_MEDIA_TYPE type_{};
    std::mutex mutex_;
    FILTER_STATE state_ = State_Stopped;
    IFilterGraph* graph_ = nullptr;
    std::wstring name_;
    IPin* connected_ = nullptr;
    IMemInputPin* input_ = nullptr;
    IMemAllocator* allocator_ = nullptr;
    REFERENCE_TIME position_ = 0;
    REFERENCE_TIME stop_ = 0;
    int seeks_ = 0;
    REFERENCE_TIME lastSeek_ = -1;
    std::thread delivery_;
    bool stopping_ = false;
};

}  // namespace nbx_test
