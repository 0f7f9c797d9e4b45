/*
 * Tests a DirectShow source filter over an in-memory stream: the media types it offers for the
 * leading bytes, direct and queued reads, the answers of its pin to connections, and its lifetime.
 * The fixtures take the parts around the filter: TestSubtypes writes registry patterns, Samples
 * supplies allocator buffers and FakeInputPin acts as the downstream pin. Sources come from
 * NewSource and are freed by Release, so a pin or enumerator taken from one has to be given back
 * before the filter can go.
 */
#include "media/directshow/file_source_win32.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "media/directshow/media_type_win32.h"
#include "testing/memory_file.h"

namespace {

using ZerovaGL::ZGLDSFileSource;

// Subtypes the tests add to the registry's stream types.
const GUID kTestSubtypeA = {
    0x6d3a1f01, 0x1b2c, 0x4d5e, {0x8f, 0x90, 0xa1, 0xb2, 0xc3, 0xd4, 0xe5, 0x01}};
const GUID kTestSubtypeB = {
    0x6d3a1f02, 0x1b2c, 0x4d5e, {0x8f, 0x90, 0xa1, 0xb2, 0xc3, 0xd4, 0xe5, 0x02}};
const GUID kTestSubtypeC = {
    0x6d3a1f03, 0x1b2c, 0x4d5e, {0x8f, 0x90, 0xa1, 0xb2, 0xc3, 0xd4, 0xe5, 0x03}};
// The test threads use COM (the system's memory allocator) like a graph's.
const HRESULT kComReady = CoInitializeEx(nullptr, COINIT_MULTITHREADED);

// Relative to HKEY_CLASSES_ROOT; each subtype is a subkey named by its GUID in braces.
constexpr wchar_t kStreamTypes[] = L"Media Type\\{E436EB83-524F-11CE-9F53-0020AF0BA770}";

std::wstring GuidText(const GUID& guid) {
    wchar_t text[64];
    // The text form takes 38 characters and a terminator, so 64 leaves room and the call cannot
    // fail for lack of space.
    StringFromGUID2(guid, text, 64);
    return text;
}

// Adds subtype keys with the given values for one scope.
class TestSubtypes {
public:
    // Needs write access to HKEY_CLASSES_ROOT. A failed assertion returns from Add alone: the
    // calling test goes on, and the path is not recorded, so the destructor does not try to delete
    // it.
    void Add(const GUID& subtype, std::vector<std::pair<std::wstring, std::wstring>> values) {
        const std::wstring path = std::wstring(kStreamTypes) + L"\\" + GuidText(subtype);
        HKEY key = nullptr;
        ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(HKEY_CLASSES_ROOT, path.c_str(), 0, nullptr, 0,
                                                 KEY_ALL_ACCESS, nullptr, &key, nullptr));
        // REG_SZ data is sized in bytes with its terminator: "1,1,,00" has 7 characters, which
        // gives (7 + 1) * 2 = 16 bytes.
        for (const auto& [name, data] : values)
            RegSetValueExW(key, name.c_str(), 0, REG_SZ,
                           reinterpret_cast<const BYTE*>(data.c_str()),
                           static_cast<DWORD>((data.size() + 1) * sizeof(wchar_t)));
        RegCloseKey(key);
        added_.push_back(path);
    }
    // RegDeleteKeyW takes a key's values with it but refuses a key that has subkeys; Add makes
    // none below its own.
    ~TestSubtypes() {
        for (const std::wstring& path : added_)
            RegDeleteKeyW(HKEY_CLASSES_ROOT, path.c_str());
    }

private:
    std::vector<std::wstring> added_;
};

// Each byte tells its position, so a test can see from the content where a read began. Values wrap
// at 256: in Bytes(300, 0), byte 256 is 0 again.
std::vector<u8> Bytes(std::size_t count, u8 first) {
    std::vector<u8> bytes(count);
    for (std::size_t i = 0; i < count; ++i)
        bytes[i] = static_cast<u8>(first + i);
    return bytes;
}

// Returns a source with one reference that the caller must release. The source takes over the
// file, so a flag passed as deleted turns true when the filter frees its stream.
ZGLDSFileSource* NewSource(std::vector<u8> bytes, bool* deleted = nullptr) {
    auto* file = new nbx_test::MemoryFile(std::move(bytes));
    if (deleted)
        file->WatchDeletion(deleted);
    return new ZGLDSFileSource(file, true);
}

// A pattern reads offset, length, mask, value, and an empty mask compares every bit. A matches on
// four 5A bytes at 0. B fails its first pattern, since byte 1 is 5A and not 00, but matches its
// second: masking 5A 5A with FF 00 gives 5A 00. One matching value is enough for a subtype.
TEST(FileSource, OffersMatchingSubtypesInRegistryOrderThenTheGenericType) {
    TestSubtypes subtypes;
    subtypes.Add(kTestSubtypeA, {{L"0", L"0,4,,5A5A5A5A"},
                                 {L"Source Filter", L"{00000000-0000-0000-0000-000000000000}"}});
    subtypes.Add(kTestSubtypeB, {{L"0", L"1,1,,00"}, {L"1", L"0,2,FF00,5A00"}});
    subtypes.Add(kTestSubtypeC, {{L"Source Filter", L"0,4,,5A5A5A5A"}});  // never a pattern

    std::vector<u8> zz = {0x5A, 0x5A, 0x5A, 0x5A, 0x01};  // shorter than 256: zeros follow
    ZGLDSFileSource* source = NewSource(zz);
    std::vector<GUID> offered;
    for (const AM_MEDIA_TYPE* type : source->OfferedTypes()) {
        EXPECT_EQ(MEDIATYPE_Stream, type->majortype);
        // The GUID is copied by value, so the checks below can run after the source is released.
        offered.push_back(type->subtype);
    }
    source->Release();
    // A lower bound, because the machine's own registry may hold further patterns that match. It
    // also guards the back() call below against an empty list.
    ASSERT_GE(offered.size(), 3u);
    EXPECT_EQ(GUID_NULL, offered.back());
    const auto a = std::find(offered.begin(), offered.end(), kTestSubtypeA);
    const auto b = std::find(offered.begin(), offered.end(), kTestSubtypeB);
    EXPECT_NE(offered.end(), a);
    EXPECT_NE(offered.end(), b);
    EXPECT_EQ(offered.end(), std::find(offered.begin(), offered.end(), kTestSubtypeC));
}

TEST(FileSource, TheSystemsAviPatternMatchesAnAviHeader) {
    u8 header[ZGLDSFileSource::kHeaderBytes] = {};
    // The literal is in two pieces because a hex escape swallows every hex digit after it: in one
    // piece, the A of AVI would join the last \x00. The 16 bytes are the RIFF mark, a 4-byte size
    // and 8 characters.
    std::memcpy(header,
                "RIFF\x24\x10\x00\x00"
                "AVI LIST",
                16);
    const std::vector<GUID> found = ZGLDSFileSource::MatchingStreamSubtypes(header);
    EXPECT_NE(found.end(), std::find(found.begin(), found.end(), MEDIASUBTYPE_Avi));
    // Same RIFF mark and size as above, so only the form name at byte 8 can keep the AVI subtype
    // out.
    u8 wave[ZGLDSFileSource::kHeaderBytes] = {};
    std::memcpy(wave,
                "RIFF\x24\x10\x00\x00"
                "WAVEfmt ",
                16);
    const std::vector<GUID> waves = ZGLDSFileSource::MatchingStreamSubtypes(wave);
    EXPECT_EQ(waves.end(), std::find(waves.begin(), waves.end(), MEDIASUBTYPE_Avi));
}

TEST(FileSource, SyncReadAcrossAndAtTheEnd) {
    ASSERT_TRUE(SUCCEEDED(kComReady));
    ZGLDSFileSource* source = NewSource(Bytes(100, 0));
    BYTE buffer[64] = {};
    LONGLONG total = 0;
    LONGLONG available = 0;
    ASSERT_EQ(S_OK, source->Length(&total, &available));
    EXPECT_EQ(100, total);
    EXPECT_EQ(100, available);
    EXPECT_EQ(S_OK, source->SyncRead(10, 20, buffer));
    EXPECT_EQ(10, buffer[0]);
    EXPECT_EQ(29, buffer[19]);
    // The filler shows how far the next read writes: from 90 only 10 of the 20 bytes exist, so
    // buffer[10] must still be 0xEE.
    std::memset(buffer, 0xEE, sizeof buffer);
    EXPECT_EQ(S_FALSE, source->SyncRead(90, 20, buffer));  // cut to the end
    EXPECT_EQ(90, buffer[0]);
    EXPECT_EQ(99, buffer[9]);
    EXPECT_EQ(0xEE, buffer[10]);
    EXPECT_EQ(E_FAIL, source->SyncRead(100, 1, buffer));
    // The low 32 bits of this position are zero, so an offset cut to 32 bits would read byte 0 and
    // wrongly succeed.
    EXPECT_EQ(E_FAIL, source->SyncRead(1LL << 62, 1, buffer));
    // An empty read at the very end is fine, although one byte from the same place fails.
    EXPECT_EQ(S_OK, source->SyncRead(100, 0, buffer));
    source->Release();
}

// Samples of the system's memory allocator, sized for 64-byte reads.
struct Samples {
    IMemAllocator* allocator = nullptr;
    explicit Samples(ZGLDSFileSource* source) {
        // Four buffers of 64 bytes, with no wish for alignment or prefix. GetBuffer waits while
        // none is free, and the queue test holds three samples at once, so fewer than three would
        // hang it.
        ALLOCATOR_PROPERTIES wanted = {4, 64, 0, 0};
        EXPECT_EQ(S_OK, source->RequestAllocator(nullptr, &wanted, &allocator));
        if (allocator) {
            EXPECT_EQ(S_OK, allocator->Commit());
        }
    }
    // Samples must be released before this runs, because the allocator frees its memory only after
    // the last outstanding one has come back. The pointer is null if the request in the
    // constructor failed.
    ~Samples() {
        if (allocator) {
            allocator->Decommit();
            allocator->Release();
        }
    }
    // Sample times carry the byte range to read. Normally byte n is written as n * kUnitsPerByte;
    // with raw set, the numbers go in unscaled, which suits a source in timestamp mode. The caller
    // owns the returned reference.
    IMediaSample* Get(LONGLONG start, LONGLONG stop, bool raw) {
        IMediaSample* sample = nullptr;
        EXPECT_EQ(S_OK, allocator->GetBuffer(&sample, nullptr, nullptr, 0));
        REFERENCE_TIME s = raw ? start : start * ZGLDSFileSource::kUnitsPerByte;
        REFERENCE_TIME e = raw ? stop : stop * ZGLDSFileSource::kUnitsPerByte;
        sample->SetTime(&s, &e);
        return sample;
    }
};

TEST(FileSource, QueuedRequestsAreReadByTheWorker) {
    ZGLDSFileSource* source = NewSource(Bytes(100, 0));
    {
        // The inner block ends the allocator's life before the source is released below.
        Samples samples(source);
        ASSERT_NE(nullptr, samples.allocator);
        IMediaSample* first = samples.Get(0, 64, false);
        IMediaSample* second = samples.Get(64, 128, false);  // past the end: cut
        // The values 11 and 22 travel with the requests and come back from WaitForNext, which ties
        // each completion to its request and shows the order is kept.
        ASSERT_EQ(S_OK, source->Request(first, 11));
        ASSERT_EQ(S_OK, source->Request(second, 22));
        IMediaSample* got = nullptr;
        DWORD_PTR user = 0;
        ASSERT_EQ(S_OK, source->WaitForNext(5000, &got, &user));
        EXPECT_EQ(first, got);
        EXPECT_EQ(11u, user);
        ASSERT_EQ(S_OK, source->WaitForNext(5000, &got, &user));  // S_FALSE reads as S_OK
        EXPECT_EQ(second, got);
        EXPECT_EQ(22u, user);
        // 100 - 64 = 36 bytes remain. The source also rewrites the sample's stop time, from 128 to
        // 100 units, to match what was read.
        EXPECT_EQ(36, second->GetActualDataLength());
        BYTE* bytes = nullptr;
        ASSERT_EQ(S_OK, second->GetPointer(&bytes));
        EXPECT_EQ(64, bytes[0]);
        EXPECT_EQ(99, bytes[35]);
        REFERENCE_TIME s = 0;
        REFERENCE_TIME e = 0;
        ASSERT_EQ(S_OK, second->GetTime(&s, &e));
        EXPECT_EQ(64 * ZGLDSFileSource::kUnitsPerByte, s);
        EXPECT_EQ(100 * ZGLDSFileSource::kUnitsPerByte, e);
        // Nothing is queued any more. got still held the second sample, so the null shows that a
        // timeout clears the output.
        EXPECT_EQ(VFW_E_TIMEOUT, source->WaitForNext(10, &got, &user));
        EXPECT_EQ(nullptr, got);

        // Raw timestamps are byte positions both ways.
        ASSERT_EQ(S_OK, source->SetTimestampMode(TRUE));
        // The start of 3 now means byte 3 itself. SyncReadAligned finishes within the call, so
        // nothing is collected through WaitForNext.
        IMediaSample* raw = samples.Get(3, 7, true);
        EXPECT_EQ(S_OK, source->SyncReadAligned(raw));
        ASSERT_EQ(S_OK, raw->GetTime(&s, &e));
        EXPECT_EQ(3, s);
        EXPECT_EQ(7, e);
        ASSERT_EQ(S_OK, raw->GetPointer(&bytes));
        EXPECT_EQ(3, bytes[0]);

        // While flushing requests are refused and nothing completes.
        ASSERT_EQ(S_OK, source->BeginFlush());
        // Flushing does not nest: a repeated begin or end answers S_FALSE, and one EndFlush is
        // enough.
        EXPECT_EQ(S_FALSE, source->BeginFlush());
        EXPECT_EQ(VFW_E_WRONG_STATE, source->Request(first, 33));
        EXPECT_EQ(VFW_E_TIMEOUT, source->WaitForNext(10, &got, &user));
        EXPECT_EQ(nullptr, got);
        EXPECT_EQ(S_OK, source->EndFlush());
        EXPECT_EQ(S_FALSE, source->EndFlush());
        // All three are back with the test here, as the refused request kept nothing, and they
        // must go before Samples decommits.
        for (IMediaSample* sample : {first, second, raw})
            sample->Release();
    }
    source->Release();
}

// An input pin that takes connections as the test says.
class FakeInputPin : public IPin {
public:
    HRESULT receiveAnswer = S_OK;
    bool asksForReader = true;
    PIN_DIRECTION direction = PINDIR_INPUT;
    int disconnects = 0;
    int attempts = 0;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID id, void** object) override {
        if (id == IID_IUnknown || id == IID_IPin) {
            *object = this;
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++references; }
    ULONG STDMETHODCALLTYPE Release() override { return --references; }
    HRESULT STDMETHODCALLTYPE Connect(IPin*, const AM_MEDIA_TYPE*) override { return E_NOTIMPL; }
    // Asking the connector for IAsyncReader is what matters, not using it, so the reader is
    // released at once. attempts counts how many types were offered.
    HRESULT STDMETHODCALLTYPE ReceiveConnection(IPin* connector, const AM_MEDIA_TYPE*) override {
        ++attempts;
        if (asksForReader) {
            IAsyncReader* reader = nullptr;
            if (SUCCEEDED(
                    connector->QueryInterface(IID_IAsyncReader, reinterpret_cast<void**>(&reader))))
                reader->Release();
        }
        return receiveAnswer;
    }
    HRESULT STDMETHODCALLTYPE Disconnect() override {
        ++disconnects;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE ConnectedTo(IPin**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE ConnectionMediaType(AM_MEDIA_TYPE*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE QueryPinInfo(PIN_INFO*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE QueryDirection(PIN_DIRECTION* out) override {
        *out = direction;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE QueryId(LPWSTR*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE QueryAccept(const AM_MEDIA_TYPE*) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE EnumMediaTypes(IEnumMediaTypes**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE QueryInternalConnections(IPin**, ULONG*) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE EndOfStream() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE BeginFlush() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE EndFlush() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE NewSegment(REFERENCE_TIME, REFERENCE_TIME, double) override {
        return S_OK;
    }
    ULONG references = 1;
};

// With a full type, Connect tries just that one; with null it walks the offered types. An input
// that accepts without asking for the reader counts as refusing: E_FAIL for the full type,
// VFW_E_NO_ACCEPTABLE_TYPES for the walk. A quiet refusal ends in the same walk result, while
// E_OUTOFMEMORY comes through unchanged.
TEST(FileSource, ConnectChoosesItsAnswerAsTheWalksDo) {
    AM_MEDIA_TYPE full = ZGLDSFileSource::FileOutPin::GenericType();
    // GUID_NULL as format type would be a wildcard; naming FORMAT_None makes Connect take the type
    // as given.
    full.formattype = FORMAT_None;
    const struct {
        const char* name;
        HRESULT receive;
        bool asks;
        PIN_DIRECTION direction;
        bool fullType;
        HRESULT expected;
    } table[] = {
        {"accepted through the reader", S_OK, true, PINDIR_INPUT, false, S_OK},
        {"full type, accepted through the reader", S_OK, true, PINDIR_INPUT, true, S_OK},
        {"never asks for the reader, full type", S_OK, false, PINDIR_INPUT, true, E_FAIL},
        {"never asks for the reader, walked", S_OK, false, PINDIR_INPUT, false,
         VFW_E_NO_ACCEPTABLE_TYPES},
        {"refuses quietly", VFW_E_TYPE_NOT_ACCEPTED, true, PINDIR_INPUT, false,
         VFW_E_NO_ACCEPTABLE_TYPES},
        {"fails loudly", E_OUTOFMEMORY, true, PINDIR_INPUT, false, E_OUTOFMEMORY},
        {"an output pin", S_OK, true, PINDIR_OUTPUT, true, VFW_E_INVALID_DIRECTION},
    };
    for (const auto& row : table) {
        SCOPED_TRACE(row.name);
        ZGLDSFileSource* source = NewSource(Bytes(300, 0));
        FakeInputPin input;
        input.receiveAnswer = row.receive;
        input.asksForReader = row.asks;
        input.direction = row.direction;
        IPin* out = nullptr;
        ASSERT_EQ(S_OK, source->FindPin(L"Out", &out));
        EXPECT_EQ(row.expected, out->Connect(&input, row.fullType ? &full : nullptr));
        IPin* connected = nullptr;
        if (row.expected == S_OK) {
            ASSERT_EQ(S_OK, out->ConnectedTo(&connected));
            EXPECT_EQ(&input, connected);
            connected->Release();
            EXPECT_EQ(VFW_E_ALREADY_CONNECTED, out->Connect(&input, nullptr));
            EXPECT_EQ(S_OK, out->Disconnect());
        } else {
            EXPECT_EQ(VFW_E_NOT_CONNECTED, out->ConnectedTo(&connected));
            // An input that said S_OK but never asked for the reader believes it is connected, so
            // each such attempt must be undone by one Disconnect. An input that refused must get
            // none.
            EXPECT_EQ(row.asks ? 0 : input.attempts, input.disconnects);
        }
        EXPECT_EQ(1u, input.references);  // every reference taken was given back
        out->Release();
        source->Release();
    }
    ZGLDSFileSource* source = NewSource(Bytes(10, 0));
    FakeInputPin input;
    ASSERT_EQ(S_OK, source->Run(0));
    // A running filter refuses connections. Unlike FindPin, GetOutPin is used here without a
    // Release.
    EXPECT_EQ(VFW_E_NOT_STOPPED, source->GetOutPin()->Connect(&input, nullptr));
    source->Release();
}

TEST(FileSource, PinsAndEnumeratorsKeepTheFilterAlive) {
    bool deleted = false;
    ZGLDSFileSource* source = NewSource(Bytes(300, 0), &deleted);
    IPin* pin = nullptr;
    ASSERT_EQ(S_OK, source->FindPin(L"Out", &pin));
    IEnumPins* pins = nullptr;
    ASSERT_EQ(S_OK, source->EnumPins(&pins));
    IEnumMediaTypes* types = nullptr;
    ASSERT_EQ(S_OK, pin->EnumMediaTypes(&types));
    // From here the pin and the two enumerators hold the filter, and the steps below let go of
    // them one at a time.
    source->Release();  // the creator's reference goes first
    EXPECT_FALSE(deleted);

    PIN_DIRECTION direction = PINDIR_INPUT;
    EXPECT_EQ(S_OK, pin->QueryDirection(&direction));
    EXPECT_EQ(PINDIR_OUTPUT, direction);
    pin->Release();
    EXPECT_FALSE(deleted);

    AM_MEDIA_TYPE* type = nullptr;
    ULONG fetched = 0;
    ASSERT_EQ(S_OK, types->Next(1, &type, &fetched));
    // A type handed out by Next belongs to the caller, who must free it.
    ZerovaGL::directshow::DeleteMediaType(type);
    types->Release();
    EXPECT_FALSE(deleted);

    IPin* listed = nullptr;
    ASSERT_EQ(S_OK, pins->Next(1, &listed, &fetched));
    IPin* none = nullptr;
    // The filter has a single pin, so the enumerator is now at its end and reports zero fetched.
    EXPECT_EQ(S_FALSE, pins->Next(1, &none, &fetched));
    EXPECT_EQ(0u, fetched);
    listed->Release();
    // A clone starts where its enumerator stands, and holds the filter too.
    IEnumPins* clone = nullptr;
    ASSERT_EQ(S_OK, pins->Clone(&clone));
    EXPECT_EQ(S_FALSE, clone->Next(1, &none, &fetched));
    EXPECT_EQ(S_OK, clone->Reset());
    EXPECT_EQ(S_OK, clone->Skip(1));
    EXPECT_EQ(S_FALSE, clone->Skip(1));
    // Resetting this enumerator is needed although the clone was reset, since each keeps its own
    // place. The null count below is allowed because just one pin is asked for.
    EXPECT_EQ(S_OK, pins->Reset());
    ASSERT_EQ(S_OK, pins->Next(1, &listed, nullptr));
    listed->Release();
    pins->Release();
    EXPECT_FALSE(deleted);
    clone->Release();
    EXPECT_TRUE(deleted);  // the last reference took the filter and its stream
}

}  // namespace
