/*
 * Renders video from a DirectShow graph into an image: the input pin takes samples from upstream,
 * and the filter keeps at most one pending until its time, converts it into frameImage_ and tells
 * the player. Receive blocks the upstream thread on two events, renderEvent_ (time to draw) and
 * threadSignal_ (Stop or a flush wants it out). State changes hold interfaceLock_; the pending
 * sample is handled under rendererLock_. The pin and the position object count their references on
 * the filter, which deletes them. An end of stream is held back until the pending sample is gone.
 */
#include "media/directshow/render_filter_win32.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "media/directshow/media_type_win32.h"
#include "media/directshow/one_pin_enumerator_win32.h"
#include "media/directshow/video_frame.h"

namespace ZerovaGL {

const CLSID ZGLDSRenderMediaPlayer::Filter::kClassId = {
    0xD20A1D95, 0x705D, 0x4454, {0x9B, 0x2F, 0xB3, 0xD7, 0xDD, 0xB8, 0x5F, 0x83}};

namespace {

// Serves as both the pin's name and its id: QueryId hands it out and FindPin compares against it,
// so both must use the same string.
constexpr wchar_t kPinName[] = L"In";
constexpr DWORD kAllocatorContext = 1;  // CLSCTX_INPROC_SERVER
// Receive waits in steps of this length and goes round again on a timeout, so it sets no limit on
// the whole wait.
constexpr u32 kWaitStepMilliseconds = 100;
// REFERENCE_TIME counts units of 100 nanoseconds, so 10000 of them make a millisecond.
constexpr i64 kUnitsPerMillisecond = 10000;
// An end of stream due sooner than this is delivered at once instead of through a timer.
constexpr i64 kImmediateEndMilliseconds = 50;
// Of the three subtypes CheckMediaType accepts, this is the one for which SetMediaType asks for a
// different image format.
const GUID kSubtypeArgb32 = {
    0x773C9AC0, 0x3274, 0x11D0, {0xB7, 0x24, 0x00, 0xAA, 0x00, 0x6C, 0x1A, 0x01}};

// What GetProperties is asked for: the whole record, 48 bytes with 32-bit
// pointers and 64 with 64-bit ones (their alignment pads it twice).
static_assert(sizeof(AM_SAMPLE2_PROPERTIES) == (sizeof(void*) == 8 ? 64 : 48));

// Holds a critical section for a scope, with Leave to give it up early. The pointer doubles as the
// "still held" flag, so the destructor does nothing after a Leave. A hold cannot take its section
// again; Receive makes a second hold for that.
class SectionHold {
public:
    explicit SectionHold(SSystem::SCriticalSection& section) : section_(&section) {
        section_->Lock();
    }
    ~SectionHold() { Leave(); }
    void Leave() {
        if (section_)
            section_->Unlock();
        section_ = nullptr;
    }
    SectionHold(const SectionHold&) = delete;
    SectionHold& operator=(const SectionHold&) = delete;

private:
    SSystem::SCriticalSection* section_;
};

// Takes the pointer by reference and nulls it, so a repeated call releases nothing and the field
// can be tested against null afterwards.
template <class Interface>
void ReleaseInterface(Interface*& object) {
    if (object != nullptr)
        object->Release();
    object = nullptr;
}

// Failures that only say a type did not suit. TryTypes passes over them and remembers the first
// failure of another kind.
bool IsQuietFailure(HRESULT result) {
    return result == E_FAIL || result == E_INVALIDARG || result == VFW_E_TYPE_NOT_ACCEPTED;
}

// A type check's answer as the connection reports it.
HRESULT AsTypeFailure(HRESULT check) {
    if (check == S_OK)
        return S_OK;
    // S_FALSE, which CheckMediaType gives for an unsuitable type, is a success code, so it must
    // become a failure before it is returned from a connection attempt.
    if (SUCCEEDED(check) || check == E_FAIL || check == E_INVALIDARG)
        return VFW_E_TYPE_NOT_ACCEPTED;
    return check;
}

}  // namespace

// ---- the position pass-through ----

class ZGLDSRenderMediaPlayer::PosPassThru final : public IMediaSeeking, public IMediaPosition {
public:
    // Neither the filter nor the pin is referenced: the filter owns both objects, and a reference
    // back to it would keep it alive for ever.
    PosPassThru(Filter& filter, IPin* pin) : filter_(filter), pin_(pin) {}
    ~PosPassThru() { ReleaseInterface(typeInfo_); }

    // Its references are the filter's, so that the filter, which deletes
    // it, lives while anybody holds it.
    ULONG STDMETHODCALLTYPE AddRef() override { return filter_.AddRef(); }
    ULONG STDMETHODCALLTYPE Release() override { return filter_.Release(); }
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID id, void** object) override {
        if (object == nullptr)
            return E_POINTER;
        // Two bases bring an IUnknown each. The answer goes through IMediaSeeking, since COM
        // expects an object to give the same IUnknown pointer each time. IDispatch is reached
        // through IMediaPosition, which derives from it.
        if (id == IID_IUnknown || id == IID_IMediaSeeking) {
            *object = static_cast<IMediaSeeking*>(this);
        } else if (id == IID_IMediaPosition || id == IID_IDispatch) {
            *object = static_cast<IMediaPosition*>(this);
        } else {
            *object = nullptr;
            return E_NOINTERFACE;
        }
        AddRef();
        return S_OK;
    }

    // Media time of the last sample received.
    void Register(IMediaSample* sample) {
        REFERENCE_TIME start = 0;
        REFERENCE_TIME stop = 0;
        // A sample without a time leaves the last known position in place.
        if (FAILED(sample->GetTime(&start, &stop)))
            return;
        SectionHold hold(lock_);
        start_ = start;
        stop_ = stop;
        valid_ = true;
    }
    // Moves the remembered position to the stop position that upstream reports. When no sample has
    // set a position since the last Reset, or upstream gives no answer, nothing changes.
    void EndOfStream() {
        LONGLONG stop = 0;
        bool valid;
        {
            // The lock covers only the access to the fields; it is not held around
            // GetStopPosition, which calls into the upstream filter.
            SectionHold hold(lock_);
            valid = valid_;
        }
        if (valid && SUCCEEDED(GetStopPosition(&stop))) {
            SectionHold hold(lock_);
            start_ = stop;
            stop_ = stop;
        }
    }
    // With valid_ false, GetCurrentPosition asks upstream again. Inactive and EndFlush call this
    // so that a time from before a stop or flush is not reported after it.
    void Reset() {
        SectionHold hold(lock_);
        start_ = 0;
        stop_ = 0;
        valid_ = false;
    }

    // IMediaSeeking: forwarded to the upstream pin's.
    template <class Call>
    HRESULT Forward(Call call) {
        // The peer is looked up afresh for each call, so a reconnected pin is followed with no
        // state kept here. E_NOTIMPL is the answer while the pin is unconnected or the upstream
        // pin lacks the interface.
        IMediaSeeking* peer = Peer<IMediaSeeking>(IID_IMediaSeeking);
        if (peer == nullptr)
            return E_NOTIMPL;
        const HRESULT result = call(peer);
        peer->Release();
        return result;
    }
    template <class Call>
    HRESULT ForwardPosition(Call call) {
        IMediaPosition* peer = Peer<IMediaPosition>(IID_IMediaPosition);
        if (peer == nullptr)
            return E_NOTIMPL;
        const HRESULT result = call(peer);
        peer->Release();
        return result;
    }

    HRESULT STDMETHODCALLTYPE GetCapabilities(DWORD* c) override {
        return Forward([&](IMediaSeeking* p) { return p->GetCapabilities(c); });
    }
    HRESULT STDMETHODCALLTYPE CheckCapabilities(DWORD* c) override {
        return Forward([&](IMediaSeeking* p) { return p->CheckCapabilities(c); });
    }
    HRESULT STDMETHODCALLTYPE IsFormatSupported(const GUID* f) override {
        return Forward([&](IMediaSeeking* p) { return p->IsFormatSupported(f); });
    }
    HRESULT STDMETHODCALLTYPE QueryPreferredFormat(GUID* f) override {
        return Forward([&](IMediaSeeking* p) { return p->QueryPreferredFormat(f); });
    }
    HRESULT STDMETHODCALLTYPE GetTimeFormat(GUID* f) override {
        return Forward([&](IMediaSeeking* p) { return p->GetTimeFormat(f); });
    }
    HRESULT STDMETHODCALLTYPE IsUsingTimeFormat(const GUID* f) override {
        return Forward([&](IMediaSeeking* p) { return p->IsUsingTimeFormat(f); });
    }
    HRESULT STDMETHODCALLTYPE SetTimeFormat(const GUID* f) override {
        return Forward([&](IMediaSeeking* p) { return p->SetTimeFormat(f); });
    }
    HRESULT STDMETHODCALLTYPE GetDuration(LONGLONG* d) override {
        return Forward([&](IMediaSeeking* p) { return p->GetDuration(d); });
    }
    HRESULT STDMETHODCALLTYPE GetStopPosition(LONGLONG* s) override {
        return Forward([&](IMediaSeeking* p) { return p->GetStopPosition(s); });
    }
    // Answers from the last sample's start time, which upstream converts from media time to the
    // current format (that is what the null target format asks for). It falls back to upstream's
    // own position when no sample has set a time, when the conversion does not return S_OK or when
    // current is null.
    HRESULT STDMETHODCALLTYPE GetCurrentPosition(LONGLONG* current) override {
        {
            SectionHold hold(lock_);
            if (valid_ && current != nullptr) {
                const LONGLONG start = start_;
                // start_ has been copied, so the lock need not be held during the call upstream.
                hold.Leave();
                if (ConvertTimeFormat(current, nullptr, start, &TIME_FORMAT_MEDIA_TIME) == S_OK)
                    return S_OK;
            }
        }
        return Forward([&](IMediaSeeking* p) { return p->GetCurrentPosition(current); });
    }
    HRESULT STDMETHODCALLTYPE ConvertTimeFormat(LONGLONG* target, const GUID* targetFormat,
                                                LONGLONG source,
                                                const GUID* sourceFormat) override {
        return Forward([&](IMediaSeeking* p) {
            return p->ConvertTimeFormat(target, targetFormat, source, sourceFormat);
        });
    }
    HRESULT STDMETHODCALLTYPE SetPositions(LONGLONG* current, DWORD currentFlags, LONGLONG* stop,
                                           DWORD stopFlags) override {
        return Forward([&](IMediaSeeking* p) {
            return p->SetPositions(current, currentFlags, stop, stopFlags);
        });
    }
    HRESULT STDMETHODCALLTYPE GetPositions(LONGLONG* current, LONGLONG* stop) override {
        return Forward([&](IMediaSeeking* p) { return p->GetPositions(current, stop); });
    }
    HRESULT STDMETHODCALLTYPE GetAvailable(LONGLONG* earliest, LONGLONG* latest) override {
        return Forward([&](IMediaSeeking* p) { return p->GetAvailable(earliest, latest); });
    }
    HRESULT STDMETHODCALLTYPE SetRate(double rate) override {
        // A rate of zero is refused here, without asking upstream.
        if (rate == 0.0)
            return E_INVALIDARG;
        return Forward([&](IMediaSeeking* p) { return p->SetRate(rate); });
    }
    HRESULT STDMETHODCALLTYPE GetRate(double* rate) override {
        return Forward([&](IMediaSeeking* p) { return p->GetRate(rate); });
    }
    HRESULT STDMETHODCALLTYPE GetPreroll(LONGLONG* preroll) override {
        return Forward([&](IMediaSeeking* p) { return p->GetPreroll(preroll); });
    }

    // IDispatch
    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override {
        if (count == nullptr)
            return E_POINTER;
        *count = 1;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT index, LCID locale, ITypeInfo** info) override;
    // Names are resolved by the type information of IMediaPosition, so the accepted names and
    // their ids are the ones its type library defines.
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID locale,
                                            DISPID* ids) override {
        ITypeInfo* info = nullptr;
        const HRESULT got = GetTypeInfo(0, locale, &info);
        if (FAILED(got))
            return got;
        const HRESULT result = info->GetIDsOfNames(names, count, ids);
        info->Release();
        return result;
    }
    HRESULT STDMETHODCALLTYPE Invoke(DISPID member, REFIID id, LCID locale, WORD flags,
                                     DISPPARAMS* parameters, VARIANT* result, EXCEPINFO* exception,
                                     UINT* argumentError) override {
        // IDispatch reserves this argument and requires the null id; anything else is refused
        // before the type information is loaded.
        if (id != GUID_NULL)
            return DISP_E_UNKNOWNINTERFACE;
        ITypeInfo* info = nullptr;
        const HRESULT got = GetTypeInfo(0, locale, &info);
        if (FAILED(got))
            return got;
        // ITypeInfo::Invoke calls through the vtable that the type information describes, so it
        // must be given the IMediaPosition base and not the object's first base.
        const HRESULT answer = info->Invoke(static_cast<IMediaPosition*>(this), member, flags,
                                            parameters, result, exception, argumentError);
        info->Release();
        return answer;
    }

    // IMediaPosition: forwarded to the upstream pin's.
    HRESULT STDMETHODCALLTYPE get_Duration(REFTIME* t) override {
        return ForwardPosition([&](IMediaPosition* p) { return p->get_Duration(t); });
    }
    HRESULT STDMETHODCALLTYPE put_CurrentPosition(REFTIME t) override {
        return ForwardPosition([&](IMediaPosition* p) { return p->put_CurrentPosition(t); });
    }
    HRESULT STDMETHODCALLTYPE get_CurrentPosition(REFTIME* t) override {
        return ForwardPosition([&](IMediaPosition* p) { return p->get_CurrentPosition(t); });
    }
    HRESULT STDMETHODCALLTYPE get_StopTime(REFTIME* t) override {
        return ForwardPosition([&](IMediaPosition* p) { return p->get_StopTime(t); });
    }
    HRESULT STDMETHODCALLTYPE put_StopTime(REFTIME t) override {
        return ForwardPosition([&](IMediaPosition* p) { return p->put_StopTime(t); });
    }
    HRESULT STDMETHODCALLTYPE get_PrerollTime(REFTIME* t) override {
        return ForwardPosition([&](IMediaPosition* p) { return p->get_PrerollTime(t); });
    }
    HRESULT STDMETHODCALLTYPE put_PrerollTime(REFTIME t) override {
        return ForwardPosition([&](IMediaPosition* p) { return p->put_PrerollTime(t); });
    }
    HRESULT STDMETHODCALLTYPE put_Rate(double r) override {
        return ForwardPosition([&](IMediaPosition* p) { return p->put_Rate(r); });
    }
    HRESULT STDMETHODCALLTYPE get_Rate(double* r) override {
        return ForwardPosition([&](IMediaPosition* p) { return p->get_Rate(r); });
    }
    HRESULT STDMETHODCALLTYPE CanSeekForward(LONG* can) override {
        return ForwardPosition([&](IMediaPosition* p) { return p->CanSeekForward(can); });
    }
    HRESULT STDMETHODCALLTYPE CanSeekBackward(LONG* can) override {
        return ForwardPosition([&](IMediaPosition* p) { return p->CanSeekBackward(can); });
    }

private:
    // Finds an interface on the pin at the other end of the connection, or null. The caller owns
    // the reference on the result; the one that ConnectedTo added to the pin is released here.
    template <class Interface>
    Interface* Peer(REFIID id) {
        IPin* connected = nullptr;
        if (pin_ == nullptr || FAILED(pin_->ConnectedTo(&connected)) || connected == nullptr)
            return nullptr;
        Interface* peer = nullptr;
        const HRESULT got = connected->QueryInterface(id, reinterpret_cast<void**>(&peer));
        connected->Release();
        return SUCCEEDED(got) ? peer : nullptr;
    }

    Filter& filter_;
    // Not referenced: the filter destroys this object before the pin.
    IPin* pin_;
    // Loaded by the first successful GetTypeInfo and kept until destruction; typeLock_ guards it.
    ITypeInfo* typeInfo_ = nullptr;
    SSystem::SCriticalSection typeLock_;
    // Guards start_, stop_ and valid_, which Register writes on the streaming thread while another
    // thread may ask for the position.
    SSystem::SCriticalSection lock_;
    LONGLONG start_ = 0;
    LONGLONG stop_ = 0;
    bool valid_ = false;
};

namespace {

// Loaded once on first use and not freed by this code, so the function pointers taken from it stay
// usable.
HMODULE AutomationLibrary() {
    static HMODULE library = LoadLibraryW(L"OleAut32.dll");
    return library;
}

// Puts a Win32 error code into HRESULT form: 126 (0x7E) becomes 0x8007007E. It must run before
// another API call replaces the thread's last error.
HRESULT LastErrorResult() {
    return static_cast<HRESULT>(GetLastError() | 0x80070000u);
}

}  // namespace

// Returns the type information of IMediaPosition and loads it on the first call. The registered
// type library is tried first; if that fails, control.tlb is loaded by name. A failed load leaves
// typeInfo_ null, so a later call tries again.
HRESULT ZGLDSRenderMediaPlayer::PosPassThru::GetTypeInfo(UINT index, LCID locale,
                                                         ITypeInfo** info) {
    if (info == nullptr)
        return E_POINTER;
    *info = nullptr;
    if (index != 0)
        return TYPE_E_ELEMENTNOTFOUND;
    SectionHold hold(typeLock_);
    if (typeInfo_ == nullptr) {
        HMODULE automation = AutomationLibrary();
        if (automation == nullptr)
            return LastErrorResult();
        using LoadRegistered = HRESULT(WINAPI*)(REFGUID, WORD, WORD, LCID, ITypeLib**);
        using LoadByName = HRESULT(WINAPI*)(LPCOLESTR, ITypeLib**);
        auto loadRegistered = reinterpret_cast<LoadRegistered>(
            reinterpret_cast<void*>(GetProcAddress(automation, "LoadRegTypeLib")));
        if (loadRegistered == nullptr)
            return LastErrorResult();
        ITypeLib* library = nullptr;
        HRESULT result = loadRegistered(LIBID_QuartzTypeLib, 1, 0, locale, &library);
        if (FAILED(result)) {
            auto loadByName = reinterpret_cast<LoadByName>(
                reinterpret_cast<void*>(GetProcAddress(automation, "LoadTypeLib")));
            if (loadByName == nullptr)
                return LastErrorResult();
            result = loadByName(L"control.tlb", &library);
            if (FAILED(result))
                return result;
        }
        result = library->GetTypeInfoOfGuid(IID_IMediaPosition, &typeInfo_);
        // The type information holds its own references, so the library pointer can go whether or
        // not the lookup worked.
        library->Release();
        if (FAILED(result))
            return result;
    }
    // One reference stays with the cached pointer, and this one goes to the caller.
    typeInfo_->AddRef();
    *info = typeInfo_;
    return S_OK;
}

// ---- enumerators ----

// The pin proposes no types: Next yields nothing. It holds the filter.
class ZGLDSRenderMediaPlayer::EnumMediaTypes final : public IEnumMediaTypes {
public:
    explicit EnumMediaTypes(Filter& filter) : filter_(filter) { filter_.AddRef(); }
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID id, void** object) override {
        if (object == nullptr)
            return E_POINTER;
        if (id == IID_IUnknown || id == IID_IEnumMediaTypes) {
            *object = static_cast<IEnumMediaTypes*>(this);
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
    ULONG STDMETHODCALLTYPE Release() override {
        const ULONG left = --references_;
        if (left == 0)
            delete this;
        return left;
    }
    // Follows the enumerator contract for an empty list: nothing is fetched, S_OK is given only
    // when nothing was asked for, and S_FALSE otherwise.
    HRESULT STDMETHODCALLTYPE Next(ULONG count, AM_MEDIA_TYPE** types, ULONG* fetched) override {
        if (types == nullptr)
            return E_POINTER;
        if (fetched == nullptr && count > 1)
            return E_INVALIDARG;
        if (fetched != nullptr)
            *fetched = 0;
        return count == 0 ? S_OK : S_FALSE;
    }
    HRESULT STDMETHODCALLTYPE Skip(ULONG) override { return S_FALSE; }
    HRESULT STDMETHODCALLTYPE Reset() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE Clone(IEnumMediaTypes** clone) override {
        if (clone == nullptr)
            return E_POINTER;
        *clone = new (std::nothrow) EnumMediaTypes(filter_);
        return *clone ? S_OK : E_OUTOFMEMORY;
    }

private:
    // Private, so that outside code can end the object only through Release; the reference taken
    // in the constructor is given back here.
    ~EnumMediaTypes() { filter_.Release(); }
    std::atomic<ULONG> references_{1};
    Filter& filter_;
};

// ---- the input pin ----

class ZGLDSRenderMediaPlayer::InputPin final : public IPin,
                                               public IQualityControl,
                                               public IMemInputPin {
public:
    // Takes no reference on the filter, which creates this pin in GetPin and deletes it in its own
    // destructor.
    explicit InputPin(Filter& filter) : filter_(filter) {}
    ~InputPin() {
        ReleaseInterface(connected_);
        ReleaseInterface(allocator_);
        directshow::FreeMediaType(type_);
    }

    ULONG STDMETHODCALLTYPE AddRef() override { return filter_.AddRef(); }
    ULONG STDMETHODCALLTYPE Release() override { return filter_.Release(); }
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID id, void** object) override {
        if (object == nullptr)
            return E_POINTER;
        if (id == IID_IUnknown || id == IID_IPin)
            *object = static_cast<IPin*>(this);
        else if (id == IID_IMemInputPin)
            *object = static_cast<IMemInputPin*>(this);
        else if (id == IID_IQualityControl)
            *object = static_cast<IQualityControl*>(this);
        else {
            *object = nullptr;
            return E_NOINTERFACE;
        }
        AddRef();
        return S_OK;
    }

    // IPin
    HRESULT STDMETHODCALLTYPE Connect(IPin* output, const AM_MEDIA_TYPE* type) override {
        if (output == nullptr)
            return E_POINTER;
        // The checks and the connection itself happen under one hold, so two callers cannot both
        // find the pin free.
        SectionHold hold(filter_.rendererLock_);
        if (connected_ != nullptr)
            return VFW_E_ALREADY_CONNECTED;
        if (!filter_.IsStopped())
            return VFW_E_NOT_STOPPED;
        // A type with both its major type and its format type given is tried as it stands. A
        // partial or absent type instead narrows down what the output pin offers.
        if (type != nullptr && type->majortype != GUID_NULL && type->formattype != GUID_NULL)
            return Attempt(output, *type);
        IEnumMediaTypes* types = nullptr;
        if (FAILED(output->EnumMediaTypes(&types)) || types == nullptr)
            return VFW_E_NO_ACCEPTABLE_TYPES;
        const HRESULT walked = TryTypes(output, types, type);
        types->Release();
        return walked;
    }
    // The receiving half of the handshake: the output pin proposes one type, which is checked and
    // stored before the filter is told. In contrast to Attempt, it does not call ReceiveConnection
    // on the other pin, which is the one driving the connection here.
    HRESULT STDMETHODCALLTYPE ReceiveConnection(IPin* output, const AM_MEDIA_TYPE* type) override {
        if (output == nullptr || type == nullptr)
            return E_POINTER;
        SectionHold hold(filter_.rendererLock_);
        if (connected_ != nullptr)
            return VFW_E_ALREADY_CONNECTED;
        if (!filter_.IsStopped())
            return VFW_E_NOT_STOPPED;
        PIN_DIRECTION direction = PINDIR_OUTPUT;
        // Only an output pin can feed this one, so another input pin is turned away.
        if (FAILED(output->QueryDirection(&direction)) || direction == PINDIR_INPUT) {
            NBX_IGNORE_STATUS(static_cast<int>(filter_.BreakConnect()), "nothing was connected");
            return VFW_E_INVALID_DIRECTION;
        }
        const HRESULT check = AsTypeFailure(Filter::CheckMediaType(type));
        if (check != S_OK) {
            NBX_IGNORE_STATUS(static_cast<int>(filter_.BreakConnect()), "nothing was connected");
            return check;
        }
        // connected_ keeps this reference until Disconnect, the destructor or the failure path
        // below gives it back.
        output->AddRef();
        connected_ = output;
        HRESULT result = SetType(type);
        if (SUCCEEDED(result))
            filter_.CompleteConnect();
        else {
            ReleaseInterface(connected_);
            NBX_IGNORE_STATUS(static_cast<int>(filter_.BreakConnect()), "the connection failed");
        }
        return SUCCEEDED(result) ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
    }
    // Works only while the filter is stopped. BreakConnect runs first because it does its clean-up
    // only while the pin still counts as connected; after that the allocator and the upstream pin
    // are let go. A second call finds nothing connected and returns S_FALSE.
    HRESULT STDMETHODCALLTYPE Disconnect() override {
        SectionHold hold(filter_.rendererLock_);
        if (!filter_.IsStopped())
            return VFW_E_NOT_STOPPED;
        if (connected_ == nullptr)
            return S_FALSE;
        NBX_IGNORE_STATUS(static_cast<int>(filter_.BreakConnect()), "disconnecting anyway");
        // An allocator that fails to decommit is kept, until NotifyAllocator replaces it, a later
        // Disconnect succeeds or the pin is destroyed.
        if (allocator_ != nullptr && SUCCEEDED(allocator_->Decommit()))
            ReleaseInterface(allocator_);
        ReleaseInterface(connected_);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE ConnectedTo(IPin** pin) override {
        if (pin == nullptr)
            return E_POINTER;
        // The out pointer is written before the test, so an unconnected pin gives the caller null
        // along with VFW_E_NOT_CONNECTED.
        SectionHold hold(filter_.rendererLock_);
        *pin = connected_;
        if (connected_ == nullptr)
            return VFW_E_NOT_CONNECTED;
        connected_->AddRef();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE ConnectionMediaType(AM_MEDIA_TYPE* type) override {
        if (type == nullptr)
            return E_POINTER;
        SectionHold hold(filter_.rendererLock_);
        if (connected_ == nullptr)
            return VFW_E_NOT_CONNECTED;
        // The caller gets a copy of its own and has to free the format block and release the
        // interface in it.
        return directshow::CopyMediaType(type, type_) ? S_OK : E_OUTOFMEMORY;
    }
    HRESULT STDMETHODCALLTYPE QueryPinInfo(PIN_INFO* info) override {
        if (info == nullptr)
            return E_POINTER;
        info->pFilter = static_cast<IBaseFilter*>(&filter_);
        // PIN_INFO carries a reference on the filter, which the caller must release.
        filter_.AddRef();
        std::wcscpy(info->achName, kPinName);
        info->dir = PINDIR_INPUT;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE QueryDirection(PIN_DIRECTION* direction) override {
        if (direction == nullptr)
            return E_POINTER;
        *direction = PINDIR_INPUT;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE QueryId(LPWSTR* id) override {
        if (id == nullptr)
            return E_POINTER;
        *id = static_cast<LPWSTR>(CoTaskMemAlloc(sizeof kPinName));
        if (*id == nullptr)
            return E_OUTOFMEMORY;
        // kPinName is an array, so sizeof counts its terminator: three wide characters of 2 bytes
        // make 6 bytes. The caller frees the block with CoTaskMemFree.
        std::memcpy(*id, kPinName, sizeof kPinName);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE QueryAccept(const AM_MEDIA_TYPE* type) override {
        return Filter::CheckMediaType(type) == S_OK ? S_OK : S_FALSE;
    }
    HRESULT STDMETHODCALLTYPE EnumMediaTypes(IEnumMediaTypes** types) override {
        if (types == nullptr)
            return E_POINTER;
        *types = new (std::nothrow) ZGLDSRenderMediaPlayer::EnumMediaTypes(filter_);
        return *types ? S_OK : E_OUTOFMEMORY;
    }
    HRESULT STDMETHODCALLTYPE QueryInternalConnections(IPin**, ULONG*) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE EndOfStream() override {
        SectionHold interfaceHold(filter_.interfaceLock_);
        SectionHold hold(filter_.rendererLock_);
        // An end of stream that arrives while the filter is stopped, while it is flushing or after
        // a runtime error does not reach the filter.
        const HRESULT check = CheckStreaming();
        if (check != S_OK)
            return check;
        return filter_.EndOfStream();
    }
    HRESULT STDMETHODCALLTYPE BeginFlush() override {
        SectionHold interfaceHold(filter_.interfaceLock_);
        // Set before the filter's part, so that a sample arriving between here and the end of
        // EndFlush is turned away with S_FALSE.
        flushing_ = true;
        return filter_.BeginFlush();
    }
    HRESULT STDMETHODCALLTYPE EndFlush() override {
        SectionHold interfaceHold(filter_.interfaceLock_);
        const HRESULT result = filter_.EndFlush();
        // Samples are let in only after the filter has cleared its signal. The flush also ends a
        // runtime error, so streaming can resume after it.
        flushing_ = false;
        runtimeError_ = false;
        return result;
    }
    HRESULT STDMETHODCALLTYPE NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop,
                                         double rate) override {
        segmentStart_ = start;
        segmentStop_ = stop;
        segmentRate_ = rate;
        return S_OK;
    }

    // IQualityControl
    HRESULT STDMETHODCALLTYPE Notify(IBaseFilter* sender, Quality) override {
        return sender == nullptr ? E_POINTER : S_OK;
    }
    HRESULT STDMETHODCALLTYPE SetSink(IQualityControl* sink) override {
        SectionHold hold(filter_.rendererLock_);
        qualitySink_ = sink;
        return S_OK;
    }

    // IMemInputPin
    HRESULT STDMETHODCALLTYPE GetAllocator(IMemAllocator** allocator) override {
        if (allocator == nullptr)
            return E_POINTER;
        SectionHold hold(filter_.rendererLock_);
        // Made on the first request unless NotifyAllocator has already supplied one, and then
        // kept. The caller gets a reference of its own.
        if (allocator_ == nullptr) {
            const HRESULT made =
                CoCreateInstance(CLSID_MemoryAllocator, nullptr, kAllocatorContext,
                                 IID_IMemAllocator, reinterpret_cast<void**>(&allocator_));
            if (FAILED(made) || allocator_ == nullptr) {
                allocator_ = nullptr;
                *allocator = nullptr;
                return FAILED(made) ? made : E_OUTOFMEMORY;
            }
        }
        allocator_->AddRef();
        *allocator = allocator_;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE NotifyAllocator(IMemAllocator* allocator, BOOL readOnly) override {
        if (allocator == nullptr)
            return E_POINTER;
        SectionHold hold(filter_.rendererLock_);
        // The new allocator is referenced before the old one is released: they may be the same
        // object, which could otherwise lose its last reference in between.
        allocator->AddRef();
        ReleaseInterface(allocator_);
        allocator_ = allocator;
        readOnly_ = readOnly != FALSE;
        return S_OK;
    }
    // E_NOTIMPL tells the output pin that this one has no wishes about the buffers.
    HRESULT STDMETHODCALLTYPE GetAllocatorRequirements(ALLOCATOR_PROPERTIES*) override {
        return E_NOTIMPL;
    }
    // Wraps the filter's Receive with the failure path: a failed sample can raise EC_ERRORABORT
    // and end the stream, and runtimeError_ then makes CheckStreaming refuse what follows until
    // EndFlush or Inactive clears it.
    HRESULT STDMETHODCALLTYPE Receive(IMediaSample* sample) override {
        const HRESULT result = filter_.Receive(sample);
        if (FAILED(result)) {
            {
                SectionHold hold(filter_.interfaceLock_);
                // No abort event goes out when the failure merely follows from a stop or flush, or
                // when one was already raised: CheckReceive sets runtimeError_ itself when it
                // reports a rejected type change.
                if (!filter_.IsStopped() && !flushing_ && !filter_.abort_ && !runtimeError_)
                    filter_.NotifyEvent(EC_ERRORABORT, result, 0);
            }
            SectionHold hold(filter_.rendererLock_);
            // DeliverEndOfStream is called directly, past the timer of SendEndOfStream, since a
            // broken stream has no last frame whose end must be waited for.
            if (filter_.streaming_ && !filter_.endOfStreamDelivered_)
                filter_.DeliverEndOfStream();
            runtimeError_ = true;
        }
        return result;
    }
    // Stops at the first sample not answered with S_OK, S_FALSE included, and processed counts the
    // ones before it. With three samples and the second refused, processed is 1.
    HRESULT STDMETHODCALLTYPE ReceiveMultiple(IMediaSample** samples, long count,
                                              long* processed) override {
        if (samples == nullptr || processed == nullptr)
            return E_POINTER;
        *processed = 0;
        for (long i = 0; i < count; ++i) {
            const HRESULT result = Receive(samples[i]);
            if (result != S_OK)
                return result;
            ++*processed;
        }
        return S_OK;
    }
    // S_OK says that Receive may block, which it does while a sample waits for its time.
    HRESULT STDMETHODCALLTYPE ReceiveCanBlock() override { return S_OK; }

    // The receive check of a sample; S_OK lets it in. A sample that brings
    // a type the renderer takes has it set on the pin.
    HRESULT CheckReceive(IMediaSample* sample) {
        if (sample == nullptr)
            return E_POINTER;
        const HRESULT streaming = CheckStreaming();
        if (streaming != S_OK)
            return streaming;
        // Filled only when the type came from GetMediaType; null means there is nothing to free at
        // the end.
        AM_MEDIA_TYPE* ownedType = nullptr;
        const HRESULT read = ReadProperties(sample, &ownedType);
        if (FAILED(read))
            return read;
        HRESULT result = S_OK;
        const AM_MEDIA_TYPE* changed = properties_.pMediaType;
        if ((properties_.dwSampleFlags & AM_SAMPLE_TYPECHANGED) != 0 && changed != nullptr) {
            // An unacceptable type in mid-stream cannot be skipped, since the samples after it
            // would have that type too. runtimeError_ is set, the stream is ended and the abort is
            // reported.
            if (Filter::CheckMediaType(changed) != S_OK) {
                runtimeError_ = true;
                filter_.EndOfStream();
                filter_.NotifyEvent(EC_ERRORABORT, VFW_E_TYPE_NOT_ACCEPTED, 0);
                result = VFW_E_INVALIDMEDIATYPE;
            } else {
                result = SetType(changed);
            }
        }
        // A type the sample handed out through GetMediaType is the pin's to
        // free; one in its properties stays the sample's.
        properties_.pMediaType = nullptr;
        if (ownedType != nullptr)
            directshow::DeleteMediaType(ownedType);
        return result;
    }
    // The order of the tests matters. Stopped is a failure, while flushing gives S_FALSE, which
    // the filter's Receive hands back as no error. The runtime error is looked at last, so a flush
    // hides it until EndFlush clears it.
    HRESULT CheckStreaming() {
        if (filter_.IsStopped())
            return VFW_E_WRONG_STATE;
        if (flushing_)
            return S_FALSE;
        if (runtimeError_)
            return VFW_E_RUNTIME_ERROR;
        return S_OK;
    }
    bool IsConnected() const { return connected_ != nullptr; }
    IMemAllocator* Allocator() const { return allocator_; }
    void ClearRuntimeError() { runtimeError_ = false; }
    IPin* Connected() const { return connected_; }

private:
    // The properties of the sample being received: those of IMediaSample2
    // when the sample has it (a failure refuses the sample), else gathered
    // from the plain getters, whose media type `ownedType` then holds.
    HRESULT ReadProperties(IMediaSample* sample, AM_MEDIA_TYPE** ownedType) {
        // Cleared first, so that nothing of the previous sample shows through in a field that this
        // one does not set.
        properties_ = {};
        IMediaSample2* extended = nullptr;
        if (SUCCEEDED(
                sample->QueryInterface(IID_IMediaSample2, reinterpret_cast<void**>(&extended))) &&
            extended != nullptr) {
            const HRESULT got =
                extended->GetProperties(sizeof properties_, reinterpret_cast<BYTE*>(&properties_));
            extended->Release();
            if (FAILED(got))
                properties_ = {};
            return got;
        }
        properties_.cbData = sizeof properties_;
        properties_.dwStreamId = AM_STREAM_MEDIA;
        if (sample->IsDiscontinuity() == S_OK)
            properties_.dwSampleFlags |= AM_SAMPLE_DATADISCONTINUITY;
        if (sample->IsPreroll() == S_OK)
            properties_.dwSampleFlags |= AM_SAMPLE_PREROLL;
        if (sample->IsSyncPoint() == S_OK)
            properties_.dwSampleFlags |= AM_SAMPLE_SPLICEPOINT;
        // GetTime succeeds with VFW_S_NO_STOP_TIME when only the start is known, so any success
        // validates the start but only S_OK validates the stop.
        const HRESULT times = sample->GetTime(&properties_.tStart, &properties_.tStop);
        if (SUCCEEDED(times))
            properties_.dwSampleFlags |= AM_SAMPLE_TIMEVALID;
        if (times == S_OK)
            properties_.dwSampleFlags |= AM_SAMPLE_STOPVALID;
        // S_FALSE from GetMediaType means that the type is the same as before, so the flag stays
        // clear.
        if (sample->GetMediaType(ownedType) == S_OK && *ownedType != nullptr) {
            properties_.dwSampleFlags |= AM_SAMPLE_TYPECHANGED;
            properties_.pMediaType = *ownedType;
        }
        if (FAILED(sample->GetPointer(&properties_.pbBuffer)))
            properties_.pbBuffer = nullptr;
        properties_.lActual = sample->GetActualDataLength();
        properties_.cbBuffer = sample->GetSize();
        return S_OK;
    }
    // Stores the type on the pin and passes it to the filter, which prepares its image for it. The
    // old type is freed first because CopyMediaType overwrites its target without freeing it.
    HRESULT SetType(const AM_MEDIA_TYPE* type) {
        directshow::FreeMediaType(type_);
        if (!directshow::CopyMediaType(&type_, *type))
            return E_OUTOFMEMORY;
        return filter_.SetMediaType(type);
    }
    // Tries one type in full: check it, store it, then ask the output pin to accept it through
    // ReceiveConnection. connected_ is set before that call, so the pin already answers
    // ConnectedTo while the output pin does its part; a failure takes it back.
    HRESULT Attempt(IPin* output, const AM_MEDIA_TYPE& type) {
        PIN_DIRECTION direction = PINDIR_OUTPUT;
        if (FAILED(output->QueryDirection(&direction)) || direction == PINDIR_INPUT)
            return VFW_E_INVALID_DIRECTION;
        const HRESULT check = AsTypeFailure(Filter::CheckMediaType(&type));
        if (check != S_OK)
            return check;
        output->AddRef();
        connected_ = output;
        HRESULT result = SetType(&type);
        if (SUCCEEDED(result))
            result = output->ReceiveConnection(this, &type);
        if (SUCCEEDED(result)) {
            filter_.CompleteConnect();
            return S_OK;
        }
        ReleaseInterface(connected_);
        NBX_IGNORE_STATUS(static_cast<int>(filter_.BreakConnect()), "the attempt failed");
        return result;
    }
    // Walks the output pin's types and connects with the first that fits partial and passes
    // Attempt. If none does, the answer is the first telling failure, or VFW_E_NO_ACCEPTABLE_TYPES
    // when there was none.
    HRESULT TryTypes(IPin* output, IEnumMediaTypes* types, const AM_MEDIA_TYPE* partial) {
        const HRESULT reset = types->Reset();
        if (FAILED(reset))
            return reset;
        HRESULT remembered = VFW_E_NO_ACCEPTABLE_TYPES;
        for (;;) {
            AM_MEDIA_TYPE* type = nullptr;
            ULONG fetched = 0;
            if (types->Next(1, &type, &fetched) != S_OK || fetched != 1 || type == nullptr)
                break;
            HRESULT result = VFW_E_NO_ACCEPTABLE_TYPES;
            bool matches = true;
            if (partial != nullptr) {
                // GUID_NULL in partial is a wildcard. A given format type must also match in its
                // format block, byte for byte; the sizes are compared first, so memcmp reads the
                // same length from both.
                matches =
                    (partial->majortype == GUID_NULL || partial->majortype == type->majortype) &&
                    (partial->subtype == GUID_NULL || partial->subtype == type->subtype) &&
                    (partial->formattype == GUID_NULL ||
                     (partial->formattype == type->formattype &&
                      partial->cbFormat == type->cbFormat &&
                      (partial->cbFormat == 0 ||
                       std::memcmp(partial->pbFormat, type->pbFormat, partial->cbFormat) == 0)));
            }
            if (matches)
                result = Attempt(output, *type);
            // Each fetched type belongs to this loop and is freed whether or not it was tried, as
            // the pin stores a copy of its own.
            directshow::DeleteMediaType(type);
            if (result == S_OK)
                return S_OK;
            // Only the first failure worth reporting is kept: VFW_E_TYPE_NOT_ACCEPTED on one type
            // and E_OUTOFMEMORY on the next give E_OUTOFMEMORY, whatever fails after that.
            if (FAILED(result) && !IsQuietFailure(result) && result != VFW_E_NO_ACCEPTABLE_TYPES &&
                remembered == VFW_E_NO_ACCEPTABLE_TYPES)
                remembered = result;
        }
        return remembered;
    }

    Filter& filter_;
    AM_MEDIA_TYPE type_ = {};
    IPin* connected_ = nullptr;
    IMemAllocator* allocator_ = nullptr;
    REFERENCE_TIME segmentStart_ = 0;
    REFERENCE_TIME segmentStop_ = 0x7FFFFFFFFFFFFFFFLL;
    double segmentRate_ = 1.0;
    IQualityControl* qualitySink_ = nullptr;
    // Refilled for each sample by ReadProperties. Its pMediaType does not outlive CheckReceive,
    // since the type it points to may belong to the sample.
    AM_SAMPLE2_PROPERTIES properties_ = {};
    bool readOnly_ = false;
    std::atomic<bool> flushing_{false};
    // Atomic because Receive sets it under rendererLock_ while EndFlush clears it under
    // interfaceLock_.
    std::atomic<bool> runtimeError_{false};
};

// Supplies the pin lookup for the enumerator. GetPin creates the pin on demand, so null comes back
// only when memory has run out.
class ZGLDSRenderMediaPlayer::EnumPins final : public OnePinEnumerator<EnumPins, Filter> {
public:
    using OnePinEnumerator::OnePinEnumerator;
    static IPin* PinOf(Filter& filter) { return static_cast<IPin*>(filter.GetPin()); }
};

// ---- the filter ----

ZGLDSRenderMediaPlayer::Filter::Filter(ZGLDSRenderMediaPlayer* player) : player_(player) {
    // All three are manual-reset events, which stay set until code here resets them. stateChanged_
    // starts set so that GetState does not wait before the first transition, and threadSignal_
    // starts set because Receive has no reason to wait until Pause or Run resets it.
    stateChanged_ = CreateEventW(nullptr, TRUE, TRUE, nullptr);
    renderEvent_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    threadSignal_ = CreateEventW(nullptr, TRUE, TRUE, nullptr);
}

ZGLDSRenderMediaPlayer::Filter::~Filter() {
    {
        SectionHold hold(rendererLock_);
        StopStreaming();
        ReleasePendingSample();
    }
    // The timer's callback has only a bare pointer to this filter, so a timer still outstanding is
    // killed before the members go.
    const UINT timer = endOfStreamTimer_.exchange(0);
    if (timer != 0)
        timeKillEvent(timer);
    // The pass-through points at the pin, so it is deleted first.
    delete passThrough_;
    delete pin_;
    ReleaseInterface(clock_);
    ReleaseInterface(qualitySink_);
    for (HANDLE event : {stateChanged_, renderEvent_, threadSignal_})
        if (event != nullptr)
            CloseHandle(event);
}

// After this, Draw and EndOfStream find null and skip their calls to the player, while the filter
// itself may live on as long as others hold references to it.
void ZGLDSRenderMediaPlayer::Filter::DetachPlayer() {
    player_.store(nullptr);
}

// Creates the pin on first use, under interfaceLock_ so that two threads get the same one. No
// reference is added, so a caller that hands the pin out must add it. Null means that memory ran
// out.
ZGLDSRenderMediaPlayer::InputPin* ZGLDSRenderMediaPlayer::Filter::GetPin() {
    SectionHold hold(interfaceLock_);
    if (pin_ == nullptr)
        pin_ = new (std::nothrow) InputPin(*this);
    return pin_;
}

bool ZGLDSRenderMediaPlayer::Filter::IsPinConnected() {
    InputPin* pin = GetPin();
    return pin != nullptr && pin->IsConnected();
}

// Calls GetPin while holding interfaceLock_, which GetPin takes again, so that section must let
// its owner enter more than once.
ZGLDSRenderMediaPlayer::PosPassThru* ZGLDSRenderMediaPlayer::Filter::GetPassThrough() {
    SectionHold hold(interfaceLock_);
    if (passThrough_ == nullptr) {
        InputPin* pin = GetPin();
        if (pin != nullptr)
            passThrough_ = new (std::nothrow) PosPassThru(*this, pin);
    }
    return passThrough_;
}

HRESULT ZGLDSRenderMediaPlayer::Filter::QueryInterface(REFIID id, void** object) {
    if (object == nullptr)
        return E_POINTER;
    if (id == IID_IUnknown || id == IID_IBaseFilter || id == IID_IMediaFilter ||
        id == IID_IPersist) {
        *object = static_cast<IBaseFilter*>(this);
    } else if (id == IID_IAMovieSetup) {
        *object = static_cast<IAMovieSetup*>(this);
    } else if (id == IID_IQualProp) {
        *object = static_cast<IQualProp*>(this);
    } else if (id == IID_IQualityControl) {
        *object = static_cast<IQualityControl*>(this);
    } else if (id == IID_IMediaPosition || id == IID_IMediaSeeking || id == IID_IDispatch) {
        // These three interfaces belong to the pass-through. Its QueryInterface adds the
        // reference, which lands on this filter's count, so the AddRef at the end must be skipped.
        PosPassThru* pass = GetPassThrough();
        if (pass == nullptr) {
            *object = nullptr;
            return E_OUTOFMEMORY;
        }
        return pass->QueryInterface(id, object);
    } else {
        *object = nullptr;
        return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
}

ULONG ZGLDSRenderMediaPlayer::Filter::AddRef() {
    return ++references_;
}

ULONG ZGLDSRenderMediaPlayer::Filter::Release() {
    const ULONG left = --references_;
    if (left == 0)
        delete this;
    return left;
}

HRESULT ZGLDSRenderMediaPlayer::Filter::GetClassID(CLSID* id) {
    if (id == nullptr)
        return E_POINTER;
    *id = kClassId;
    return S_OK;
}

bool ZGLDSRenderMediaPlayer::Filter::IsStopped() {
    return state_ == State_Stopped;
}

// Without a graph, or with one that offers no event sink, the event is dropped.
void ZGLDSRenderMediaPlayer::Filter::NotifyEvent(long code, LONG_PTR first, LONG_PTR second) {
    if (eventSink_ != nullptr)
        eventSink_->Notify(code, first, second);
}

// Accepts video with a VideoInfo format block and one of three subtypes. Everything else, null
// included, gets S_FALSE and not a failure, so callers must compare with S_OK. Sizes are not
// looked at here; SetMediaType does that.
HRESULT ZGLDSRenderMediaPlayer::Filter::CheckMediaType(const AM_MEDIA_TYPE* type) {
    if (type == nullptr || type->formattype != FORMAT_VideoInfo ||
        type->majortype != MEDIATYPE_Video)
        return S_FALSE;
    if (type->subtype == MEDIASUBTYPE_RGB24 || type->subtype == MEDIASUBTYPE_RGB32 ||
        type->subtype == kSubtypeArgb32)
        return S_OK;
    return S_FALSE;
}

HRESULT ZGLDSRenderMediaPlayer::Filter::SetMediaType(const AM_MEDIA_TYPE* type) {
    // The header is copied as one piece of kVideoHeaderBytes, so a shorter block would be read
    // past its end.
    if (type->pbFormat == nullptr || type->cbFormat < kVideoHeaderBytes)
        return S_FALSE;
    std::memcpy(&videoFormat_, type->pbFormat, kVideoHeaderBytes);
    const BITMAPINFOHEADER& bitmap = videoFormat_.bmiHeader;
    const i64 width = bitmap.biWidth;
    // A negative height marks a top-down bitmap, so -480 gives 480 rows. Widening to 64 bits
    // before the negation keeps the lowest 32-bit value from overflowing.
    const i64 height = bitmap.biHeight < 0 ? -static_cast<i64>(bitmap.biHeight) : bitmap.biHeight;
    // Empty images and sides above 16384 are refused before anything is allocated; 16384 itself
    // still passes.
    if (width <= 0 || height <= 0 || width > 16384 || height > 16384)
        return S_FALSE;
    const u32 format = type->subtype == kSubtypeArgb32 ? 0x4000001u : 1u;
    // Depths under 24 become 32, so 16 gives 32, while 24 and 32 stay as they are.
    const u32 depth = bitmap.biBitCount < 24 ? 32 : bitmap.biBitCount;
    // Draw converts into frameImage_ under the same lock, so the image is not replaced in the
    // middle of a conversion.
    SectionHold hold(imageLock_);
    if (frameImage_.CreateImage(static_cast<i32>(width), static_cast<i32>(height), format, depth, 0,
                                1, 0) != 0)
        return E_OUTOFMEMORY;
    return S_OK;
}

void ZGLDSRenderMediaPlayer::Filter::CompleteConnect() {
    SectionHold hold(interfaceLock_);
    abort_ = false;
    if (state_ == State_Running) {
        NBX_IGNORE_STATUS(static_cast<int>(StartStreaming()), "reported by the samples");
        repaint_ = false;
    } else {
        repaint_ = true;
    }
}

// Drops the quality sink in any case. The pending sample and the end-of-stream state are cleared
// only when the pin is connected and the filter stopped; otherwise the result says which of the
// two was missing.
HRESULT ZGLDSRenderMediaPlayer::Filter::BreakConnect() {
    ReleaseInterface(qualitySink_);
    if (pin_ == nullptr || !pin_->IsConnected())
        return S_FALSE;
    if (!IsStopped())
        return VFW_E_NOT_STOPPED;
    repaint_ = false;
    ResetEndOfStream();
    ReleasePendingSample();
    abort_ = false;
    if (state_ == State_Running)
        StopStreaming();
    return S_OK;
}

// Called by Stop before the state changes. It clears the pin's runtime error and the remembered
// position and drops the waiting sample, so that nothing of this run carries over into the next.
void ZGLDSRenderMediaPlayer::Filter::Inactive() {
    if (pin_ != nullptr)
        pin_->ClearRuntimeError();
    if (passThrough_ != nullptr)
        passThrough_->Reset();
    SectionHold hold(rendererLock_);
    ReleasePendingSample();
}

// Each caller holds rendererLock_, as Receive tests and sets pending_ under it.
void ZGLDSRenderMediaPlayer::Filter::ReleasePendingSample() {
    ReleaseInterface(pending_);
}

// Waits until Receive has cleared inReceive_. The caller must have set threadSignal_ first, or a
// sample waiting for its time would hold this up. PeekMessage leaves posted messages in the queue
// but lets messages sent by other threads be handled, so a thread blocked in such a send can go
// on.
void ZGLDSRenderMediaPlayer::Filter::WaitForReceiveToLeave() {
    while (inReceive_.load()) {
        MSG message;
        PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE);
        Sleep(1);
    }
    // PeekMessage marks posted messages as seen although it removes none. An empty message is
    // posted so that the thread's next wait for new input wakes and finds them.
    if (HIWORD(GetQueueStatus(QS_POSTMESSAGE)) & QS_POSTMESSAGE)
        PostThreadMessageW(GetCurrentThreadId(), 0, 0, 0);
}

HRESULT ZGLDSRenderMediaPlayer::Filter::Stop() {
    SectionHold hold(interfaceLock_);
    if (state_ == State_Stopped)
        return S_OK;
    // Without a connection there is no sample to drive out and no allocator to decommit, so only
    // the state changes.
    if (!IsPinConnected()) {
        state_ = State_Stopped;
        return S_OK;
    }
    Inactive();
    state_ = State_Stopped;
    // Decommitting makes an upstream thread that is blocked in GetBuffer return, so that it can
    // notice the stop.
    if (IMemAllocator* allocator = pin_->Allocator())
        allocator->Decommit();
    repaint_ = true;
    {
        SectionHold renderer(rendererLock_);
        StopStreaming();
        // Wakes a Receive that waits for its sample's time; the wait below would otherwise last
        // until that sample fell due.
        SetEvent(threadSignal_);
        ResetEndOfStream();
        CancelAdvice();
    }
    SetEvent(stateChanged_);
    // interfaceLock_ is still held here, which is why Receive clears inReceive_ before it takes
    // that lock again.
    WaitForReceiveToLeave();
    abort_ = false;
    return S_OK;
}

// Decides whether a pause is complete: S_OK without a connection, after an end of stream or with a
// sample already waiting, else S_FALSE until Receive gets a sample and sets stateChanged_. A
// waiting sample counts only if the filter was not stopped before, as when it goes from running to
// paused with a frame pending.
HRESULT ZGLDSRenderMediaPlayer::Filter::CompleteStateChange(FILTER_STATE previous) {
    SectionHold hold(rendererLock_);
    if (!IsPinConnected() || endOfStreamReceived_ ||
        (pending_ != nullptr && previous != State_Stopped)) {
        SetEvent(stateChanged_);
        return S_OK;
    }
    ResetEvent(stateChanged_);
    return S_FALSE;
}

HRESULT ZGLDSRenderMediaPlayer::Filter::Pause() {
    SectionHold hold(interfaceLock_);
    const FILTER_STATE previous = state_;
    // A repeated Pause changes nothing and only reports whether a sample has arrived yet.
    if (previous == State_Paused)
        return CompleteStateChange(previous);
    if (!IsPinConnected()) {
        state_ = State_Paused;
        return CompleteStateChange(previous);
    }
    state_ = State_Paused;
    repaint_ = true;
    {
        SectionHold renderer(rendererLock_);
        // Streaming and the clock advice end here, but a sample pending from the running state is
        // kept. Its Receive goes on waiting, and StartStreaming schedules the sample again on the
        // next Run.
        StopStreaming();
        // With the signal cleared, Receive can wait for the render event instead of returning at
        // once.
        ResetEvent(threadSignal_);
        ResetEndOfStream();
        CancelAdvice();
        if (previous == State_Stopped) {
            abort_ = false;
            ReleasePendingSample();
        }
    }
    if (IMemAllocator* allocator = pin_->Allocator())
        allocator->Decommit();
    if (previous == State_Stopped) {
        // Turning active commits nothing: the upstream allocator is
        // committed by its owner; Run commits ours.
        if (IMemAllocator* allocator = pin_->Allocator())
            allocator->Commit();
    }
    return CompleteStateChange(previous);
}

HRESULT ZGLDSRenderMediaPlayer::Filter::Run(REFERENCE_TIME start) {
    SectionHold hold(interfaceLock_);
    if (state_ == State_Running)
        return S_OK;
    if (!IsPinConnected()) {
        // With no pin connected nothing will be rendered, so completion is reported straight away;
        // the graph would otherwise go on waiting for this renderer.
        NotifyEvent(EC_COMPLETE, S_OK, reinterpret_cast<LONG_PTR>(static_cast<IBaseFilter*>(this)));
        state_ = State_Running;
        return S_OK;
    }
    SetEvent(stateChanged_);
    // The reference-clock time at which stream time is zero. It must be set before StartStreaming,
    // since ScheduleSample and SendEndOfStream count sample times from it.
    streamStart_ = start;
    const FILTER_STATE previous = state_;
    // Going from stopped to running passes through Pause, which resets the end of stream and the
    // signals. Its S_FALSE for "no sample yet" is a success and does not stop the start.
    if (previous == State_Stopped) {
        const HRESULT paused = Pause();
        if (FAILED(paused))
            return paused;
    }
    state_ = State_Running;
    ResetEvent(threadSignal_);
    repaint_ = false;
    // Pause may have decommitted the allocator, so it is committed again before more samples are
    // expected.
    if (IMemAllocator* allocator = pin_->Allocator())
        allocator->Commit();
    SectionHold renderer(rendererLock_);
    if (previous == State_Stopped) {
        abort_ = false;
        ReleasePendingSample();
    }
    return StartStreaming();
}

HRESULT ZGLDSRenderMediaPlayer::Filter::GetState(DWORD timeout, FILTER_STATE* state) {
    if (state == nullptr)
        return E_POINTER;
    // The wait comes before the lock, because Receive and Stop need interfaceLock_ to finish the
    // very transition that is waited for. After a timeout the state is still reported, with
    // VFW_S_STATE_INTERMEDIATE.
    const bool settled = WaitForSingleObject(stateChanged_, timeout) == WAIT_OBJECT_0;
    SectionHold hold(interfaceLock_);
    *state = state_;
    return settled ? S_OK : VFW_S_STATE_INTERMEDIATE;
}

// A null clock is allowed; ScheduleSample then lets samples be drawn without waiting. The new
// clock is referenced before the old one is released, as they may be the same object.
HRESULT ZGLDSRenderMediaPlayer::Filter::SetSyncSource(IReferenceClock* clock) {
    SectionHold hold(interfaceLock_);
    if (clock != nullptr)
        clock->AddRef();
    ReleaseInterface(clock_);
    clock_ = clock;
    return S_OK;
}

HRESULT ZGLDSRenderMediaPlayer::Filter::GetSyncSource(IReferenceClock** clock) {
    if (clock == nullptr)
        return E_POINTER;
    SectionHold hold(interfaceLock_);
    *clock = clock_;
    if (clock_ != nullptr)
        clock_->AddRef();
    return S_OK;
}

HRESULT ZGLDSRenderMediaPlayer::Filter::EnumPins(IEnumPins** pins) {
    if (pins == nullptr)
        return E_POINTER;
    *pins = new (std::nothrow) ZGLDSRenderMediaPlayer::EnumPins(*this, 0);
    return *pins ? S_OK : E_OUTOFMEMORY;
}

HRESULT ZGLDSRenderMediaPlayer::Filter::FindPin(LPCWSTR id, IPin** pin) {
    if (pin == nullptr)
        return E_POINTER;
    if (id != nullptr && std::wcscmp(id, kPinName) == 0) {
        InputPin* input = GetPin();
        if (input != nullptr) {
            input->AddRef();
            *pin = input;
            return S_OK;
        }
    }
    *pin = nullptr;
    return VFW_E_NOT_FOUND;
}

HRESULT ZGLDSRenderMediaPlayer::Filter::QueryFilterInfo(FILTER_INFO* info) {
    if (info == nullptr)
        return E_POINTER;
    SectionHold hold(interfaceLock_);
    // Cut to leave room for the terminator: MAX_FILTER_NAME is 128, so a name of 200 characters
    // gives 127 and the null. Wide characters are 16 bits on Windows, so the stored units are
    // copied as they are.
    const std::size_t n = std::min<std::size_t>(name_.size(), MAX_FILTER_NAME - 1);
    std::memcpy(info->achName, name_.data(), n * sizeof(wchar_t));
    info->achName[n] = L'\0';
    info->pGraph = graph_;
    // The graph pointer goes out with a reference, which the caller releases.
    if (graph_ != nullptr)
        graph_->AddRef();
    return S_OK;
}

HRESULT ZGLDSRenderMediaPlayer::Filter::JoinFilterGraph(IFilterGraph* graph, LPCWSTR name) {
    // Only leaving a graph, a null graph after a set one, raises this event. It must go out before
    // the sink is cleared below.
    if (graph == nullptr && graph_ != nullptr && eventSink_ != nullptr)
        eventSink_->Notify(EC_WINDOW_DESTROYED,
                           reinterpret_cast<LONG_PTR>(static_cast<IBaseFilter*>(this)), 0);
    SectionHold hold(interfaceLock_);
    // Kept without a reference, like the sink; the call with null that takes the filter out of the
    // graph clears it.
    graph_ = graph;
    eventSink_ = nullptr;
    if (graph != nullptr) {
        IMediaEventSink* sink = nullptr;
        if (SUCCEEDED(
                graph->QueryInterface(IID_IMediaEventSink, reinterpret_cast<void**>(&sink))) &&
            sink != nullptr) {
            eventSink_ = sink;
            sink->Release();  // the graph holds it; a reference here would hold the graph
        }
    }
    name_ = name ? std::u16string(reinterpret_cast<const char16_t*>(name)) : std::u16string();
    return S_OK;
}

HRESULT ZGLDSRenderMediaPlayer::Filter::QueryVendorInfo(LPWSTR*) {
    return E_NOTIMPL;
}

// ---- streaming ----

HRESULT ZGLDSRenderMediaPlayer::Filter::StartStreaming() {
    // Run and CompleteConnect can both come here. The flag keeps timeBeginPeriod matched by
    // exactly one timeEndPeriod in StopStreaming, and the statistics start afresh only with a new
    // stretch of streaming.
    if (!streaming_) {
        streaming_ = true;
        timeBeginPeriod(1);
        timing_.ResetStatistics();
    }
    // A sample kept from the pause is scheduled now. If the scheduling refuses it, renderEvent_ is
    // set all the same, so that the Receive waiting with it wakes up and can finish.
    if (pending_ != nullptr) {
        if (!ScheduleSample(pending_))
            SetEvent(renderEvent_);
    } else {
        // With no frame left to draw, an end of stream that arrived during the pause can go out
        // now.
        SendEndOfStream();
    }
    return S_OK;
}

void ZGLDSRenderMediaPlayer::Filter::StopStreaming() {
    endOfStreamDelivered_ = false;
    if (streaming_) {
        streaming_ = false;
        timing_.FreezeStreamingTime();
        timeEndPeriod(1);
    }
}

// Sends to the sink given through SetSink, else to the connected pin if it supports
// IQualityControl. Only the pointer queried from the pin carries a reference taken here, and
// fromPin records that it must be released.
HRESULT ZGLDSRenderMediaPlayer::Filter::SendQuality(const directshow::QualityMessage& message) {
    IQualityControl* sink = qualitySink_;
    bool fromPin = false;
    if (sink == nullptr && pin_ != nullptr && pin_->Connected() != nullptr) {
        if (FAILED(pin_->Connected()->QueryInterface(IID_IQualityControl,
                                                     reinterpret_cast<void**>(&sink))))
            sink = nullptr;
        fromPin = sink != nullptr;
    }
    // With nobody to tell, S_FALSE makes the callback in ScheduleSample report the message as not
    // handled.
    if (sink == nullptr)
        return S_FALSE;
    Quality quality;
    quality.Type = message.type == 1 ? Flood : Famine;
    quality.Proportion = message.proportion;
    quality.Late = message.late;
    quality.TimeStamp = message.timeStamp;
    const HRESULT result = sink->Notify(static_cast<IBaseFilter*>(this), quality);
    if (fromPin)
        sink->Release();
    return result;
}

// Decides when a sample is drawn. True means that renderEvent_ is set now or that the clock will
// set it; false means the sample is refused and nothing here will set the event for it, so Receive
// returns without waiting.
bool ZGLDSRenderMediaPlayer::Filter::ScheduleSample(IMediaSample* sample) {
    REFERENCE_TIME start = 0;
    REFERENCE_TIME stop = 0;
    const HRESULT times = sample->GetTime(&start, &stop);
    // Without a time stamp there is nothing to wait for, so the sample is drawn at once.
    if (FAILED(times)) {
        SetEvent(renderEvent_);
        return true;
    }
    // This refusal is not counted as a dropped frame, in contrast to the two below.
    if (stop < start)
        return false;
    if (clock_ == nullptr) {
        SetEvent(renderEvent_);
        return true;
    }
    REFERENCE_TIME now = 0;
    clock_->GetTime(&now);
    const directshow::RendererTiming::Clock clock{now, streamStart_, GetTickCount64()};
    // start and stop go in by address, so Decide may adjust them; AdviseTime below uses start as
    // it then stands.
    const directshow::TimingDecision decision = timing_.Decide(
        &start, &stop, sample->IsDiscontinuity() == S_OK, clock,
        [this](const directshow::QualityMessage& message) { return SendQuality(message) == S_OK; });
    if (decision == directshow::TimingDecision::Drop) {
        timing_.CountDropped();
        return false;
    }
    if (decision == directshow::TimingDecision::DrawNow) {
        SetEvent(renderEvent_);
        return true;
    }
    // renderEvent_ stays set until it is reset, so it is cleared before the clock is asked to set
    // it; clearing it afterwards could lose the signal.
    ResetEvent(renderEvent_);
    DWORD_PTR cookie = 0;
    // The clock sets the event at streamStart_ plus start: a run start of 50,000,000 and a sample
    // at 400,000 give clock time 50,400,000, 40 ms into the run.
    if (FAILED(clock_->AdviseTime(streamStart_, start, reinterpret_cast<HEVENT>(renderEvent_),
                                  &cookie))) {
        timing_.CountDropped();
        return false;
    }
    // Kept so that CancelAdvice can withdraw the request.
    adviseCookie_ = cookie;
    return true;
}

// Resets the event even with no advice outstanding, as it may still be set from the last frame.
// The next Receive would otherwise draw without waiting.
void ZGLDSRenderMediaPlayer::Filter::CancelAdvice() {
    if (adviseCookie_ != 0 && clock_ != nullptr)
        clock_->Unadvise(adviseCookie_);
    adviseCookie_ = 0;
    ResetEvent(renderEvent_);
}

// Takes one sample from arrival to drawing on the upstream thread: check it, make it pending, wait
// for one of the two events, then draw and release it. Neither lock is held during the wait, so
// that Stop, Pause, Run and BeginFlush can act meanwhile; the state and the pending sample are
// therefore tested again afterwards.
HRESULT ZGLDSRenderMediaPlayer::Filter::Receive(IMediaSample* sample) {
    SectionHold interfaceHold(interfaceLock_);
    inReceive_ = true;
    HRESULT check = pin_ != nullptr ? pin_->CheckReceive(sample) : E_UNEXPECTED;
    if (check != S_OK) {
        inReceive_ = false;
        // S_FALSE, as during a flush, is passed on and is no error. Other results become E_FAIL,
        // which sends the pin's Receive down its failure path.
        return check == S_FALSE ? S_FALSE : E_FAIL;
    }
    {
        SectionHold hold(rendererLock_);
        // Only one sample can be pending. A second one, or one after the end of stream, breaks the
        // order of calls and is refused with a failure, on which the pin's Receive ends the
        // stream.
        if (pending_ != nullptr || endOfStreamReceived_ || abort_) {
            SetEvent(stateChanged_);
            inReceive_ = false;
            return E_UNEXPECTED;
        }
        if (passThrough_ != nullptr)
            passThrough_->Register(sample);
        // While paused the sample is not scheduled here; StartStreaming does that when Run comes.
        if (streaming_ && !ScheduleSample(sample)) {
            inReceive_ = false;
            return S_OK;  // dropped (counted by the scheduling when it was a drop)
        }
        // This reference keeps the sample for drawing; ReleasePendingSample gives it back.
        sample->AddRef();
        pending_ = sample;
        REFERENCE_TIME start = 0;
        REFERENCE_TIME stop = 0;
        // The stop time of the newest timed sample, from which SendEndOfStream works out when the
        // stream ends.
        if (SUCCEEDED(sample->GetTime(&start, &stop)))
            signalTime_ = stop;
        if (!streaming_)
            repaint_ = true;
    }
    // The first sample in a pause completes the transition. Before that, inReceive_ is cleared and
    // the lock let go for a moment, so that a Stop waiting for the lock can get in and pass
    // WaitForReceiveToLeave. If it did, the state is now stopped and this call leaves without
    // waiting.
    if (state_ == State_Paused) {
        inReceive_ = false;
        interfaceHold.Leave();
        SectionHold again(interfaceLock_);
        if (state_ == State_Stopped)
            return S_OK;
        inReceive_ = true;
        SetEvent(stateChanged_);
        again.Leave();
    } else {
        interfaceHold.Leave();
    }

    // When both events are set the lower index is reported, so renderEvent_ wins, and the tests
    // after the wait decide whether the frame is still drawn.
    const HANDLE events[2] = {renderEvent_, threadSignal_};
    DWORD waited = WAIT_TIMEOUT;
    while (waited == WAIT_TIMEOUT)
        waited = WaitForMultipleObjects(2, events, FALSE, kWaitStepMilliseconds);
    if (waited == WAIT_OBJECT_0 + 1) {
        inReceive_ = false;
        return S_OK;  // the state changed: the sample stays pending
    }
    // A single advice is spent once its time has come, so CancelAdvice must not use the cookie
    // again.
    adviseCookie_ = 0;
    timing_.WaitEnd(GetTickCount64(), streamStart_);

    // Cleared before taking interfaceLock_: Stop and the pin's BeginFlush wait for this flag while
    // holding that lock, and the two threads would otherwise wait for each other.
    inReceive_ = false;
    SectionHold after(interfaceLock_);
    if (state_ == State_Stopped)
        return S_OK;
    SectionHold hold(rendererLock_);
    // The sample may have been released, or streaming stopped, between the wake-up and the taking
    // of the lock.
    if (pending_ != nullptr && streaming_) {
        timing_.RenderStart();
        NBX_IGNORE_STATUS(static_cast<int>(Draw(pending_)),
                          "a frame that cannot be drawn is skipped");
        const u32 sleep = timing_.RenderEnd();
        if (sleep > 0)
            Sleep(sleep);
    }
    ReleasePendingSample();
    // An end of stream that arrived during the wait was put off because of this sample; with the
    // sample released it can go out.
    SendEndOfStream();
    CancelAdvice();
    return S_OK;
}

HRESULT ZGLDSRenderMediaPlayer::Filter::Draw(IMediaSample* sample) {
    const long length = sample->GetActualDataLength();
    BYTE* data = nullptr;
    const HRESULT pointer = sample->GetPointer(&data);
    if (FAILED(pointer))
        return pointer;
    if (data == nullptr)
        return E_POINTER;
    const BITMAPINFOHEADER& bitmap = videoFormat_.bmiHeader;
    const directshow::VideoFrameFormat format{bitmap.biWidth, bitmap.biHeight, bitmap.biBitCount};
    HRESULT result = S_OK;
    {
        // The lock covers only the conversion and is let go before the player is called.
        SectionHold hold(imageLock_);
        if (directshow::ConvertVideoFrame(&frameImage_, format, data, length) != 0)
            result = E_FAIL;
    }
    // The pointer is read once, so the test and the call use the same value. The player is told
    // even when the conversion failed.
    if (ZGLDSRenderMediaPlayer* player = player_.load())
        player->OnNewFrame();
    return result;
}

HRESULT ZGLDSRenderMediaPlayer::Filter::EndOfStream() {
    if (state_ == State_Stopped)
        return S_OK;
    endOfStreamReceived_ = true;
    // With a frame still waiting only the fact is noted; Receive sends the end of stream after
    // that frame.
    if (pending_ != nullptr)
        return S_OK;
    // No sample will come to complete a pause now, so the end of stream completes it.
    SetEvent(stateChanged_);
    if (streaming_) {
        SendEndOfStream();
        if (ZGLDSRenderMediaPlayer* player = player_.load())
            player->OnEndOfStream();
    }
    return S_OK;
}

// Called by the multimedia timer outside the threads that stream or control, so it takes
// rendererLock_. The id is cleared first because SendEndOfStream does nothing while a timer is
// outstanding; that call then measures the remaining time again and may start another timer.
void CALLBACK ZGLDSRenderMediaPlayer::Filter::EndOfStreamTimer(UINT, UINT, DWORD_PTR self,
                                                               DWORD_PTR, DWORD_PTR) {
    auto* filter = reinterpret_cast<Filter*>(self);
    SectionHold hold(filter->rendererLock_);
    filter->endOfStreamTimer_.store(0);
    filter->SendEndOfStream();
}

// Sends a received end of stream once, when the last sample's stop time comes. Without a clock, or
// with less than 50 ms left, it goes out at once. With signalTime_ 4,000,000, streamStart_
// 50,000,000 and now 52,500,000, the rest is 1,500,000 units or 150 ms, so a timer is set.
void ZGLDSRenderMediaPlayer::Filter::SendEndOfStream() {
    if (!endOfStreamReceived_ || endOfStreamDelivered_ || endOfStreamTimer_.load() != 0)
        return;
    if (clock_ != nullptr) {
        REFERENCE_TIME now = 0;
        clock_->GetTime(&now);
        const i64 delay = (signalTime_ + streamStart_ - now) / kUnitsPerMillisecond;
        if (delay >= kImmediateEndMilliseconds) {
            const UINT timer = timeSetEvent(static_cast<UINT>(std::min<i64>(delay, 0x7FFFFFFF)), 10,
                                            &EndOfStreamTimer, reinterpret_cast<DWORD_PTR>(this),
                                            TIME_ONESHOT | TIME_CALLBACK_FUNCTION);
            // If no timer can be had, the end of stream goes out early rather than not at all.
            if (timer != 0) {
                endOfStreamTimer_.store(timer);
                return;
            }
        }
    }
    DeliverEndOfStream();
}

void ZGLDSRenderMediaPlayer::Filter::DeliverEndOfStream() {
    // While paused nothing is delivered and endOfStreamDelivered_ stays false, so StartStreaming
    // can try again on the next Run.
    if (!streaming_)
        return;
    endOfStreamTimer_.store(0);
    if (passThrough_ != nullptr)
        passThrough_->EndOfStream();
    endOfStreamDelivered_ = true;
    NotifyEvent(EC_COMPLETE, S_OK, reinterpret_cast<LONG_PTR>(static_cast<IBaseFilter*>(this)));
}

// Forgets an end of stream, whether delivered or still waiting, and kills its timer, which would
// otherwise fire into the next stretch of playing. exchange reads and clears the id in one step.
void ZGLDSRenderMediaPlayer::Filter::ResetEndOfStream() {
    const UINT timer = endOfStreamTimer_.exchange(0);
    if (timer != 0)
        timeKillEvent(timer);
    endOfStreamReceived_ = false;
    endOfStreamDelivered_ = false;
    signalTime_ = 0;
}

HRESULT ZGLDSRenderMediaPlayer::Filter::BeginFlush() {
    {
        SectionHold hold(rendererLock_);
        // The flush takes away the sample that completed the pause, so the state counts as in
        // transition until the next one arrives.
        if (state_ == State_Paused)
            ResetEvent(stateChanged_);
        // Drives out a Receive that is waiting. The signal stays set until EndFlush resets it, so
        // none can settle into a new wait in between.
        SetEvent(threadSignal_);
        CancelAdvice();
        ReleasePendingSample();
    }
    WaitForReceiveToLeave();
    SectionHold hold(rendererLock_);
    ResetEndOfStream();
    return S_OK;
}

HRESULT ZGLDSRenderMediaPlayer::Filter::EndFlush() {
    if (passThrough_ != nullptr)
        passThrough_->Reset();
    ResetEvent(threadSignal_);
    return S_OK;
}

// ---- quality ----

HRESULT ZGLDSRenderMediaPlayer::Filter::get_FramesDroppedInRenderer(int* frames) {
    if (frames == nullptr)
        return E_POINTER;
    SectionHold hold(interfaceLock_);
    *frames = timing_.FramesDropped();
    return S_OK;
}

HRESULT ZGLDSRenderMediaPlayer::Filter::get_FramesDrawn(int* frames) {
    if (frames == nullptr)
        return E_POINTER;
    SectionHold hold(interfaceLock_);
    *frames = timing_.FramesDrawn();
    return S_OK;
}

// Like the three getters below, it tells the timing object whether a clock is set and leaves the
// working out of the figure to it.
HRESULT ZGLDSRenderMediaPlayer::Filter::get_AvgFrameRate(int* rate) {
    if (rate == nullptr)
        return E_POINTER;
    SectionHold hold(interfaceLock_);
    *rate = timing_.AverageFrameRate(clock_ != nullptr);
    return S_OK;
}

HRESULT ZGLDSRenderMediaPlayer::Filter::get_Jitter(int* jitter) {
    if (jitter == nullptr)
        return E_POINTER;
    SectionHold hold(interfaceLock_);
    *jitter = timing_.Jitter(clock_ != nullptr);
    return S_OK;
}

HRESULT ZGLDSRenderMediaPlayer::Filter::get_AvgSyncOffset(int* offset) {
    if (offset == nullptr)
        return E_POINTER;
    SectionHold hold(interfaceLock_);
    *offset = timing_.AverageSyncOffset(clock_ != nullptr);
    return S_OK;
}

HRESULT ZGLDSRenderMediaPlayer::Filter::get_DevSyncOffset(int* deviation) {
    if (deviation == nullptr)
        return E_POINTER;
    SectionHold hold(interfaceLock_);
    *deviation = timing_.DeviationSyncOffset(clock_ != nullptr);
    return S_OK;
}

// Of a quality message sent to the renderer, only the proportion is passed on to the timing.
HRESULT ZGLDSRenderMediaPlayer::Filter::Notify(IBaseFilter*, Quality quality) {
    timing_.Notify(quality.Proportion);
    return S_OK;
}

HRESULT ZGLDSRenderMediaPlayer::Filter::SetSink(IQualityControl* sink) {
    SectionHold hold(rendererLock_);
    // Referenced before the old sink is released, as they may be the same object. Null removes the
    // sink, and SendQuality then turns to the connected pin.
    if (sink != nullptr)
        sink->AddRef();
    ReleaseInterface(qualitySink_);
    qualitySink_ = sink;
    return S_OK;
}

}  // namespace ZerovaGL
