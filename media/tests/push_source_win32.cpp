/*
 * Feeds solid-colour video frames from a worker thread into whatever input pin is connected, and
 * restarts that thread at a new place for each seek of the current position. The filter and its
 * pin share one reference count and one mutex, and the pin's seeking calls end in the filter's
 * Seek. Connect stores the peer pin, its memory interface and its allocator; the worker uses these
 * without the lock, so the pin changes them only in the stopped state. Pause commits the allocator
 * and starts the worker, while Stop and Seek raise a flag and join it. The join must happen with
 * the mutex free, because the worker takes it to read the flag.
 */
#include "media/tests/push_source_win32.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>

#include "media/directshow/one_pin_enumerator_win32.h"

namespace nbx_test {

namespace {

// Serves as the pin's display name and as its id, so the string QueryId gives out is the one
// FindPin accepts.
constexpr wchar_t kPinName[] = L"Out";
const CLSID kClassId = {
    0x5E0F1C39, 0x77A2, 0x4B1E, {0x9C, 0x41, 0x2D, 0x8B, 0x63, 0x0A, 0xF4, 0x17}};
// 4 x 4 pixels of 3 bytes make 48 bytes. A row is 12 bytes, already a multiple of 4, so the bitmap
// rows need no padding; another side length could break that.
constexpr long kFrameBytes = PushSource::kSide * PushSource::kSide * 3;

// Takes the pointer by reference and clears it, so a second call on the same member does nothing:
// the destructor can follow a Disconnect that already released the three interfaces.
template <class Interface>
void ReleaseInterface(Interface*& object) {
    if (object != nullptr)
        object->Release();
    object = nullptr;
}

// A null format stands for the current one, which is media time here, so null and media time mean
// the same to ConvertTimeFormat.
bool IsMediaTime(const GUID* format) {
    return format == nullptr || *format == TIME_FORMAT_MEDIA_TIME;
}

}  // namespace

// The output pin and its seeking; its references are the filter's.
class PushSource::Pin final : public IPin, public IMediaSeeking {
public:
    // Keeps a plain reference and takes no count: the filter owns the pin, and a counted link back
    // would keep both alive for ever.
    explicit Pin(PushSource& source) : source_(source) {}

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID id, void** object) override {
        if (object == nullptr)
            return E_POINTER;
        // Both bases derive from IUnknown, so the cast has to pick one. COM identity needs the
        // same pointer for each IUnknown request, and that is the IPin side.
        if (id == IID_IUnknown || id == IID_IPin) {
            *object = static_cast<IPin*>(this);
        } else if (id == IID_IMediaSeeking) {
            *object = static_cast<IMediaSeeking*>(this);
        } else {
            *object = nullptr;
            return E_NOINTERFACE;
        }
        AddRef();
        return S_OK;
    }
    // The pin has no count of its own. A caller that holds just the pin keeps the whole filter
    // alive, and the last Release through either object destroys both.
    ULONG STDMETHODCALLTYPE AddRef() override { return source_.AddRef(); }
    ULONG STDMETHODCALLTYPE Release() override { return source_.Release(); }

    // IPin
    HRESULT STDMETHODCALLTYPE Connect(IPin* input, const AM_MEDIA_TYPE* type) override {
        if (input == nullptr)
            return E_POINTER;
        // The lock stays held across the calls into the input pin below, and it is not recursive.
        // An input that called ConnectedTo or ConnectionMediaType from within ReceiveConnection on
        // this thread would block; QueryPinInfo, QueryDirection and QueryAccept take no lock and
        // can be called.
        std::lock_guard<std::mutex> hold(source_.mutex_);
        if (source_.connected_ != nullptr)
            return VFW_E_ALREADY_CONNECTED;
        if (source_.state_ != State_Stopped)
            return VFW_E_NOT_STOPPED;
        // No type, or one with a null major type, leaves the choice to this pin. Any other must be
        // RGB24 video, since a major type alone without the subtype fails QueryAccept.
        if (type != nullptr && type->majortype != GUID_NULL && QueryAccept(type) != S_OK)
            return VFW_E_TYPE_NOT_ACCEPTED;
        // Whatever the caller proposed, the input is offered the filter's own complete type, with
        // its size and frame time.
        HRESULT result = input->ReceiveConnection(this, &source_.type_);
        if (FAILED(result))
            return result;
        // From here on the input considers itself connected, so each failure below has to end in
        // its Disconnect.
        IMemInputPin* memory = nullptr;
        IMemAllocator* allocator = nullptr;
        result = input->QueryInterface(IID_IMemInputPin, reinterpret_cast<void**>(&memory));
        if (SUCCEEDED(result))
            result = memory->GetAllocator(&allocator);
        if (SUCCEEDED(result)) {
            // Two buffers of one frame each (48 bytes), with alignment 1 and no prefix: one can be
            // held downstream while the next is filled.
            ALLOCATOR_PROPERTIES wanted = {2, kFrameBytes, 1, 0};
            ALLOCATOR_PROPERTIES got = {};
            result = allocator->SetProperties(&wanted, &got);
        }
        // FALSE says the samples are not read-only, so the receiver may change their bytes; each
        // frame is written afresh before it is sent.
        if (SUCCEEDED(result))
            result = memory->NotifyAllocator(allocator, FALSE);
        if (FAILED(result)) {
            ReleaseInterface(allocator);
            ReleaseInterface(memory);
            input->Disconnect();
            return result;
        }
        // Only the peer pin needs a new reference. The memory interface and the allocator already
        // carry one each from QueryInterface and GetAllocator, and those pass to the members.
        input->AddRef();
        source_.connected_ = input;
        source_.input_ = memory;
        source_.allocator_ = allocator;
        return S_OK;
    }
    // Connections start at the output pin, so nothing may connect into it.
    HRESULT STDMETHODCALLTYPE ReceiveConnection(IPin*, const AM_MEDIA_TYPE*) override {
        return E_UNEXPECTED;
    }
    HRESULT STDMETHODCALLTYPE Disconnect() override {
        std::lock_guard<std::mutex> hold(source_.mutex_);
        // Refused while paused or running, because the delivery thread reads the three pointers
        // released below without taking the lock.
        if (source_.state_ != State_Stopped)
            return VFW_E_NOT_STOPPED;
        // S_FALSE is a success code: disconnecting a free pin is harmless, and SUCCEEDED still
        // holds for the caller.
        if (source_.connected_ == nullptr)
            return S_FALSE;
        ReleaseInterface(source_.allocator_);
        ReleaseInterface(source_.input_);
        ReleaseInterface(source_.connected_);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE ConnectedTo(IPin** pin) override {
        if (pin == nullptr)
            return E_POINTER;
        std::lock_guard<std::mutex> hold(source_.mutex_);
        *pin = source_.connected_;
        if (*pin == nullptr)
            return VFW_E_NOT_CONNECTED;
        (*pin)->AddRef();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE ConnectionMediaType(AM_MEDIA_TYPE* type) override {
        if (type == nullptr)
            return E_POINTER;
        std::lock_guard<std::mutex> hold(source_.mutex_);
        if (source_.connected_ == nullptr)
            return VFW_E_NOT_CONNECTED;
        *type = source_.type_;
        // The structure copy above left pbFormat pointing into the filter's own format_ member.
        // The caller frees the block with CoTaskMemFree, so it must get a separate allocation.
        type->pbFormat = static_cast<BYTE*>(CoTaskMemAlloc(type->cbFormat));
        if (type->pbFormat == nullptr)
            return E_OUTOFMEMORY;
        std::memcpy(type->pbFormat, source_.type_.pbFormat, type->cbFormat);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE QueryPinInfo(PIN_INFO* info) override {
        if (info == nullptr)
            return E_POINTER;
        // The caller receives a counted filter pointer and has to release it.
        info->pFilter = &source_;
        source_.AddRef();
        std::wcscpy(info->achName, kPinName);
        info->dir = PINDIR_OUTPUT;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE QueryDirection(PIN_DIRECTION* direction) override {
        if (direction == nullptr)
            return E_POINTER;
        *direction = PINDIR_OUTPUT;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE QueryId(LPWSTR* id) override {
        if (id == nullptr)
            return E_POINTER;
        *id = static_cast<LPWSTR>(CoTaskMemAlloc(sizeof kPinName));
        // The allocation is sized by sizeof on the array, which counts the terminator: four wide
        // characters for the three letters, so the copy below needs no extra null.
        if (*id == nullptr)
            return E_OUTOFMEMORY;
        std::memcpy(*id, kPinName, sizeof kPinName);
        return S_OK;
    }
    // A refusal is S_FALSE, which FAILED does not catch; that is why Connect compares the answer
    // with S_OK.
    HRESULT STDMETHODCALLTYPE QueryAccept(const AM_MEDIA_TYPE* type) override {
        return type != nullptr && type->majortype == MEDIATYPE_Video &&
                       type->subtype == MEDIASUBTYPE_RGB24
                   ? S_OK
                   : S_FALSE;
    }
    HRESULT STDMETHODCALLTYPE EnumMediaTypes(IEnumMediaTypes**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE QueryInternalConnections(IPin**, ULONG*) override {
        return E_NOTIMPL;
    }
    // End of stream, flushes and segments travel downstream, from an output pin to an input pin,
    // so receiving one here is an error.
    HRESULT STDMETHODCALLTYPE EndOfStream() override { return E_UNEXPECTED; }
    HRESULT STDMETHODCALLTYPE BeginFlush() override { return E_UNEXPECTED; }
    HRESULT STDMETHODCALLTYPE EndFlush() override { return E_UNEXPECTED; }
    HRESULT STDMETHODCALLTYPE NewSegment(REFERENCE_TIME, REFERENCE_TIME, double) override {
        return E_UNEXPECTED;
    }

    // IMediaSeeking, in media time only
    HRESULT STDMETHODCALLTYPE GetCapabilities(DWORD* capabilities) override {
        if (capabilities == nullptr)
            return E_POINTER;
        *capabilities = kCapabilities;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE CheckCapabilities(DWORD* capabilities) override {
        if (capabilities == nullptr)
            return E_POINTER;
        // The request is kept because the mask overwrites it. Asking for absolute seeking plus
        // backward play leaves just absolute seeking and answers S_FALSE; backward play alone
        // leaves 0 and answers E_FAIL; a request of 0 matches itself and answers S_OK.
        const DWORD wanted = *capabilities;
        *capabilities &= kCapabilities;
        return *capabilities == wanted ? S_OK : *capabilities != 0 ? S_FALSE : E_FAIL;
    }
    HRESULT STDMETHODCALLTYPE IsFormatSupported(const GUID* format) override {
        if (format == nullptr)
            return E_POINTER;
        return *format == TIME_FORMAT_MEDIA_TIME ? S_OK : S_FALSE;
    }
    HRESULT STDMETHODCALLTYPE QueryPreferredFormat(GUID* format) override {
        return GetTimeFormat(format);
    }
    HRESULT STDMETHODCALLTYPE GetTimeFormat(GUID* format) override {
        if (format == nullptr)
            return E_POINTER;
        *format = TIME_FORMAT_MEDIA_TIME;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE IsUsingTimeFormat(const GUID* format) override {
        return IsFormatSupported(format);
    }
    HRESULT STDMETHODCALLTYPE SetTimeFormat(const GUID* format) override {
        if (format == nullptr)
            return E_POINTER;
        return *format == TIME_FORMAT_MEDIA_TIME ? S_OK : E_INVALIDARG;
    }
    HRESULT STDMETHODCALLTYPE GetDuration(LONGLONG* duration) override {
        if (duration == nullptr)
            return E_POINTER;
        *duration = source_.Duration();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetStopPosition(LONGLONG* stop) override {
        if (stop == nullptr)
            return E_POINTER;
        std::lock_guard<std::mutex> hold(source_.mutex_);
        *stop = source_.stop_;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetCurrentPosition(LONGLONG* current) override {
        if (current == nullptr)
            return E_POINTER;
        // This is the position last sought, not the frame now being delivered: Deliver works on
        // its own copies and does not move position_.
        std::lock_guard<std::mutex> hold(source_.mutex_);
        *current = source_.position_;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE ConvertTimeFormat(LONGLONG* target, const GUID* targetFormat,
                                                LONGLONG source,
                                                const GUID* sourceFormat) override {
        if (target == nullptr)
            return E_POINTER;
        // With one format on both sides the conversion is the identity; a frame or byte format on
        // either side is refused.
        if (!IsMediaTime(targetFormat) || !IsMediaTime(sourceFormat))
            return E_INVALIDARG;
        *target = source;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE SetPositions(LONGLONG* current, DWORD currentFlags, LONGLONG* stop,
                                           DWORD stopFlags) override {
        // Seeking works on state the filter owns, so the pin hands the call on. The lock must not
        // be taken here, because Seek takes it itself.
        return source_.Seek(current, currentFlags, stop, stopFlags);
    }
    HRESULT STDMETHODCALLTYPE GetPositions(LONGLONG* current, LONGLONG* stop) override {
        std::lock_guard<std::mutex> hold(source_.mutex_);
        if (current != nullptr)
            *current = source_.position_;
        if (stop != nullptr)
            *stop = source_.stop_;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetAvailable(LONGLONG* earliest, LONGLONG* latest) override {
        if (earliest != nullptr)
            *earliest = 0;
        if (latest != nullptr)
            *latest = source_.Duration();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE SetRate(double rate) override {
        // Delivery announces its segment with rate 1.0 and stamps the frames at their natural
        // times, so no other rate can be accepted.
        return rate == 1.0 ? S_OK : E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE GetRate(double* rate) override {
        if (rate == nullptr)
            return E_POINTER;
        *rate = 1.0;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetPreroll(LONGLONG* preroll) override {
        if (preroll == nullptr)
            return E_POINTER;
        *preroll = 0;
        return S_OK;
    }

private:
    static constexpr DWORD kCapabilities =
        AM_SEEKING_CanSeekAbsolute | AM_SEEKING_CanSeekForwards | AM_SEEKING_CanSeekBackwards |
        AM_SEEKING_CanGetCurrentPos | AM_SEEKING_CanGetStopPos | AM_SEEKING_CanGetDuration;
    PushSource& source_;
};

class PushSource::Enumerator final : public ZerovaGL::OnePinEnumerator<Enumerator, PushSource> {
public:
    using OnePinEnumerator::OnePinEnumerator;
    // The base template receives this class as its first parameter, so it can reach this function
    // without a virtual call.
    static IPin* PinOf(PushSource& source) { return source.OutPin(); }
};

// The pin is built before colours_ because members are initialised in declaration order. That
// works as long as the Pin constructor does no more than store the reference.
PushSource::PushSource(std::vector<u32> colours)
    : pin_(new Pin(*this)), colours_(std::move(colours)) {
    BITMAPINFOHEADER& bitmap = format_.bmiHeader;
    bitmap.biSize = sizeof(BITMAPINFOHEADER);
    bitmap.biWidth = kSide;
    // A positive height means the rows are stored bottom-up. With frames of a single colour the
    // order cannot be seen.
    bitmap.biHeight = kSide;
    bitmap.biPlanes = 1;
    bitmap.biBitCount = 24;
    bitmap.biCompression = BI_RGB;
    bitmap.biSizeImage = kFrameBytes;
    format_.AvgTimePerFrame = kFrameTime;
    type_.majortype = MEDIATYPE_Video;
    type_.subtype = MEDIASUBTYPE_RGB24;
    type_.bFixedSizeSamples = TRUE;
    type_.lSampleSize = kFrameBytes;
    type_.formattype = FORMAT_VideoInfo;
    type_.cbFormat = sizeof format_;
    // The format block is a member, not a CoTaskMem allocation, so type_ must not go to a routine
    // that frees its pbFormat.
    type_.pbFormat = reinterpret_cast<BYTE*>(&format_);
    // By default the whole list plays: three colours give a stop position of 1,200,000, which is
    // 120 ms in units of 100 ns.
    stop_ = Duration();
}

// The thread is joined first, as it uses the interfaces released next, and destroying a
// std::thread that is still joinable would end the program.
PushSource::~PushSource() {
    StopDelivery(false);
    ReleaseInterface(allocator_);
    ReleaseInterface(input_);
    ReleaseInterface(connected_);
    delete pin_;
}

IPin* PushSource::OutPin() {
    return static_cast<IPin*>(pin_);
}

HRESULT PushSource::QueryInterface(REFIID id, void** object) {
    if (object == nullptr)
        return E_POINTER;
    // These interfaces form a single line of inheritance, so one pointer serves for each. Seeking
    // is not among them: it has to be asked of the pin.
    if (id == IID_IUnknown || id == IID_IBaseFilter || id == IID_IMediaFilter ||
        id == IID_IPersist) {
        *object = static_cast<IBaseFilter*>(this);
        AddRef();
        return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
}

ULONG PushSource::Release() {
    // The decremented value is kept in a local because references_ is gone once the object has
    // been deleted.
    const ULONG left = --references_;
    if (left == 0)
        delete this;
    return left;
}

HRESULT PushSource::GetClassID(CLSID* id) {
    if (id == nullptr)
        return E_POINTER;
    *id = kClassId;
    return S_OK;
}

HRESULT PushSource::Stop() {
    {
        // The block ends the lock before StopDelivery, which takes the mutex itself and then waits
        // for a thread that needs it too. Until that call sets the flag, a worker whose GetBuffer
        // now fails merely retries.
        std::lock_guard<std::mutex> hold(mutex_);
        if (state_ == State_Stopped)
            return S_OK;
        state_ = State_Stopped;
        // A delivery waiting for a buffer gives up.
        if (allocator_ != nullptr)
            allocator_->Decommit();
    }
    StopDelivery(false);
    return S_OK;
}

HRESULT PushSource::Pause() {
    std::lock_guard<std::mutex> hold(mutex_);
    // Delivery starts on the way out of the stopped state, so frames already flow while paused.
    // Commit comes first, or GetBuffer would fail and the worker would loop in its wait. A change
    // from running to paused leaves the worker alone, and an unconnected filter changes just its
    // state.
    if (state_ == State_Stopped && connected_ != nullptr) {
        allocator_->Commit();
        StartDelivery();
    }
    state_ = State_Paused;
    return S_OK;
}

HRESULT PushSource::Run(REFERENCE_TIME) {
    {
        std::lock_guard<std::mutex> hold(mutex_);
        // Paused or running, the worker already exists and the state is all that changes. From
        // stopped, the lock has to be let go first because Pause takes it. The start time is
        // unused: samples carry times relative to their segment.
        if (state_ != State_Stopped) {
            state_ = State_Running;
            return S_OK;
        }
    }
    const HRESULT paused = Pause();
    std::lock_guard<std::mutex> hold(mutex_);
    state_ = State_Running;
    return paused;
}

HRESULT PushSource::GetState(DWORD, FILTER_STATE* state) {
    if (state == nullptr)
        return E_POINTER;
    // The timeout is not needed, since a state change has no pending phase to wait for.
    std::lock_guard<std::mutex> hold(mutex_);
    *state = state_;
    return S_OK;
}

// SetSyncSource accepts a clock without keeping it, so none can be reported. Delivery does not
// pace itself by time; the receiver's blocking sets the speed.
HRESULT PushSource::GetSyncSource(IReferenceClock** clock) {
    if (clock == nullptr)
        return E_POINTER;
    *clock = nullptr;
    return S_OK;
}

HRESULT PushSource::EnumPins(IEnumPins** pins) {
    if (pins == nullptr)
        return E_POINTER;
    *pins = new (std::nothrow) Enumerator(*this, 0);
    return *pins != nullptr ? S_OK : E_OUTOFMEMORY;
}

HRESULT PushSource::FindPin(LPCWSTR id, IPin** pin) {
    if (pin == nullptr)
        return E_POINTER;
    // A null id counts as unknown, and the output pointer is cleared then, so the caller cannot
    // release a stale value.
    if (id != nullptr && std::wcscmp(id, kPinName) == 0) {
        *pin = OutPin();
        (*pin)->AddRef();
        return S_OK;
    }
    *pin = nullptr;
    return VFW_E_NOT_FOUND;
}

HRESULT PushSource::QueryFilterInfo(FILTER_INFO* info) {
    if (info == nullptr)
        return E_POINTER;
    std::lock_guard<std::mutex> hold(mutex_);
    // One place is kept for the terminator, so a longer name is cut to MAX_FILTER_NAME - 1
    // characters.
    const std::size_t n = std::min<std::size_t>(name_.size(), MAX_FILTER_NAME - 1);
    std::memcpy(info->achName, name_.data(), n * sizeof(wchar_t));
    info->achName[n] = L'\0';
    // The returned graph pointer is counted for the caller, unlike the one kept in graph_.
    info->pGraph = graph_;
    if (graph_ != nullptr)
        graph_->AddRef();
    return S_OK;
}

HRESULT PushSource::JoinFilterGraph(IFilterGraph* graph, LPCWSTR name) {
    std::lock_guard<std::mutex> hold(mutex_);
    // Stored without AddRef: the graph holds references to its filters, and a counted pointer back
    // would form a cycle. The graph passes null when the filter leaves it.
    graph_ = graph;
    name_ = name != nullptr ? name : L"";
    return S_OK;
}

int PushSource::Seeks() {
    std::lock_guard<std::mutex> hold(mutex_);
    return seeks_;
}

REFERENCE_TIME PushSource::LastSeek() {
    std::lock_guard<std::mutex> hold(mutex_);
    return lastSeek_;
}

// Needs no lock, as colours_ is not changed after construction, so it can be called with the mutex
// held or free. 25 colours give 10,000,000 units, one second.
REFERENCE_TIME PushSource::Duration() const {
    return static_cast<REFERENCE_TIME>(colours_.size()) * kFrameTime;
}

HRESULT PushSource::Seek(LONGLONG* current, DWORD currentFlags, LONGLONG* stop, DWORD stopFlags) {
    // The mask separates the kind of positioning from modifier bits such as AM_SEEKING_ReturnTime,
    // which is looked at on its own at the end.
    const DWORD currentHow = currentFlags & AM_SEEKING_PositioningBitsMask;
    const DWORD stopHow = stopFlags & AM_SEEKING_PositioningBitsMask;
    if ((currentHow != AM_SEEKING_NoPositioning && current == nullptr) ||
        (stopHow != AM_SEEKING_NoPositioning && stop == nullptr))
        return E_POINTER;
    // An increment is a distance from the current position, so it has a meaning for the stop
    // position but not for the current one.
    if (currentHow == AM_SEEKING_IncrementalPositioning)
        return E_INVALIDARG;
    bool active = false;
    REFERENCE_TIME target = 0;
    {
        std::lock_guard<std::mutex> hold(mutex_);
        if (stopHow == AM_SEEKING_AbsolutePositioning)
            stop_ = *stop;
        else if (stopHow == AM_SEEKING_RelativePositioning)
            stop_ += *stop;
        else if (stopHow == AM_SEEKING_IncrementalPositioning)
            stop_ = position_ + *stop;
        // Stop and target are both held within 0 and the duration, so the frame index computed in
        // Deliver cannot come from a negative number. The target may still lie at or past the
        // stop; that delivery sends no frame, just the segment and the end of the stream.
        stop_ = std::clamp<REFERENCE_TIME>(stop_, 0, Duration());
        target = currentHow == AM_SEEKING_RelativePositioning   ? position_ + *current
                 : currentHow == AM_SEEKING_AbsolutePositioning ? *current
                                                                : position_;
        target = std::clamp<REFERENCE_TIME>(target, 0, Duration());
        active = state_ != State_Stopped;
    }
    // A change of the stop position alone does not disturb a running delivery: the thread holds
    // its own copy of the old stop, and the new one counts from the next start.
    if (currentHow != AM_SEEKING_NoPositioning) {
        // Downstream lets go of what it holds, the delivery ends, and a new
        // one starts at the target.
        StopDelivery(active);
        // The state is read again because the mutex was free during the join and a Stop may have
        // come in between. The filter then stays stopped and just remembers the new position.
        std::lock_guard<std::mutex> hold(mutex_);
        position_ = target;
        ++seeks_;
        lastSeek_ = target;
        if (state_ != State_Stopped && connected_ != nullptr)
            StartDelivery();
    }
    std::lock_guard<std::mutex> hold(mutex_);
    // What goes back is the clamped value: in a list of two frames, a seek to 1,000,000 returns
    // 800,000.
    if (currentFlags & AM_SEEKING_ReturnTime)
        *current = position_;
    if (stopFlags & AM_SEEKING_ReturnTime)
        *stop = stop_;
    return S_OK;
}

// Any earlier thread must have been joined by now, even one that ran to its end, because assigning
// to a joinable std::thread ends the program. Both positions are copied into the closure, so the
// worker needs no lock for them.
void PushSource::StartDelivery() {
    stopping_ = false;
    delivery_ = std::thread([this, from = position_, stop = stop_] { Deliver(from, stop); });
}

// The order matters. The flag goes up first, so that the worker ends instead of retrying;
// BeginFlush then frees a Receive that is blocked downstream; the join follows; and EndFlush comes
// after it, so that no frame of the old delivery slips in once the receiver accepts samples again.
void PushSource::StopDelivery(bool flush) {
    {
        std::lock_guard<std::mutex> hold(mutex_);
        stopping_ = true;
    }
    if (flush && connected_ != nullptr)
        connected_->BeginFlush();
    if (delivery_.joinable())
        delivery_.join();
    if (flush && connected_ != nullptr)
        connected_->EndFlush();
}

bool PushSource::Stopping() {
    std::lock_guard<std::mutex> hold(mutex_);
    return stopping_;
}

void PushSource::Deliver(REFERENCE_TIME from, REFERENCE_TIME stop) {
    // COM is set up per thread, so the worker joins the multithreaded apartment itself and leaves
    // it at the end only if this call succeeded.
    const HRESULT com = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    connected_->NewSegment(from, stop, 1.0);
    bool first = true;
    // The division rounds down to the frame that covers the position: from 1,000,000 gives index
    // 2, the frame that began at 800,000. A frame is sent when it begins before the stop, even if
    // it ends after it.
    for (std::size_t index = static_cast<std::size_t>(from / kFrameTime);
         index < colours_.size() && static_cast<REFERENCE_TIME>(index) * kFrameTime < stop;
         ++index) {
        if (Stopping())
            break;
        IMediaSample* sample = nullptr;
        // The renderer decommits the allocator while it pauses (a seek of
        // the running graph pauses it): the delivery waits for the run.
        while (FAILED(allocator_->GetBuffer(&sample, nullptr, nullptr, 0))) {
            // This break leaves just the waiting loop; the sample, still null, then ends the
            // delivery below.
            if (Stopping())
                break;
            // A decommitted allocator fails at once instead of blocking, so without the pause this
            // loop would keep a processor busy.
            Sleep(1);
        }
        if (sample == nullptr)
            break;
        BYTE* data = nullptr;
        sample->GetPointer(&data);
        const u32 colour = colours_[index];
        for (long i = 0; i < kFrameBytes; i += 3) {
            // RGB24 is stored as blue, green, red, so the low byte of 0xRRGGBB goes first:
            // 0x112233 becomes 33 22 11 in memory.
            data[i] = static_cast<BYTE>(colour);
            data[i + 1] = static_cast<BYTE>(colour >> 8);
            data[i + 2] = static_cast<BYTE>(colour >> 16);
        }
        sample->SetActualDataLength(kFrameBytes);
        // Sample times count from the start of the segment. When the position lies inside a frame,
        // the start would be negative: for from = 1,000,000 and index 2 it is -200,000 and becomes
        // 0, while the end stays 200,000, so that frame is shown for its remaining 20 ms.
        REFERENCE_TIME start =
            std::max<REFERENCE_TIME>(static_cast<REFERENCE_TIME>(index) * kFrameTime - from, 0);
        REFERENCE_TIME end = static_cast<REFERENCE_TIME>(index + 1) * kFrameTime - from;
        sample->SetTime(&start, &end);
        sample->SetSyncPoint(TRUE);
        // The first sample of each delivery is marked as a break, since it need not follow on from
        // what was sent before the seek or stop.
        sample->SetDiscontinuity(first ? TRUE : FALSE);
        first = false;
        const HRESULT received = input_->Receive(sample);
        // Drops the worker's own reference, whatever the answer. A receiver that keeps the sample
        // holds one of its own, and the buffer returns to the allocator when the last is gone.
        sample->Release();
        // The comparison is with S_OK because a flushing receiver answers S_FALSE, which FAILED
        // would let through.
        if (received != S_OK)
            break;  // flushing, stopped or refused: this delivery ends
    }
    // (Refused while flushing or stopped: a seek or stop ended it.)
    if (!Stopping())
        connected_->EndOfStream();
    if (SUCCEEDED(com))
        CoUninitialize();
}

}  // namespace nbx_test
