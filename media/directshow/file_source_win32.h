// ZGLDSFileSource: the engine's DirectShow source filter. It makes any
// engine stream (a file, an archive entry, a memory file) readable by a
// filter graph in pull mode through IAsyncReader, with one output pin
// "Out" that offers the stream types whose registry check-byte patterns
// match the stream's first 256 bytes, then the generic stream type. Reads
// are served at once (SyncRead, SyncReadAligned) or queued (Request) and
// worked by a thread of the filter's own.
//
// The pin and the enumerators count their references into the filter's:
// the filter (and with it its pin) lives while any of them is held.
#pragma once

#include "media/directshow/directshow_system_win32.h"

#include <atomic>
#include <deque>
#include <string>
#include <vector>

#include "base/types.h"
#include "runtime/thread/procedure.h"
#include "runtime/thread/sync.h"
#include "runtime/thread/thread.h"

namespace SSystem {
class SFileInterface;
}  // namespace SSystem

namespace ZerovaGL {

class ZGLDSFileSource final : public IBaseFilter,
                              public IAMAsyncReaderTimestampScaling,
                              public IAsyncReader {
public:
    class FileOutPin;
    class EnumOutPins;
    class EnumMediaTypes;
    class AsyncReaderProc;

    static const CLSID kClassId;
    static constexpr u32 kHeaderBytes = 256;
    static constexpr i64 kUnitsPerByte = 10000000;

    // Reference count 1; `ownsStream`: the filter deletes the stream.
    ZGLDSFileSource(SSystem::SFileInterface* stream, bool ownsStream);
    ZGLDSFileSource(const ZGLDSFileSource&) = delete;
    ZGLDSFileSource& operator=(const ZGLDSFileSource&) = delete;

    // IUnknown
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID id, void** object) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;
    // IPersist, IMediaFilter, IBaseFilter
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
    // IAMAsyncReaderTimestampScaling
    HRESULT STDMETHODCALLTYPE GetTimestampMode(BOOL* raw) override;
    HRESULT STDMETHODCALLTYPE SetTimestampMode(BOOL raw) override;
    // IAsyncReader
    HRESULT STDMETHODCALLTYPE RequestAllocator(IMemAllocator* preferred,
                                               ALLOCATOR_PROPERTIES* properties,
                                               IMemAllocator** actual) override;
    HRESULT STDMETHODCALLTYPE Request(IMediaSample* sample, DWORD_PTR user) override;
    HRESULT STDMETHODCALLTYPE WaitForNext(DWORD timeout, IMediaSample** sample,
                                          DWORD_PTR* user) override;
    HRESULT STDMETHODCALLTYPE SyncReadAligned(IMediaSample* sample) override;
    HRESULT STDMETHODCALLTYPE SyncRead(LONGLONG position, LONG length, BYTE* buffer) override;
    HRESULT STDMETHODCALLTYPE Length(LONGLONG* total, LONGLONG* available) override;
    HRESULT STDMETHODCALLTYPE BeginFlush() override;
    HRESULT STDMETHODCALLTYPE EndFlush() override;

    FileOutPin* GetOutPin() const { return pin_; }
    // The types the pin offers, in order.
    const std::vector<AM_MEDIA_TYPE*>& OfferedTypes() const { return offered_; }
    bool IsFlushing() const;

    // The stream subtypes (registry order) whose patterns match `header`
    // (kHeaderBytes bytes); none when the registry has no such entries.
    static std::vector<GUID> MatchingStreamSubtypes(const u8* header);

private:
    struct RequestRecord {
        IMediaSample* sample;
        DWORD_PTR user;
        HRESULT result;
    };

    ~ZGLDSFileSource();
    void BuildOfferedTypes();
    HRESULT ReadSample(IMediaSample* sample);
    void WorkRequests();
    void StopWorker();

    std::atomic<ULONG> references_{1};
    std::u16string name_ = u"SourceFile";
    FILTER_STATE state_ = State_Stopped;
    std::atomic<BOOL> rawTimestamps_{FALSE};
    FileOutPin* pin_ = nullptr;
    IReferenceClock* clock_ = nullptr;
    IFilterGraph* graph_ = nullptr;
    HANDLE flushing_ = nullptr;
    HANDLE requestAvailable_ = nullptr;
    HANDLE requestDone_ = nullptr;
    HANDLE workerStop_ = nullptr;
    SSystem::SCriticalSection filterLock_;
    SSystem::SCriticalSection queueLock_;
    SSystem::SCriticalSection fileLock_;
    std::deque<RequestRecord> requests_;
    std::deque<RequestRecord> done_;
    SSystem::SThread worker_;
    AsyncReaderProc* workerProcedure_ = nullptr;
    bool workerStarted_ = false;
    SSystem::SFileInterface* stream_ = nullptr;
    bool ownsStream_ = false;
    u8 header_[kHeaderBytes] = {};
    std::vector<AM_MEDIA_TYPE*> offered_;

    friend class FileOutPin;
    friend class AsyncReaderProc;
};

// The output pin: its references are the filter's.
class ZGLDSFileSource::FileOutPin final : public IPin {
public:
    explicit FileOutPin(ZGLDSFileSource& filter);
    ~FileOutPin();
    FileOutPin(const FileOutPin&) = delete;
    FileOutPin& operator=(const FileOutPin&) = delete;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID id, void** object) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;
    HRESULT STDMETHODCALLTYPE Connect(IPin* receivePin, const AM_MEDIA_TYPE* type) override;
    HRESULT STDMETHODCALLTYPE ReceiveConnection(IPin* connector,
                                                const AM_MEDIA_TYPE* type) override;
    HRESULT STDMETHODCALLTYPE Disconnect() override;
    HRESULT STDMETHODCALLTYPE ConnectedTo(IPin** pin) override;
    HRESULT STDMETHODCALLTYPE ConnectionMediaType(AM_MEDIA_TYPE* type) override;
    HRESULT STDMETHODCALLTYPE QueryPinInfo(PIN_INFO* info) override;
    HRESULT STDMETHODCALLTYPE QueryDirection(PIN_DIRECTION* direction) override;
    HRESULT STDMETHODCALLTYPE QueryId(LPWSTR* id) override;
    HRESULT STDMETHODCALLTYPE QueryAccept(const AM_MEDIA_TYPE* type) override;
    HRESULT STDMETHODCALLTYPE EnumMediaTypes(IEnumMediaTypes** types) override;
    HRESULT STDMETHODCALLTYPE QueryInternalConnections(IPin** pins, ULONG* count) override;
    HRESULT STDMETHODCALLTYPE EndOfStream() override;
    HRESULT STDMETHODCALLTYPE BeginFlush() override;
    HRESULT STDMETHODCALLTYPE EndFlush() override;
    HRESULT STDMETHODCALLTYPE NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop,
                                         double rate) override;

    bool IsConnected() const { return connected_ != nullptr; }
    void NoteReaderQueried() { readerQueried_ = true; }
    // The pin's generic type: a stream of any subtype.
    static AM_MEDIA_TYPE GenericType();

private:
    // One attempt to connect with `type`.
    HRESULT AttemptConnection(IPin* receivePin, const AM_MEDIA_TYPE& type);
    // A walk over an enumerator; `ran` tells whether it could be walked.
    HRESULT TryTypes(IPin* receivePin, IEnumMediaTypes* types, const AM_MEDIA_TYPE* partial);

    ZGLDSFileSource& filter_;
    SSystem::SCriticalSection pinLock_;
    std::atomic<bool> readerQueried_{false};
    IPin* connected_ = nullptr;
    bool hasConnectionType_ = false;
    AM_MEDIA_TYPE connectionType_ = {};
};

}  // namespace ZerovaGL
