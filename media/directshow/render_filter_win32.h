// The engine's DirectShow video renderer and its seeking pass-through. The
// renderer accepts uncompressed RGB video (RGB24, RGB32, ARGB32 with a
// VIDEOINFOHEADER), schedules each sample against the graph's clock, turns
// the frames it shows into an engine image, delivers the end of the stream
// and tells its player about both. The pin, the enumerators and the
// pass-through count their references into the filter's.
#pragma once

#include "media/directshow/directshow_system_win32.h"

#include <atomic>
#include <string>

#include "graphics/object/smart_image.h"
#include "media/directshow/render_media_player.h"
#include "media/directshow/renderer_timing.h"
#include "runtime/thread/sync.h"

namespace ZerovaGL {

class ZGLDSRenderMediaPlayer::Filter final : public IBaseFilter,
                                             public IAMovieSetup,
                                             public IQualProp,
                                             public IQualityControl {
public:
    static const CLSID kClassId;
    static constexpr u32 kVideoHeaderBytes = 88;

    // Reference count 1; `player` may be null (tests).
    explicit Filter(ZGLDSRenderMediaPlayer* player);
    Filter(const Filter&) = delete;
    Filter& operator=(const Filter&) = delete;

    // IUnknown
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID id, void** object) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;
    // IBaseFilter
    HRESULT STDMETHODCALLTYPE GetClassID(CLSID* id) override;
    HRESULT STDMETHODCALLTYPE Stop() override;
    HRESULT STDMETHODCALLTYPE Pause() override;
    HRESULT STDMETHODCALLTYPE Run(REFERENCE_TIME start) override;
    HRESULT STDMETHODCALLTYPE GetState(DWORD timeout, FILTER_STATE* state) override;
    HRESULT STDMETHODCALLTYPE SetSyncSource(IReferenceClock* clock) override;
    HRESULT STDMETHODCALLTYPE GetSyncSource(IReferenceClock** clock) override;
    HRESULT STDMETHODCALLTYPE EnumPins(IEnumPins** pins) override;
    HRESULT STDMETHODCALLTYPE FindPin(LPCWSTR id, IPin** pin) override;
    HRESULT STDMETHODCALLTYPE QueryFilterInfo(FILTER_INFO* info) override;
    HRESULT STDMETHODCALLTYPE JoinFilterGraph(IFilterGraph* graph, LPCWSTR name) override;
    HRESULT STDMETHODCALLTYPE QueryVendorInfo(LPWSTR* info) override;
    // IAMovieSetup
    HRESULT STDMETHODCALLTYPE Register() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE Unregister() override { return S_OK; }
    // IQualProp
    HRESULT STDMETHODCALLTYPE get_FramesDroppedInRenderer(int* frames) override;
    HRESULT STDMETHODCALLTYPE get_FramesDrawn(int* frames) override;
    HRESULT STDMETHODCALLTYPE get_AvgFrameRate(int* rate) override;
    HRESULT STDMETHODCALLTYPE get_Jitter(int* jitter) override;
    HRESULT STDMETHODCALLTYPE get_AvgSyncOffset(int* offset) override;
    HRESULT STDMETHODCALLTYPE get_DevSyncOffset(int* deviation) override;
    // IQualityControl
    HRESULT STDMETHODCALLTYPE Notify(IBaseFilter* sender, Quality quality) override;
    HRESULT STDMETHODCALLTYPE SetSink(IQualityControl* sink) override;

    // The media-type check: S_OK or S_FALSE.
    static HRESULT CheckMediaType(const AM_MEDIA_TYPE* type);
    HRESULT SetMediaType(const AM_MEDIA_TYPE* type);
    InputPin* GetPin();
    bool IsPinConnected();
    ZGLImageObject* GetFrameImage() { return &frameImage_; }
    SSystem::SCriticalSection& ImageLock() { return imageLock_; }
    // The player goes away: no more calls into it.
    void DetachPlayer();

    // Called by the pin.
    HRESULT Receive(IMediaSample* sample);
    HRESULT EndOfStream();
    HRESULT BeginFlush();
    HRESULT EndFlush();
    void CompleteConnect();
    HRESULT BreakConnect();
    void Inactive();
    bool IsStopped();
    FILTER_STATE State() const { return state_; }
    void NotifyEvent(long code, LONG_PTR first, LONG_PTR second);
    PosPassThru* GetPassThrough();
    // Draws a sample into the frame image (the renderer lock held).
    HRESULT Draw(IMediaSample* sample);

private:
    friend class InputPin;
    ~Filter();
    HRESULT CompleteStateChange(FILTER_STATE previous);
    HRESULT StartStreaming();
    void StopStreaming();
    bool ScheduleSample(IMediaSample* sample);
    void SendEndOfStream();
    void DeliverEndOfStream();
    void ResetEndOfStream();
    void CancelAdvice();
    void WaitForReceiveToLeave();
    void ReleasePendingSample();
    HRESULT SendQuality(const directshow::QualityMessage& message);
    static void CALLBACK EndOfStreamTimer(UINT id, UINT, DWORD_PTR self, DWORD_PTR, DWORD_PTR);

    std::atomic<ULONG> references_{1};
    std::u16string name_ = u"Renderer";
    std::atomic<ZGLDSRenderMediaPlayer*> player_;
    SSystem::SCriticalSection interfaceLock_;
    SSystem::SCriticalSection rendererLock_;
    SSystem::SCriticalSection imageLock_;
    HANDLE stateChanged_ = nullptr;
    HANDLE renderEvent_ = nullptr;
    HANDLE threadSignal_ = nullptr;
    PosPassThru* passThrough_ = nullptr;
    InputPin* pin_ = nullptr;
    IMediaSample* pending_ = nullptr;
    IMediaEventSink* eventSink_ = nullptr;
    IReferenceClock* clock_ = nullptr;
    IFilterGraph* graph_ = nullptr;
    IQualityControl* qualitySink_ = nullptr;
    FILTER_STATE state_ = State_Stopped;
    REFERENCE_TIME streamStart_ = 0;
    REFERENCE_TIME signalTime_ = 0;
    bool abort_ = false;
    bool streaming_ = false;
    bool endOfStreamReceived_ = false;
    bool endOfStreamDelivered_ = false;
    bool repaint_ = true;
    std::atomic<bool> inReceive_{false};
    DWORD_PTR adviseCookie_ = 0;
    std::atomic<UINT> endOfStreamTimer_{0};
    directshow::RendererTiming timing_;
    VIDEOINFOHEADER videoFormat_ = {};
    ZGLSmartImage frameImage_;
};

}  // namespace ZerovaGL
