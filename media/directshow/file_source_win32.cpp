/*
 * Serves a stream to a DirectShow graph as a pull source: one object is both the filter and its
 * IAsyncReader, and a nested pin negotiates the connection. Construction reads the stream's header
 * and builds the list of media types that Connect later tries. A queued read travels from Request
 * through requests_ to WorkRequests on a worker thread, then through done_ to WaitForNext, while
 * synchronous reads bypass both queues. filterLock_ covers state, clock, graph and name,
 * queueLock_ the two queues, fileLock_ the stream's position, and pinLock_ the connection.
 */
#include "media/directshow/file_source_win32.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "media/directshow/check_byte_pattern.h"
#include "media/directshow/media_type_win32.h"
#include "media/directshow/one_pin_enumerator_win32.h"
#include "runtime/file/stream.h"

namespace ZerovaGL {

const CLSID ZGLDSFileSource::kClassId = {
    0xA117CA82, 0xDF84, 0x45CE, {0xA9, 0x22, 0x3F, 0x01, 0x3D, 0x94, 0xC7, 0x23}};

namespace {

using directshow::DeleteMediaType;
using directshow::NewMediaTypeCopy;

// The GUID is MEDIATYPE_Stream, the major type GenericType() sets; each subkey that parses as a
// GUID is taken as a subtype.
constexpr wchar_t kStreamTypeKey[] = L"Media Type\\{E436EB83-524F-11CE-9F53-0020AF0BA770}";
// Serves as both the pin's name and its id, so what QueryId hands out is what FindPin accepts.
constexpr wchar_t kPinName[] = L"Out";
// Upper bound on one idle wait of the worker; a request or a stop wakes it sooner through its
// event.
constexpr u32 kWorkerWaitMilliseconds = 10;
// CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER.
constexpr DWORD kAllocatorContext = 3;

// Scoped lock: the section is released on every return path, which the many early returns below
// rely on.
class SectionHold {
public:
    explicit SectionHold(SSystem::SCriticalSection& section) : section_(section) {
        section_.Lock();
    }
    ~SectionHold() { section_.Unlock(); }
    SectionHold(const SectionHold&) = delete;
    SectionHold& operator=(const SectionHold&) = delete;

private:
    SSystem::SCriticalSection& section_;
};

// Manual-reset (the TRUE argument): an event stays set until ResetEvent, so testing or waiting on
// it does not consume it.
HANDLE NewEvent(bool signalled) {
    return CreateEventW(nullptr, TRUE, signalled ? TRUE : FALSE, nullptr);
}

// A zero timeout makes this a plain test that does not block.
bool IsSet(HANDLE event) {
    return WaitForSingleObject(event, 0) == WAIT_OBJECT_0;
}

// A pattern-set value of a subtype key, as text.
bool ReadTextValue(HKEY key, DWORD index, std::u16string* name, std::u16string* text) {
    wchar_t nameBuffer[256];
    DWORD nameLength = 256;
    DWORD type = 0;
    DWORD bytes = 0;
    // The first call passes no data buffer and learns only the name, type and byte size; the
    // second fetches the data once the string is sized.
    if (RegEnumValueW(key, index, nameBuffer, &nameLength, nullptr, &type, nullptr, &bytes) !=
        ERROR_SUCCESS)
        return false;
    name->assign(reinterpret_cast<const char16_t*>(nameBuffer), nameLength);
    // From here on the result is true even if the text stays empty: false means the enumeration
    // has ended, so an unusable value must not stop the caller's walk.
    text->clear();
    // Only strings of 2 bytes up to 1 MiB are read; other values come back as a name with empty
    // text.
    if (type != REG_SZ || bytes < 2 || bytes > (1u << 20))
        return true;
    std::u16string data(bytes / 2, u'\0');
    // The first call overwrote nameLength with the name's actual length, so the buffer's capacity
    // has to be restored.
    nameLength = 256;
    DWORD got = bytes;
    if (RegEnumValueW(key, index, nameBuffer, &nameLength, nullptr, &type,
                      reinterpret_cast<BYTE*>(data.data()), &got) != ERROR_SUCCESS)
        return true;
    data.resize(std::min<std::size_t>(data.size(), got / 2));
    // Registry strings usually carry their terminator: "ab" stored in 6 bytes gives 3 units, and
    // dropping the NUL leaves 2.
    while (!data.empty() && data.back() == u'\0')
        data.pop_back();
    *text = std::move(data);
    return true;
}

// One matching value is enough, as each value is an alternative pattern. The value that names a
// source filter is not a pattern and is passed over.
bool KeyMatches(HKEY key, const u8* header) {
    std::u16string name;
    std::u16string text;
    for (DWORD index = 0; ReadTextValue(key, index, &name, &text); ++index) {
        if (directshow::IsSourceFilterValueName(name))
            continue;
        if (directshow::MatchesCheckBytes(text, header))
            return true;
    }
    return false;
}

// Takes the pointer by reference and nulls it, so a second call on the same member does nothing.
template <class Interface>
void ReleaseInterface(Interface*& object) {
    if (object != nullptr)
        object->Release();
    object = nullptr;
}

}  // namespace

// ---- enumerators ----

class ZGLDSFileSource::EnumOutPins final : public OnePinEnumerator<EnumOutPins, ZGLDSFileSource> {
public:
    using OnePinEnumerator::OnePinEnumerator;
    static IPin* PinOf(ZGLDSFileSource& filter) { return filter.pin_; }
};

// Holds the pin, and so the filter, for its whole life.
class ZGLDSFileSource::EnumMediaTypes final : public IEnumMediaTypes {
public:
    EnumMediaTypes(FileOutPin& pin, const std::vector<AM_MEDIA_TYPE*>& types, ULONG position)
        : pin_(pin), types_(types), position_(position) {
        // A reference on the pin is one on the filter, which owns both pin_ and the vector behind
        // types_.
        pin_.AddRef();
    }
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
    // Each entry handed out is a fresh copy that the caller must delete, as TryTypes does.
    HRESULT STDMETHODCALLTYPE Next(ULONG count, AM_MEDIA_TYPE** types, ULONG* fetched) override {
        if (types == nullptr)
            return E_POINTER;
        const ULONG total = static_cast<ULONG>(types_.size());
        // Without a count to report through, a partial result could not be told apart, so it is
        // refused beforehand. With 3 types and position 2, asking for 2 fails, since 3 - 2 = 1.
        // Testing position_ >= total first keeps the unsigned subtraction from wrapping after a
        // Skip past the end.
        if (fetched == nullptr && (position_ >= total || total - position_ < count))
            return E_INVALIDARG;
        ULONG copied = 0;
        while (copied < count && position_ < total) {
            types[copied] = NewMediaTypeCopy(*types_[position_]);
            // A failed copy ends the batch without advancing position_, so the same type is tried
            // again by the next call.
            if (types[copied] == nullptr)
                break;
            ++copied;
            ++position_;
        }
        if (fetched != nullptr)
            *fetched = copied;
        return copied == count ? S_OK : S_FALSE;
    }
    HRESULT STDMETHODCALLTYPE Skip(ULONG count) override {
        position_ += count;
        // Landing exactly on the end still counts as a full skip; only going beyond it gives
        // S_FALSE.
        return position_ > types_.size() ? S_FALSE : S_OK;
    }
    HRESULT STDMETHODCALLTYPE Reset() override {
        position_ = 0;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Clone(IEnumMediaTypes** clone) override {
        if (clone == nullptr)
            return E_POINTER;
        *clone = new (std::nothrow) EnumMediaTypes(pin_, types_, position_);
        return *clone ? S_OK : E_OUTOFMEMORY;
    }

private:
    // This may drop the filter's last reference and so destroy the filter, its pin and the vector;
    // nothing may use pin_ or types_ afterwards.
    ~EnumMediaTypes() { pin_.Release(); }

    std::atomic<ULONG> references_{1};
    FileOutPin& pin_;
    // Refers to the filter's own offered_, not a copy. That works because the list is filled in
    // the filter's constructor and not changed again until its destructor.
    const std::vector<AM_MEDIA_TYPE*>& types_;
    ULONG position_;
};

// The worker's procedure: serves the queued requests until stopped.
class ZGLDSFileSource::AsyncReaderProc : public SSystem::SProcedure {
public:
    explicit AsyncReaderProc(ZGLDSFileSource& filter) : filter_(filter) {}
    NBXError Run() override {
        filter_.WorkRequests();
        return 0;
    }

private:
    // Held without a reference: the filter's destructor waits for the thread to end before it
    // deletes this object.
    ZGLDSFileSource& filter_;
};

// ---- the filter ----

ZGLDSFileSource::ZGLDSFileSource(SSystem::SFileInterface* stream, bool ownsStream)
    : stream_(stream), ownsStream_(ownsStream) {
    flushing_ = NewEvent(false);
    requestAvailable_ = NewEvent(false);
    requestDone_ = NewEvent(false);
    workerStop_ = NewEvent(false);
    // Only the procedure is made here; the thread itself starts with the first Request.
    workerProcedure_ = new AsyncReaderProc(*this);
    pin_ = new FileOutPin(*this);
    BuildOfferedTypes();
}

ZGLDSFileSource::~ZGLDSFileSource() {
    delete pin_;
    ReleaseInterface(clock_);
    // Has to come before the stream, the queues and the events go, because the worker uses all of
    // them until it has ended.
    StopWorker();
    delete workerProcedure_;
    if (ownsStream_)
        delete stream_;
    // Records hold bare sample pointers, so clearing the queues releases no samples.
    requests_.clear();
    done_.clear();
    for (AM_MEDIA_TYPE* type : offered_)
        DeleteMediaType(type);
    for (HANDLE event : {flushing_, requestAvailable_, requestDone_, workerStop_})
        if (event != nullptr)
            CloseHandle(event);
}

std::vector<GUID> ZGLDSFileSource::MatchingStreamSubtypes(const u8* header) {
    std::vector<GUID> found;
    HKEY types = nullptr;
    if (RegOpenKeyExW(HKEY_CLASSES_ROOT, kStreamTypeKey, 0, KEY_READ, &types) != ERROR_SUCCESS)
        return found;
    wchar_t name[256];
    for (DWORD index = 0;; ++index) {
        // RegEnumKeyExW overwrites length with the name's length, so it is set back to the
        // buffer's size on each pass.
        DWORD length = 256;
        if (RegEnumKeyExW(types, index, name, &length, nullptr, nullptr, nullptr, nullptr) !=
            ERROR_SUCCESS)
            break;
        GUID subtype;
        // Subkeys whose name is not a GUID are ignored rather than ending the search.
        if (FAILED(CLSIDFromString(name, &subtype)))
            continue;
        HKEY key = nullptr;
        if (RegOpenKeyExW(types, name, 0, KEY_READ, &key) != ERROR_SUCCESS)
            continue;
        if (KeyMatches(key, header))
            found.push_back(subtype);
        RegCloseKey(key);
    }
    RegCloseKey(types);
    return found;
}

void ZGLDSFileSource::BuildOfferedTypes() {
    if (stream_ != nullptr) {
        NBX_IGNORE_STATUS(stream_->Seek(0, SSystem::kSeekBegin), "a stream reads from its start");
        u32 got = 0;
        // Read may deliver less than asked, so it is repeated until the header is full or it
        // returns 0. The rest of header_ keeps its initial zeros when the stream is shorter than
        // 256 bytes.
        while (got < kHeaderBytes) {
            const u32 n = stream_->Read(header_ + got, kHeaderBytes - got);
            if (n == 0)
                break;
            got += n;
        }
        NBX_IGNORE_STATUS(stream_->Seek(0, SSystem::kSeekBegin), "reads seek for themselves");
    }
    // The generic type serves as a template: only the subtype varies between the specific offers.
    AM_MEDIA_TYPE type = FileOutPin::GenericType();
    for (const GUID& subtype : MatchingStreamSubtypes(header_)) {
        type.subtype = subtype;
        if (AM_MEDIA_TYPE* copy = NewMediaTypeCopy(type))
            offered_.push_back(copy);
    }
    // Goes in last because Connect tries the types in list order, so the specific subtypes get
    // their chance before the catch-all.
    if (AM_MEDIA_TYPE* generic = NewMediaTypeCopy(FileOutPin::GenericType()))
        offered_.push_back(generic);
}

HRESULT ZGLDSFileSource::QueryInterface(REFIID id, void** object) {
    if (object == nullptr)
        return E_POINTER;
    if (id == IID_IUnknown || id == IID_IBaseFilter || id == IID_IMediaFilter ||
        id == IID_IPersist) {
        *object = static_cast<IBaseFilter*>(this);
    } else if (id == __uuidof(IAMAsyncReaderTimestampScaling)) {
        *object = static_cast<IAMAsyncReaderTimestampScaling*>(this);
    } else if (id == IID_IAsyncReader) {
        // Tells the pin that the reader was asked for. AttemptConnection checks this note to
        // decide whether the receiving pin really means to pull data.
        pin_->NoteReaderQueried();
        *object = static_cast<IAsyncReader*>(this);
    } else if (id == IID_IPin) {
        *object = static_cast<IPin*>(pin_);
    } else {
        *object = nullptr;
        return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
}

ULONG ZGLDSFileSource::AddRef() {
    return ++references_;
}

// The destructor is private, so this is how the filter gets deleted; the pin's Release ends up
// here too.
ULONG ZGLDSFileSource::Release() {
    const ULONG left = --references_;
    if (left == 0)
        delete this;
    return left;
}

HRESULT ZGLDSFileSource::GetClassID(CLSID* id) {
    if (id == nullptr)
        return E_POINTER;
    *id = kClassId;
    return S_OK;
}

// Stop, Pause and Run merely record the state. They neither start nor stop the worker, but Connect
// and Disconnect refuse to work unless the state is stopped.
HRESULT ZGLDSFileSource::Stop() {
    SectionHold hold(filterLock_);
    state_ = State_Stopped;
    return S_OK;
}

HRESULT ZGLDSFileSource::Pause() {
    SectionHold hold(filterLock_);
    state_ = State_Paused;
    return S_OK;
}

HRESULT ZGLDSFileSource::Run(REFERENCE_TIME) {
    SectionHold hold(filterLock_);
    state_ = State_Running;
    return S_OK;
}

// The timeout is ignored because state changes complete at once and there is no transition to wait
// for.
HRESULT ZGLDSFileSource::GetState(DWORD, FILTER_STATE* state) {
    if (state == nullptr)
        return E_POINTER;
    SectionHold hold(filterLock_);
    *state = state_;
    return S_OK;
}

HRESULT ZGLDSFileSource::SetSyncSource(IReferenceClock* clock) {
    SectionHold hold(filterLock_);
    // The new clock is referenced before the old one is released; in the other order, setting the
    // same clock again could destroy it in between.
    if (clock != nullptr)
        clock->AddRef();
    ReleaseInterface(clock_);
    clock_ = clock;
    return S_OK;
}

HRESULT ZGLDSFileSource::GetSyncSource(IReferenceClock** clock) {
    if (clock == nullptr)
        return E_POINTER;
    SectionHold hold(filterLock_);
    *clock = clock_;
    // Having no clock is not an error: the caller gets a null pointer and S_OK.
    if (clock_ != nullptr)
        clock_->AddRef();
    return S_OK;
}

HRESULT ZGLDSFileSource::EnumPins(IEnumPins** pins) {
    if (pins == nullptr)
        return E_POINTER;
    *pins = new (std::nothrow) EnumOutPins(*this, 0);
    return *pins ? S_OK : E_OUTOFMEMORY;
}

HRESULT ZGLDSFileSource::FindPin(LPCWSTR id, IPin** pin) {
    if (pin == nullptr)
        return E_POINTER;
    SectionHold hold(filterLock_);
    if (id != nullptr && std::wcscmp(id, kPinName) == 0) {
        *pin = pin_;
        pin_->AddRef();
        return S_OK;
    }
    *pin = nullptr;
    return VFW_E_NOT_FOUND;
}

HRESULT ZGLDSFileSource::QueryFilterInfo(FILTER_INFO* info) {
    if (info == nullptr)
        return E_POINTER;
    SectionHold hold(filterLock_);
    // Cuts the name so that the terminator still fits in achName.
    const std::size_t n = std::min<std::size_t>(name_.size(), MAX_FILTER_NAME - 1);
    std::memcpy(info->achName, name_.data(), n * sizeof(wchar_t));
    info->achName[n] = L'\0';
    info->pGraph = graph_;
    if (graph_ != nullptr)
        graph_->AddRef();
    return S_OK;
}

HRESULT ZGLDSFileSource::JoinFilterGraph(IFilterGraph* graph, LPCWSTR name) {
    SectionHold hold(filterLock_);
    // Stored without AddRef, as DirectShow requires: the graph holds its filters, and a reference
    // back would keep both alive forever. QueryFilterInfo does add one for its caller.
    graph_ = graph;
    if (name != nullptr)
        name_.assign(reinterpret_cast<const char16_t*>(name));
    else
        name_.clear();
    return S_OK;
}

HRESULT ZGLDSFileSource::QueryVendorInfo(LPWSTR*) {
    return E_NOTIMPL;
}

HRESULT ZGLDSFileSource::GetTimestampMode(BOOL* raw) {
    if (raw == nullptr)
        return E_POINTER;
    *raw = rawTimestamps_.load();
    return S_OK;
}

// With raw set, ReadSample takes sample times as byte positions; otherwise they are bytes times
// kUnitsPerByte.
HRESULT ZGLDSFileSource::SetTimestampMode(BOOL raw) {
    rawTimestamps_.store(raw);
    return S_OK;
}

HRESULT ZGLDSFileSource::RequestAllocator(IMemAllocator* preferred,
                                          ALLOCATOR_PROPERTIES* properties,
                                          IMemAllocator** actual) {
    if (actual == nullptr)
        return E_POINTER;
    *actual = nullptr;
    IMemAllocator* allocator = preferred;
    if (allocator != nullptr) {
        // Both branches leave one reference of ours on the allocator. It passes to the caller
        // through actual, or is released if the properties are refused.
        allocator->AddRef();
    } else {
        const HRESULT made =
            CoCreateInstance(CLSID_MemoryAllocator, nullptr, kAllocatorContext, IID_IMemAllocator,
                             reinterpret_cast<void**>(&allocator));
        if (FAILED(made))
            return made;
    }
    ALLOCATOR_PROPERTIES wanted = {};
    if (properties != nullptr)
        wanted = *properties;
    // Fields left at zero get defaults: an empty request becomes 4 buffers of 16384 bytes, 65536
    // in all, with alignment 1.
    if (wanted.cBuffers == 0)
        wanted.cBuffers = 4;
    if (wanted.cbBuffer == 0)
        wanted.cbBuffer = 16384;
    if (wanted.cbAlign == 0)
        wanted.cbAlign = 1;
    ALLOCATOR_PROPERTIES got = {};
    const HRESULT set = allocator->SetProperties(&wanted, &got);
    if (FAILED(set)) {
        allocator->Release();
        return set;
    }
    *actual = allocator;
    return S_OK;
}

// Queues a read and returns without waiting. The sample is stored without a reference, so the
// caller must keep it alive until WaitForNext returns it.
HRESULT ZGLDSFileSource::Request(IMediaSample* sample, DWORD_PTR user) {
    if (sample == nullptr)
        return E_POINTER;
    SectionHold hold(queueLock_);
    if (IsSet(flushing_))
        return VFW_E_WRONG_STATE;
    requests_.push_back({sample, user, S_OK});
    SetEvent(requestAvailable_);
    // Starts the worker on first use, or again if the earlier thread has signalled.
    if (!workerStarted_ || worker_.IsSignalled()) {
        worker_.Close();
        // The stop event is manual-reset: left set, it would make the new worker return at its
        // first wait.
        ResetEvent(workerStop_);
        workerStarted_ = worker_.Start(workerProcedure_) == 0;
    }
    return S_OK;
}

HRESULT ZGLDSFileSource::WaitForNext(DWORD timeout, IMediaSample** sample, DWORD_PTR* user) {
    if (sample == nullptr || user == nullptr)
        return E_POINTER;
    // When both events are set the lower index is reported, so a finished request takes precedence
    // over a flush.
    const HANDLE events[2] = {requestDone_, flushing_};
    const DWORD waited = WaitForMultipleObjects(2, events, FALSE, timeout);
    bool taken = false;
    RequestRecord record = {};
    {
        SectionHold hold(queueLock_);
        // The queue is checked whatever the wait returned, since a request may have finished
        // between the wait and the lock.
        if (!done_.empty()) {
            record = done_.front();
            done_.pop_front();
            taken = true;
        }
        // Reset under queueLock_, the lock the worker holds to append and set the event, so no
        // completion can be lost in between. While records remain, the event stays set for the
        // next call.
        if (done_.empty())
            ResetEvent(requestDone_);
    }
    // The wait was ended by a flush but a sample finished just after: it is still handed back, so
    // that its owner regains it, along with the flush's error code.
    if (waited == WAIT_OBJECT_0 + 1 && taken && record.sample != nullptr) {
        *sample = record.sample;
        *user = record.user;
        return VFW_E_WRONG_STATE;
    }
    if (taken) {
        *sample = record.sample;
        *user = record.user;
        // S_FALSE from ReadSample marks a read cut at the end of the stream, which callers here
        // see as success; the sample's times and data length show the cut.
        return record.result == S_FALSE ? S_OK : record.result;
    }
    *sample = nullptr;
    *user = 0;
    return VFW_E_TIMEOUT;
}

// Reads the byte range given by the sample's times. It runs on the worker for queued requests and
// on the caller's thread for SyncReadAligned.
HRESULT ZGLDSFileSource::ReadSample(IMediaSample* sample) {
    if (sample == nullptr)
        return E_POINTER;
    REFERENCE_TIME start = 0;
    REFERENCE_TIME stop = 0;
    if (FAILED(sample->GetTime(&start, &stop)))
        return E_FAIL;
    const bool raw = rawTimestamps_.load() != FALSE;
    // Turns media time into bytes: a start of 40960000000 divided by 10000000 is byte 4096.
    if (!raw) {
        start /= kUnitsPerByte;
        stop /= kUnitsPerByte;
    }
    // Seek and Read must form one step, because the worker and synchronous callers share the
    // stream's single position.
    SectionHold hold(fileLock_);
    // A missing stream yields all ones, which is -1 when signed, so the next test returns before
    // stream_ is used.
    const i64 length = static_cast<i64>(stream_ ? stream_->GetLength() : ~u64{0});
    if (length < 0)
        return E_FAIL;
    bool shortRead = false;
    // A range reaching past the end is cut: bytes 4096 to 8192 of a 5000-byte stream become 4096
    // to 5000, and the result is S_FALSE.
    if (stop > length) {
        stop = length;
        shortRead = true;
    }
    // Also catches a start at or beyond the end, because the cut stop is then no longer greater
    // than start. The range must fit the sample's buffer too.
    if (start < 0 || !(start < stop) || stop - start > sample->GetSize())
        return E_FAIL;
    BYTE* buffer = nullptr;
    const HRESULT pointer = sample->GetPointer(&buffer);
    if (FAILED(pointer))
        return pointer;
    NBX_IGNORE_STATUS(stream_->Seek(start, SSystem::kSeekBegin), "a short read says the rest");
    const u32 wanted = static_cast<u32>(stop - start);
    u32 got = 0;
    while (got < wanted) {
        const u32 n = stream_->Read(buffer + got, wanted - got);
        if (n == 0)
            break;
        got += n;
    }
    // The times are written back in the unit they came in, reflecting any cut at the end.
    REFERENCE_TIME outStart = raw ? start : start * kUnitsPerByte;
    REFERENCE_TIME outStop = raw ? stop : stop * kUnitsPerByte;
    sample->SetTime(&outStart, &outStop);
    sample->SetActualDataLength(static_cast<long>(stop - start));
    sample->SetSyncPoint(TRUE);
    return shortRead ? S_FALSE : S_OK;
}

HRESULT ZGLDSFileSource::SyncReadAligned(IMediaSample* sample) {
    return ReadSample(sample);
}

// Works in plain bytes whatever the timestamp mode.
HRESULT ZGLDSFileSource::SyncRead(LONGLONG position, LONG length, BYTE* buffer) {
    SectionHold hold(fileLock_);
    if (stream_ == nullptr)
        return E_FAIL;
    const i64 total = static_cast<i64>(stream_->GetLength());
    if (total < 0 || position < 0 || length < 0 || (length > 0 && buffer == nullptr))
        return E_FAIL;
    HRESULT result = S_OK;
    i64 count = length;
    // Comparing with total - position avoids the overflow that position + count could cause. At
    // position 900 of 1000 bytes, a request for 200 becomes 100 with S_FALSE. A zero-length read
    // exactly at the end passes and returns S_OK.
    if (position > total || count > total - position) {
        if (position >= total)
            return E_FAIL;
        count = total - position;
        result = S_FALSE;
    }
    if (stream_->Seek(position, SSystem::kSeekBegin) != static_cast<u64>(position))
        return E_FAIL;
    u32 got = 0;
    while (got < count) {
        const u32 n = stream_->Read(buffer + got, static_cast<u32>(count) - got);
        if (n == 0)
            break;
        got += n;
    }
    // A stream that runs dry before count bytes also reports S_FALSE.
    return got == count ? result : S_FALSE;
}

HRESULT ZGLDSFileSource::Length(LONGLONG* total, LONGLONG* available) {
    if (total == nullptr || available == nullptr)
        return E_POINTER;
    SectionHold hold(fileLock_);
    // Everything is reported as available at once, so total and available are equal; without a
    // stream both are 0.
    const LONGLONG length = stream_ ? static_cast<LONGLONG>(stream_->GetLength()) : 0;
    *total = length;
    *available = length;
    return S_OK;
}

// While the event is set, Request refuses new work and WaitForNext wakes up. Requests already
// queued are kept, and the worker goes on serving them.
HRESULT ZGLDSFileSource::BeginFlush() {
    SectionHold hold(queueLock_);
    if (IsSet(flushing_))
        return S_FALSE;
    SetEvent(flushing_);
    return S_OK;
}

HRESULT ZGLDSFileSource::EndFlush() {
    SectionHold hold(queueLock_);
    if (!IsSet(flushing_))
        return S_FALSE;
    ResetEvent(flushing_);
    return S_OK;
}

bool ZGLDSFileSource::IsFlushing() const {
    return IsSet(flushing_);
}

void ZGLDSFileSource::WorkRequests() {
    // The stop event comes first so that it wins when both are set: the worker then leaves without
    // draining the queue.
    const HANDLE events[2] = {workerStop_, requestAvailable_};
    for (;;) {
        const DWORD waited = WaitForMultipleObjects(2, events, FALSE, kWorkerWaitMilliseconds);
        if (waited == WAIT_OBJECT_0)
            return;
        if (waited != WAIT_OBJECT_0 + 1)
            continue;
        RequestRecord record = {};
        {
            SectionHold hold(queueLock_);
            // The event can be set with nothing queued, for instance before the first pop has
            // cleared it, so the queue itself decides.
            if (requests_.empty()) {
                ResetEvent(requestAvailable_);
                continue;
            }
            record = requests_.front();
            requests_.pop_front();
            if (requests_.empty())
                ResetEvent(requestAvailable_);
        }
        // Runs with no queue lock held, so Request and WaitForNext are not blocked by slow reads,
        // and queueLock_ and fileLock_ are not nested.
        record.result = ReadSample(record.sample);
        SectionHold hold(queueLock_);
        done_.push_back(record);
        SetEvent(requestDone_);
    }
}

// Does nothing if no worker was started. A read in progress is finished first, as the stop event
// is looked at only between requests.
void ZGLDSFileSource::StopWorker() {
    if (!workerStarted_)
        return;
    SetEvent(workerStop_);
    NBX_IGNORE_STATUS(worker_.Wait(SSystem::kInfiniteWait), "the worker ends on its event");
    worker_.Close();
    workerStarted_ = false;
}

// ---- the output pin ----

AM_MEDIA_TYPE ZGLDSFileSource::FileOutPin::GenericType() {
    AM_MEDIA_TYPE type = {};
    type.majortype = MEDIATYPE_Stream;
    type.subtype = GUID_NULL;
    type.bFixedSizeSamples = TRUE;
    type.bTemporalCompression = FALSE;
    // One-byte samples of fixed size: the data is a plain run of bytes that can be split anywhere.
    type.lSampleSize = 1;
    type.formattype = GUID_NULL;
    return type;
}

ZGLDSFileSource::FileOutPin::FileOutPin(ZGLDSFileSource& filter) : filter_(filter) {}

ZGLDSFileSource::FileOutPin::~FileOutPin() {
    ReleaseInterface(connected_);
    if (hasConnectionType_)
        directshow::FreeMediaType(connectionType_);
}

HRESULT ZGLDSFileSource::FileOutPin::QueryInterface(REFIID id, void** object) {
    if (object == nullptr)
        return E_POINTER;
    if (id == IID_IUnknown || id == IID_IPin) {
        *object = static_cast<IPin*>(this);
        AddRef();
        return S_OK;
    }
    // The reader belongs to the filter. Forwarding the query also passes through the filter's note
    // that the reader was asked for.
    if (id == __uuidof(IAMAsyncReaderTimestampScaling) || id == IID_IAsyncReader)
        return filter_.QueryInterface(id, object);
    *object = nullptr;
    return E_NOINTERFACE;
}

ULONG ZGLDSFileSource::FileOutPin::AddRef() {
    return filter_.AddRef();
}

ULONG ZGLDSFileSource::FileOutPin::Release() {
    return filter_.Release();
}

// Runs with pinLock_ held by Connect and no current connection. On failure it puts the pin back to
// unconnected, so the next type can be tried.
HRESULT ZGLDSFileSource::FileOutPin::AttemptConnection(IPin* receivePin,
                                                       const AM_MEDIA_TYPE& type) {
    PIN_DIRECTION direction = PINDIR_INPUT;
    // Only a pin that states it is an output is turned away; one that fails to answer is still
    // tried.
    if (SUCCEEDED(receivePin->QueryDirection(&direction)) && direction == PINDIR_OUTPUT)
        return VFW_E_INVALID_DIRECTION;
    receivePin->AddRef();
    connected_ = receivePin;
    if (hasConnectionType_)
        directshow::FreeMediaType(connectionType_);
    hasConnectionType_ = directshow::CopyMediaType(&connectionType_, type);
    // Must be cleared before ReceiveConnection, during which the receiving pin is expected to
    // query for IAsyncReader.
    readerQueried_ = false;
    HRESULT result = receivePin->ReceiveConnection(this, &type);
    // A receiver that accepts without asking for the reader could not pull any data, so its side
    // is undone and the attempt counts as failed.
    if (SUCCEEDED(result) && !readerQueried_) {
        receivePin->Disconnect();
        result = E_FAIL;
    }
    if (FAILED(result)) {
        ReleaseInterface(connected_);
        if (hasConnectionType_)
            directshow::FreeMediaType(connectionType_);
        hasConnectionType_ = false;
    }
    return result;
}

namespace {

// Ordinary refusals of one type, which say nothing useful about why the whole connection failed.
bool IsQuietFailure(HRESULT result) {
    return result == E_FAIL || result == E_INVALIDARG || result == VFW_E_TYPE_NOT_ACCEPTED;
}

// GUID_NULL in the partial type means any. Only major type and subtype are compared.
bool MatchesPartial(const AM_MEDIA_TYPE& type, const AM_MEDIA_TYPE* partial) {
    if (partial == nullptr)
        return true;
    if (partial->majortype != GUID_NULL && partial->majortype != type.majortype)
        return false;
    if (partial->subtype != GUID_NULL && partial->subtype != type.subtype)
        return false;
    return true;
}

}  // namespace

// Tries each matching type until one connects with S_OK. Otherwise it returns the first failure
// that is more than an ordinary refusal: E_FAIL, then E_OUTOFMEMORY, then another error gives
// E_OUTOFMEMORY.
HRESULT ZGLDSFileSource::FileOutPin::TryTypes(IPin* receivePin, IEnumMediaTypes* types,
                                              const AM_MEDIA_TYPE* partial) {
    // The enumerator may come from the other pin, so its position is not assumed to be at the
    // start.
    types->Reset();
    HRESULT remembered = VFW_E_NO_ACCEPTABLE_TYPES;
    for (;;) {
        AM_MEDIA_TYPE* type = nullptr;
        ULONG fetched = 0;
        if (types->Next(1, &type, &fetched) != S_OK || fetched != 1 || type == nullptr)
            break;
        HRESULT result = VFW_E_NO_ACCEPTABLE_TYPES;
        if (MatchesPartial(*type, partial))
            result = AttemptConnection(receivePin, *type);
        DeleteMediaType(type);
        if (result == S_OK)
            return S_OK;
        if (FAILED(result) && !IsQuietFailure(result) && result != VFW_E_NO_ACCEPTABLE_TYPES &&
            remembered == VFW_E_NO_ACCEPTABLE_TYPES)
            remembered = result;
    }
    return remembered;
}

HRESULT ZGLDSFileSource::FileOutPin::Connect(IPin* receivePin, const AM_MEDIA_TYPE* type) {
    if (receivePin == nullptr)
        return E_POINTER;
    SectionHold hold(pinLock_);
    if (connected_ != nullptr)
        return VFW_E_ALREADY_CONNECTED;
    {
        // The order is pinLock_, then filterLock_, here and in Disconnect; taking them the other
        // way round elsewhere could deadlock. The filter's lock is let go before the other pin is
        // called.
        SectionHold filterHold(filter_.filterLock_);
        if (filter_.state_ != State_Stopped)
            return VFW_E_NOT_STOPPED;
    }
    // A type with both major type and format is complete and gets a single attempt. Anything less
    // only filters the walks below.
    if (type != nullptr && type->majortype != GUID_NULL && type->formattype != GUID_NULL)
        return AttemptConnection(receivePin, *type);

    bool ran = false;
    HRESULT earlier = VFW_E_NO_ACCEPTABLE_TYPES;
    HRESULT answer = VFW_E_NO_ACCEPTABLE_TYPES;
    // The receiving pin's preferred types come first, then the ones this pin offers. A pin that
    // gives no enumerator just loses its walk.
    for (int walk = 0; walk < 2; ++walk) {
        IEnumMediaTypes* types = nullptr;
        const HRESULT got = walk == 0 ? receivePin->EnumMediaTypes(&types) : EnumMediaTypes(&types);
        if (FAILED(got) || types == nullptr)
            continue;
        const HRESULT result = TryTypes(receivePin, types, type);
        types->Release();
        if (result == S_OK)
            return S_OK;
        if (ran)
            earlier = answer;
        answer = result;
        ran = true;
    }
    if (!ran)
        return VFW_E_NO_ACCEPTABLE_TYPES;
    return IsQuietFailure(answer) ? earlier : answer;
}

HRESULT ZGLDSFileSource::FileOutPin::ReceiveConnection(IPin*, const AM_MEDIA_TYPE*) {
    return E_NOTIMPL;
}

HRESULT ZGLDSFileSource::FileOutPin::Disconnect() {
    SectionHold hold(pinLock_);
    {
        SectionHold filterHold(filter_.filterLock_);
        if (filter_.state_ != State_Stopped)
            return VFW_E_NOT_STOPPED;
    }
    // The type is freed even when no pin is connected; S_FALSE then tells that there was nothing
    // to disconnect.
    if (hasConnectionType_)
        directshow::FreeMediaType(connectionType_);
    hasConnectionType_ = false;
    if (connected_ == nullptr)
        return S_FALSE;
    // Ends this side only: the other pin loses our reference but is not called to disconnect.
    ReleaseInterface(connected_);
    return S_OK;
}

HRESULT ZGLDSFileSource::FileOutPin::ConnectedTo(IPin** pin) {
    if (pin == nullptr)
        return E_POINTER;
    SectionHold hold(pinLock_);
    *pin = connected_;
    if (connected_ == nullptr)
        return VFW_E_NOT_CONNECTED;
    // The reference goes to the caller, who must release it.
    connected_->AddRef();
    return S_OK;
}

HRESULT ZGLDSFileSource::FileOutPin::ConnectionMediaType(AM_MEDIA_TYPE* type) {
    if (type == nullptr)
        return E_POINTER;
    SectionHold hold(pinLock_);
    if (connected_ == nullptr || !hasConnectionType_)
        return VFW_E_NOT_CONNECTED;
    // The caller receives its own copy and has to free it.
    return directshow::CopyMediaType(type, connectionType_) ? S_OK : E_OUTOFMEMORY;
}

HRESULT ZGLDSFileSource::FileOutPin::QueryPinInfo(PIN_INFO* info) {
    if (info == nullptr)
        return E_POINTER;
    info->pFilter = static_cast<IBaseFilter*>(&filter_);
    // pFilter carries a reference that the caller must release.
    filter_.AddRef();
    std::wcscpy(info->achName, kPinName);
    info->dir = PINDIR_OUTPUT;
    return S_OK;
}

HRESULT ZGLDSFileSource::FileOutPin::QueryDirection(PIN_DIRECTION* direction) {
    if (direction == nullptr)
        return E_POINTER;
    *direction = PINDIR_OUTPUT;
    return S_OK;
}

HRESULT ZGLDSFileSource::FileOutPin::QueryId(LPWSTR* id) {
    if (id == nullptr)
        return E_POINTER;
    *id = static_cast<LPWSTR>(CoTaskMemAlloc(sizeof kPinName));
    if (*id == nullptr)
        return E_OUTOFMEMORY;
    std::memcpy(*id, kPinName, sizeof kPinName);
    return S_OK;
}

HRESULT ZGLDSFileSource::FileOutPin::QueryAccept(const AM_MEDIA_TYPE*) {
    return E_NOTIMPL;
}

HRESULT ZGLDSFileSource::FileOutPin::EnumMediaTypes(IEnumMediaTypes** types) {
    if (types == nullptr)
        return E_POINTER;
    *types = new (std::nothrow) ZGLDSFileSource::EnumMediaTypes(*this, filter_.offered_, 0);
    return *types ? S_OK : E_OUTOFMEMORY;
}

HRESULT ZGLDSFileSource::FileOutPin::QueryInternalConnections(IPin**, ULONG*) {
    return E_NOTIMPL;
}

// This and the next three calls travel downstream into input pins, so an output pin answers that
// it did not expect them.
HRESULT ZGLDSFileSource::FileOutPin::EndOfStream() {
    return E_UNEXPECTED;
}

// Not the flush of the reader: that is the filter's own BeginFlush, reached through IAsyncReader.
HRESULT ZGLDSFileSource::FileOutPin::BeginFlush() {
    return E_UNEXPECTED;
}

HRESULT ZGLDSFileSource::FileOutPin::EndFlush() {
    return E_UNEXPECTED;
}

HRESULT ZGLDSFileSource::FileOutPin::NewSegment(REFERENCE_TIME, REFERENCE_TIME, double) {
    return E_UNEXPECTED;
}

}  // namespace ZerovaGL
