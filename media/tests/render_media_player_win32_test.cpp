// The engine's DirectShow renderer, its pass-through and the render media
// player, in the system's graphs.
#include "graphics/object/image_object.h"
#include "graphics/object/smart_image.h"
#include "raster/paint/paint_context.h"
#include "runtime/thread/process_locks.h"
#include "testing/avi_writer.h"
#include "testing/eventually.h"
#include "testing/memory_file.h"
#include "testing/scratch_folder.h"

// (the system's headers after the engine's)
#include "media/directshow/media_type_win32.h"
#include "media/directshow/render_filter_win32.h"
#include "media/directshow/render_media_player.h"
#include "media/tests/push_source_win32.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using ZerovaGL::ZGLDSRenderMediaPlayer;
using Filter = ZerovaGL::ZGLDSRenderMediaPlayer::Filter;

// Runs during static initialisation, before main starts the tests. Tests that create COM objects
// assert on the stored result first, so a failure here shows up as itself and not as a missing
// allocator or clock. S_FALSE, for an apartment already joined, passes because they check with
// SUCCEEDED.
const HRESULT kComReady = CoInitializeEx(nullptr, COINIT_MULTITHREADED);

const GUID kArgb32 = {0x773C9AC0, 0x3274, 0x11D0, {0xB7, 0x24, 0x00, 0xAA, 0x00, 0x6C, 0x1A, 0x01}};

// A video type of `bits` per pixel and the given subtype.
struct VideoType {
    // The format pointer in `type` points at this member, so the object has to stay alive while
    // the type is in use. A copy would still point into the object it was copied from, which is
    // why the tests pass &video.type from a local variable.
    VIDEOINFOHEADER header = {};
    AM_MEDIA_TYPE type = {};
    // The default of 88 is the full size of a VIDEOINFOHEADER: 48 bytes of rectangles, rates and
    // frame time, then the 40-byte bitmap header. Another value changes just the length that is
    // claimed; the memory behind it stays whole, so a test can present a short block without a
    // short read.
    VideoType(const GUID& subtype, i32 width, i32 height, u16 bits, u32 formatBytes = 88) {
        header.bmiHeader.biSize = 40;
        header.bmiHeader.biWidth = width;
        // A positive height means a bottom-up bitmap: the first row in memory is the picture's
        // lowest. The upright test depends on this sign.
        header.bmiHeader.biHeight = height;
        header.bmiHeader.biPlanes = 1;
        header.bmiHeader.biBitCount = bits;
        type.majortype = MEDIATYPE_Video;
        type.subtype = subtype;
        type.formattype = FORMAT_VideoInfo;
        type.cbFormat = formatBytes;
        type.pbFormat = reinterpret_cast<BYTE*>(&header);
    }
};

// Checks acceptance in two steps: the static check looks at a type by itself, and SetMediaType
// then has to take the type and rebuild the frame image to match it.
TEST(RenderFilter, AcceptsUncompressedRgbVideoOnly) {
    const struct {
        const GUID* subtype;
        u16 bits;
        HRESULT expected;
    } table[] = {{&MEDIASUBTYPE_RGB24, 24, S_OK},
                 {&MEDIASUBTYPE_RGB32, 32, S_OK},
                 {&kArgb32, 32, S_OK},
                 {&MEDIASUBTYPE_RGB565, 24, S_FALSE},
                 {&MEDIASUBTYPE_RGB555, 16, S_FALSE},
                 {&MEDIASUBTYPE_YUY2, 16, S_FALSE}};
    // The RGB565 row claims 24 bits, a depth that passes for RGB24, so its refusal shows that the
    // subtype decides and not the bit count alone.
    for (const auto& row : table) {
        VideoType video(*row.subtype, 4, 4, row.bits);
        EXPECT_EQ(row.expected, Filter::CheckMediaType(&video.type));
    }
    // Major type, subtype and depth are all acceptable here; the format type is the one field that
    // differs, so the refusal can come from nothing else.
    VideoType wrongFormat(MEDIASUBTYPE_RGB24, 4, 4, 24);
    wrongFormat.type.formattype = FORMAT_WaveFormatEx;
    EXPECT_EQ(S_FALSE, Filter::CheckMediaType(&wrongFormat.type));

    // The filter is a counted COM object born with one reference, so it lives on the heap and goes
    // through Release, not delete or scope.
    auto* filter = new Filter(nullptr);
    // 80 bytes is 8 short of the 88 a VIDEOINFOHEADER takes, so the bitmap header would be cut off
    // at its end.
    VideoType shortBlock(MEDIASUBTYPE_RGB24, 4, 4, 24, 80);
    EXPECT_EQ(S_FALSE, filter->SetMediaType(&shortBlock.type));
    VideoType argb(kArgb32, 4, 4, 32);
    ASSERT_EQ(S_OK, filter->SetMediaType(&argb.type));
    ZGLImageBufferInfo info;
    ASSERT_EQ(0, filter->GetFrameImage()->GetImageInfo(&info));
    EXPECT_EQ(0x4000001u, info.format);
    // Set on the same filter after the 32-bit type, so the second format read proves that a new
    // type replaces the frame image's format and does not leave the earlier one standing.
    VideoType rgb(MEDIASUBTYPE_RGB24, 4, 4, 24);
    ASSERT_EQ(S_OK, filter->SetMediaType(&rgb.type));
    ASSERT_EQ(0, filter->GetFrameImage()->GetImageInfo(&info));
    EXPECT_EQ(1u, info.format);
    filter->Release();
}

// Samples of the system's memory allocator.
struct Samples {
    IMemAllocator* allocator = nullptr;
    // If the allocator cannot be created, the member stays null and the tests assert on it. The
    // order matters: properties can be set only while the allocator is decommitted, and GetBuffer
    // fails until Commit. Two buffers are asked for, which limits how many samples a test may hold
    // at a time.
    explicit Samples(long bytes) {
        if (FAILED(CoCreateInstance(CLSID_MemoryAllocator, nullptr, CLSCTX_INPROC_SERVER,
                                    IID_IMemAllocator, reinterpret_cast<void**>(&allocator))))
            return;
        ALLOCATOR_PROPERTIES wanted = {2, bytes, 1, 0};
        ALLOCATOR_PROPERTIES got = {};
        allocator->SetProperties(&wanted, &got);
        allocator->Commit();
    }
    // Decommit comes before Release so that no further buffer is handed out. The null check covers
    // a constructor that returned early.
    ~Samples() {
        if (allocator) {
            allocator->Decommit();
            allocator->Release();
        }
    }
    // Returns a sample with one reference, which the caller releases. With flags of 0, GetBuffer
    // blocks while both buffers are out, so a third sample held in one test would hang it. The
    // bytes must fit the size given to the constructor, 64 in these tests.
    IMediaSample* Get(const std::vector<u8>& bytes) {
        IMediaSample* sample = nullptr;
        if (FAILED(allocator->GetBuffer(&sample, nullptr, nullptr, 0)))
            return nullptr;
        BYTE* data = nullptr;
        sample->GetPointer(&data);
        std::memcpy(data, bytes.data(), bytes.size());
        // The actual length is what tells the renderer how much picture there is: the cut sample
        // must report 13 bytes and not the 64 of its buffer.
        sample->SetActualDataLength(static_cast<long>(bytes.size()));
        return sample;
    }
};

// Returns 0xRRGGBB, put together from bytes stored as blue, green, red; a fourth byte is ignored,
// so images of 24 and 32 bits read alike. When the lock fails it returns 0xDEADBEEF, which even
// masked to 0xADBEEF equals none of the colours the tests expect.
u32 PixelAt(ZerovaGL::ZGLImageObject* image, int x, int y) {
    ZGLImageBufferInfo info;
    const u8* pixels = image->LockBuffer(&info, ZerovaGL::ZGLImageObject::lockRead, nullptr);
    if (pixels == nullptr)
        return 0xDEADBEEF;
    // Steps down by the image's own pitch, which may include padding, and across by its bytes per
    // pixel: at depth 32, x = 4 lies 16 bytes into the row.
    const u8* p = pixels + static_cast<std::ptrdiff_t>(y) * info.pitchLine + x * (info.depth / 8);
    const u32 value = p[0] | p[1] << 8 | p[2] << 16;
    NBX_IGNORE_STATUS(image->UnlockBuffer(ZerovaGL::ZGLImageObject::lockRead), "read only");
    return value;
}

// Draws two samples into one filter. The second covers part of the picture, so the image has to
// keep the first one's pixels where the second has no rows.
TEST(RenderFilter, BottomUpRgb24LandsUprightAndShortSamplesDrawWholeRowsOnly) {
    ASSERT_TRUE(SUCCEEDED(kComReady));
    auto* filter = new Filter(nullptr);
    // Bitmap rows are padded to a multiple of 4 bytes, so 2 pixels of 3 bytes make 6 and take 8.
    // Three rows give the 24 bytes of the frame below.
    VideoType rgb(MEDIASUBTYPE_RGB24, 2, 3, 24);  // 6 bytes a row, pitch 8
    ASSERT_EQ(S_OK, filter->SetMediaType(&rgb.type));
    // Rows in memory bottom first: the picture's bottom row is blue.
    std::vector<u8> frame(24, 0);
    // Each entry fills one row in memory, blue first. Row 0 is the picture's bottom, so the red
    // row, last in memory, should be found at y = 0.
    const u8 rows[3][3] = {{0xFF, 0, 0}, {0, 0xFF, 0}, {0, 0, 0xFF}};  // memory order: B, G, R
    for (int r = 0; r < 3; ++r)
        for (int x = 0; x < 2; ++x)
            std::memcpy(frame.data() + 8 * r + 3 * x, rows[r], 3);
    Samples samples(64);
    ASSERT_NE(nullptr, samples.allocator);
    IMediaSample* whole = samples.Get(frame);
    ASSERT_EQ(S_OK, filter->Draw(whole));
    ZerovaGL::ZGLImageObject* image = filter->GetFrameImage();
    // The last row in memory is the picture's top row.
    EXPECT_EQ(0xFF0000u, PixelAt(image, 0, 0) & 0xFFFFFF) << std::hex << PixelAt(image, 0, 0);
    EXPECT_EQ(0x00FF00u, PixelAt(image, 1, 1) & 0xFFFFFF);
    EXPECT_EQ(0x0000FFu, PixelAt(image, 0, 2) & 0xFFFFFF);
    whole->Release();

    // 13 bytes: the pitch it implies (4) is shorter than a row (6): only
    // the two whole rows are drawn, the picture's bottom two.
    std::vector<u8> shorter(13, 0x11);
    // Of these 13 bytes, 13 / 6 gives two whole rows. Memory runs from the bottom up, so they land
    // at y = 2 and y = 1, while y = 0 keeps the red of the first draw.
    IMediaSample* cut = samples.Get(shorter);
    ASSERT_EQ(S_OK, filter->Draw(cut));
    EXPECT_EQ(0xFF0000u, PixelAt(image, 0, 0) & 0xFFFFFF);  // untouched
    EXPECT_EQ(0x111111u, PixelAt(image, 1, 1) & 0xFFFFFF);
    EXPECT_EQ(0x111111u, PixelAt(image, 1, 2) & 0xFFFFFF);
    cut->Release();
    filter->Release();
}

// Separates the answers the pass-through gives by itself from those that need a connected pin:
// without one, the calls that would be forwarded come back as E_NOTIMPL.
TEST(RenderFilter, PassThroughWithoutUpstreamAnswersNotImplemented) {
    auto* filter = new Filter(nullptr);
    IMediaSeeking* seeking = nullptr;
    ASSERT_EQ(S_OK, filter->QueryInterface(IID_IMediaSeeking, reinterpret_cast<void**>(&seeking)));
    LONGLONG value = 0;
    EXPECT_EQ(E_NOTIMPL, seeking->GetDuration(&value));
    EXPECT_EQ(E_NOTIMPL, seeking->GetCurrentPosition(&value));
    // A rate of zero is rejected as an argument even though nothing is connected, so the value is
    // checked before the upstream pin is looked for. The valid rate of 2.0 gets as far as the
    // missing pin and fails differently.
    EXPECT_EQ(E_INVALIDARG, seeking->SetRate(0.0));
    EXPECT_EQ(E_NOTIMPL, seeking->SetRate(2.0));
    IMediaPosition* position = nullptr;
    ASSERT_EQ(S_OK,
              seeking->QueryInterface(IID_IMediaPosition, reinterpret_cast<void**>(&position)));
    // Starts as a non-null dummy so that the null check after the call proves the failing call
    // cleared it. Index 1 is out of range, since the count below is 1 and index 0 is the one that
    // exists.
    ITypeInfo* info = reinterpret_cast<ITypeInfo*>(1);
    EXPECT_EQ(TYPE_E_ELEMENTNOTFOUND, position->GetTypeInfo(1, 0, &info));
    EXPECT_EQ(nullptr, info);
    UINT count = 0;
    EXPECT_EQ(S_OK, position->GetTypeInfoCount(&count));
    EXPECT_EQ(1u, count);
    filter->Release();  // the pass-through keeps the filter alive
    EXPECT_EQ(E_NOTIMPL, seeking->GetStopPosition(&value));
    position->Release();
    seeking->Release();
}

// The renderer's quality sink. Without one the renderer tells the filter
// that feeds it, and the system's splitter then drops every frame earlier
// than the message's time stamp plus its lateness: one late frame under
// load cost the movie's last four. Taking the messages here leaves the
// choice of frames to the renderer, whose decisions are the same (this
// sink answers S_OK, as the splitter's pin does). Counted: the renderer
// holds its sink until the renderer itself goes.
class QualitySink final : public IQualityControl {
public:
    // Adds a reference for each pointer handed out, as COM requires. On an unknown interface the
    // output is set to null, so a caller that ignores the result does not use a stale pointer.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID id, void** object) override {
        if (id == IID_IUnknown || id == IID_IQualityControl) {
            *object = static_cast<IQualityControl*>(this);
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++references; }
    // The new count is copied to a local because the member is gone once the object has deleted
    // itself. The count is atomic, so two threads releasing at once cannot both see zero.
    ULONG STDMETHODCALLTYPE Release() override {
        const ULONG left = --references;
        if (left == 0)
            delete this;
        return left;
    }
    // Arrives from whichever thread delivers samples, hence the lock around the counters. Faults
    // are tallied here and judged later in ExpectMessagesFor, on the test's own thread.
    HRESULT STDMETHODCALLTYPE Notify(IBaseFilter* sender, Quality quality) override {
        std::lock_guard<std::mutex> hold(mutex);
        ++messages;
        if (sender != renderer)
            ++foreign;
        // A proportion of 1000 stands for the normal rate, so the accepted range runs from half to
        // double that, both ends included.
        if (quality.Proportion < 500 || quality.Proportion > 2000)
            ++outOfRange;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE SetSink(IQualityControl*) override { return E_NOTIMPL; }

    // Called through ASSERT_NO_FATAL_FAILURE before the player plays.
    void Attach(ZGLDSRenderMediaPlayer& player) {
        ASSERT_NE(nullptr, player.GetRenderer());
        Attach(static_cast<IBaseFilter*>(player.GetRenderer()));
    }
    // Keeps a plain pointer without a reference, since Notify just compares it with the sender. It
    // is written without the lock, so it has to be set before samples flow. Both sides are
    // IBaseFilter pointers; comparing through another base of the filter could give a different
    // address for the same object.
    void Attach(IBaseFilter* filter) {
        renderer = filter;
        IQualityControl* control = nullptr;
        ASSERT_EQ(S_OK, renderer->QueryInterface(IID_IQualityControl,
                                                 reinterpret_cast<void**>(&control)));
        EXPECT_EQ(S_OK, control->SetSink(this));
        // Releases just the interface used to set the sink. The sink stays set, which is what the
        // tests then count on.
        control->Release();
    }
    std::size_t Messages() {
        std::lock_guard<std::mutex> hold(mutex);
        return messages;
    }
    // Every message came from the renderer, with a proportion in range,
    // and at least one for each frame drawn (one for every frame it
    // scheduled against the graph's clock).
    void ExpectMessagesFor(std::size_t framesDrawn) {
        // At least, not exactly: a frame that is scheduled and then dropped has sent its message
        // too. With 6 frames drawn and 2 dropped, 8 messages pass the check. The lock is needed
        // because late messages could still be arriving.
        std::lock_guard<std::mutex> hold(mutex);
        EXPECT_GE(messages, framesDrawn);
        EXPECT_EQ(0u, foreign);
        EXPECT_EQ(0u, outOfRange);
    }

    // Starts at 1 for the reference that SinkReference takes over at construction. The renderer
    // adds its own, so the object lasts until both have let go.
    std::atomic<ULONG> references{1};
    IBaseFilter* renderer = nullptr;
    std::mutex mutex;
    std::size_t messages = 0;
    std::size_t foreign = 0;
    std::size_t outOfRange = 0;
};

// Lets go of a COM object's reference at the end of a scope.
struct ReleaseReference {
    // Makes unique_ptr call Release where it would call delete. A null pointer does not reach it,
    // as unique_ptr skips its deleter then.
    void operator()(IUnknown* object) const { object->Release(); }
};
using SinkReference = std::unique_ptr<QualitySink, ReleaseReference>;

// An upstream output pin whose seeking converts times as they are and
// that counts the quality messages it is sent.
class FakeOutputPin : public IPin, public IMediaSeeking, public IQualityControl {
public:
    // The three interfaces are separate bases at separate addresses, so each identifier needs its
    // own cast before the pointer passes through void**. IID_IUnknown gives the IPin address each
    // time, because COM compares that pointer to tell whether two interfaces belong to one object.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID id, void** object) override {
        if (id == IID_IUnknown || id == IID_IPin)
            *object = static_cast<IPin*>(this);
        else if (id == IID_IMediaSeeking)
            *object = static_cast<IMediaSeeking*>(this);
        else if (id == IID_IQualityControl)
            *object = static_cast<IQualityControl*>(this);
        else {
            *object = nullptr;
            return E_NOINTERFACE;
        }
        return S_OK;
    }
    // The counts are constants because the tests keep this pin on the stack or inside
    // ClockedFilter, where its scope ends it and Release must not. The renderer's pin therefore
    // has to be disconnected before this object goes.
    ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }
    HRESULT STDMETHODCALLTYPE Connect(IPin*, const AM_MEDIA_TYPE*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE ReceiveConnection(IPin*, const AM_MEDIA_TYPE*) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE Disconnect() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE ConnectedTo(IPin**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE ConnectionMediaType(AM_MEDIA_TYPE*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE QueryPinInfo(PIN_INFO*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE QueryDirection(PIN_DIRECTION* out) override {
        *out = PINDIR_OUTPUT;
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
    HRESULT STDMETHODCALLTYPE GetCapabilities(DWORD*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE CheckCapabilities(DWORD*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE IsFormatSupported(const GUID*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE QueryPreferredFormat(GUID*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetTimeFormat(GUID*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE IsUsingTimeFormat(const GUID*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetTimeFormat(const GUID*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetDuration(LONGLONG*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetStopPosition(LONGLONG*) override { return E_NOTIMPL; }
    // The value is a marker: if the pass-through forwarded the question, the test would read -1 in
    // place of the received sample's start time.
    HRESULT STDMETHODCALLTYPE GetCurrentPosition(LONGLONG* current) override {
        *current = -1;  // the pass-through answers without asking
        return S_OK;
    }
    // Hands the time back unchanged whatever formats are named, so a position the renderer
    // converts through this pin keeps the number the test stamped on its sample.
    HRESULT STDMETHODCALLTYPE ConvertTimeFormat(LONGLONG* target, const GUID*, LONGLONG source,
                                                const GUID*) override {
        *target = source;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE SetPositions(LONGLONG*, DWORD, LONGLONG*, DWORD) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE GetPositions(LONGLONG*, LONGLONG*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetAvailable(LONGLONG*, LONGLONG*) override { return E_NOTIMPL; }
    // Keeps the rate so that a test can tell a call that was passed on from one that merely
    // succeeded: lastRate begins at 0 and reads 2.0 afterwards.
    HRESULT STDMETHODCALLTYPE SetRate(double rate) override {
        lastRate = rate;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetRate(double*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetPreroll(LONGLONG*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Notify(IBaseFilter*, Quality) override {
        ++qualityMessages;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE SetSink(IQualityControl*) override { return E_NOTIMPL; }
    double lastRate = 0;
    std::atomic<int> qualityMessages{0};
};

// Connects the renderer straight to a fake pin, with no graph and no clock, so that Receive has
// drawn the sample by the time it returns and the results can be read directly.
TEST(RenderFilter, ReceivedSamplesSetThePositionAndARefusedOneEndsReceiveMultiple) {
    ASSERT_TRUE(SUCCEEDED(kComReady));
    auto* filter = new Filter(nullptr);
    IMediaSeeking* seeking = nullptr;
    ASSERT_EQ(S_OK, filter->QueryInterface(IID_IMediaSeeking, reinterpret_cast<void**>(&seeking)));
    IPin* pin = nullptr;
    ASSERT_EQ(S_OK, filter->FindPin(L"In", &pin));
    FakeOutputPin upstream;
    VideoType rgb(MEDIASUBTYPE_RGB24, 2, 3, 24);
    ASSERT_EQ(S_OK, pin->ReceiveConnection(&upstream, &rgb.type));
    // The same call fails with E_NOTIMPL when nothing is connected; here it reaches the fake pin,
    // which stores the rate.
    EXPECT_EQ(S_OK, seeking->SetRate(2.0));
    EXPECT_EQ(2.0, upstream.lastRate);
    IMemInputPin* input = nullptr;
    ASSERT_EQ(S_OK, pin->QueryInterface(IID_IMemInputPin, reinterpret_cast<void**>(&input)));
    ASSERT_EQ(S_OK, filter->Run(0));  // no clock: every sample is due at once

    Samples samples(64);
    ASSERT_NE(nullptr, samples.allocator);
    IMediaSample* timed = samples.Get(std::vector<u8>(24, 0x40));
    // DirectShow counts time in units of 100 ns, so 10 s is 100,000,000 units and the 0.04 s the
    // sample lasts is 400,000.
    REFERENCE_TIME start = 100000000;  // 10 s to 10.04 s
    REFERENCE_TIME stop = 100400000;
    timed->SetTime(&start, &stop);
    ASSERT_EQ(S_OK, input->Receive(timed));
    LONGLONG current = 0;
    EXPECT_EQ(S_OK, seeking->GetCurrentPosition(&current));
    EXPECT_EQ(100000000, current);
    // Read through the renderer's own statistics in a lambda, so the interface is released before
    // the comparison. The value 1 shows the sample was drawn and not just accepted.
    EXPECT_EQ(1, [&] {
        int drawn = 0;
        IQualProp* quality = nullptr;
        filter->QueryInterface(IID_IQualProp, reinterpret_cast<void**>(&quality));
        quality->get_FramesDrawn(&drawn);
        quality->Release();
        return drawn;
    }());

    // The second sample brings a type the renderer refuses.
    IMediaSample* good = samples.Get(std::vector<u8>(24, 0x50));
    // The first sample is used again because the allocator has two buffers and `good` holds the
    // other; asking for a third would block. For the same reason `good` stands in the batch twice.
    IMediaSample* refused = timed;
    VideoType rgb565(MEDIASUBTYPE_RGB565, 2, 3, 16);
    ASSERT_EQ(S_OK, refused->SetMediaType(&rgb565.type));
    IMediaSample* batch[3] = {good, refused, good};
    // Starts at -1 so that an untouched count cannot pass. The batch stops at the refused sample,
    // so 1 is the number accepted before it, and the third sample is not counted.
    long processed = -1;
    EXPECT_NE(S_OK, input->ReceiveMultiple(batch, 3, &processed));
    EXPECT_EQ(1, processed);

    ASSERT_EQ(S_OK, filter->Stop());
    good->Release();
    timed->Release();
    input->Release();
    // Disconnects while the fake pin still exists: it is a local variable, and the renderer's pin
    // holds its address until this call.
    EXPECT_EQ(S_OK, pin->Disconnect());
    pin->Release();
    seeking->Release();
    filter->Release();
}

// A sample whose IMediaSample2 properties and plain getters disagree about
// its media type, so that a test sees which of them the renderer read.
class TwoFacedSample final : public IMediaSample2 {
public:
    explicit TwoFacedSample(std::vector<u8> bytes) : data(std::move(bytes)) {}

    // Refuses IMediaSample2 when offersProperties is false, which makes the renderer fall back to
    // the plain IMediaSample getters. The object's layout is the same in both cases; just the
    // answer changes.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID id, void** object) override {
        if (id == IID_IUnknown || id == IID_IMediaSample ||
            (id == IID_IMediaSample2 && offersProperties)) {
            *object = static_cast<IMediaSample2*>(this);
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++references; }
    // Does not delete at zero, since the test owns the object on its stack. The count is real,
    // though, so the test can check that the renderer gave back every reference it took.
    ULONG STDMETHODCALLTYPE Release() override { return --references; }
    // IMediaSample
    HRESULT STDMETHODCALLTYPE GetPointer(BYTE** out) override {
        *out = data.data();
        return S_OK;
    }
    long STDMETHODCALLTYPE GetSize() override { return static_cast<long>(data.size()); }
    // The sample carries no times, so nothing has to be waited for and the result of Receive
    // depends on the type alone.
    HRESULT STDMETHODCALLTYPE GetTime(REFERENCE_TIME*, REFERENCE_TIME*) override {
        return VFW_E_SAMPLE_TIME_NOT_SET;
    }
    HRESULT STDMETHODCALLTYPE SetTime(REFERENCE_TIME*, REFERENCE_TIME*) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE IsSyncPoint() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE SetSyncPoint(BOOL) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE IsPreroll() override { return S_FALSE; }
    HRESULT STDMETHODCALLTYPE SetPreroll(BOOL) override { return E_NOTIMPL; }
    long STDMETHODCALLTYPE GetActualDataLength() override { return static_cast<long>(data.size()); }
    HRESULT STDMETHODCALLTYPE SetActualDataLength(long) override { return E_NOTIMPL; }
    // Hands out a fresh copy that the caller has to free, as this method's contract requires.
    // S_FALSE with a null pointer means the type has not changed since the last sample.
    HRESULT STDMETHODCALLTYPE GetMediaType(AM_MEDIA_TYPE** type) override {
        *type = getterType ? ZerovaGL::directshow::NewMediaTypeCopy(*getterType) : nullptr;
        return *type ? S_OK : S_FALSE;
    }
    HRESULT STDMETHODCALLTYPE SetMediaType(AM_MEDIA_TYPE*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE IsDiscontinuity() override { return S_FALSE; }
    HRESULT STDMETHODCALLTYPE SetDiscontinuity(BOOL) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetMediaTime(LONGLONG*, LONGLONG*) override {
        return VFW_E_MEDIA_TIME_NOT_SET;
    }
    HRESULT STDMETHODCALLTYPE SetMediaTime(LONGLONG*, LONGLONG*) override { return E_NOTIMPL; }
    // IMediaSample2
    HRESULT STDMETHODCALLTYPE GetProperties(DWORD bytes, BYTE* out) override {
        // Noted before the failure branch, so the test can check the requested size in the row
        // whose properties fail as well.
        askedBytes = bytes;
        if (FAILED(propertiesResult))
            return propertiesResult;
        AM_SAMPLE2_PROPERTIES properties = {};
        properties.cbData = sizeof properties;
        properties.dwSampleFlags = AM_SAMPLE_SPLICEPOINT;
        // The flag and the pointer go together. Without a type here the properties say outright
        // that nothing changed, even while getterType holds one, and that contradiction is what
        // the second row of the test tells apart.
        if (propertiesType) {
            properties.dwSampleFlags |= AM_SAMPLE_TYPECHANGED;
            properties.pMediaType = propertiesType;
        }
        properties.lActual = GetActualDataLength();
        properties.pbBuffer = data.data();
        properties.cbBuffer = GetSize();
        // Copies no more than the caller has room for: the interface lets a caller ask for just
        // the leading part of the structure.
        std::memcpy(out, &properties, std::min<std::size_t>(bytes, sizeof properties));
        return propertiesResult;
    }
    HRESULT STDMETHODCALLTYPE SetProperties(DWORD, const BYTE*) override { return E_NOTIMPL; }

    std::vector<u8> data;
    bool offersProperties = true;
    HRESULT propertiesResult = S_OK;
    AM_MEDIA_TYPE* propertiesType = nullptr;    // a type change in the properties
    const AM_MEDIA_TYPE* getterType = nullptr;  // what GetMediaType hands out
    DWORD askedBytes = 0;
    std::atomic<ULONG> references{1};
};

// Returns -1 when the statistics are not offered, so that a failed query cannot pass for a
// renderer that has drawn nothing.
int FramesDrawn(Filter* filter) {
    int drawn = -1;
    IQualProp* quality = nullptr;
    if (SUCCEEDED(filter->QueryInterface(IID_IQualProp, reinterpret_cast<void**>(&quality)))) {
        quality->get_FramesDrawn(&drawn);
        quality->Release();
    }
    return drawn;
}

// Each row gives the two sources different answers, and the size of the frame image afterwards
// shows which one was followed: 4 x 2 is the type the sample brought, 2 x 3 the type from the
// connection.
TEST(RenderFilter, ASampleOfferingItsPropertiesIsReadThroughThem) {
    ASSERT_TRUE(SUCCEEDED(kComReady));
    VideoType wider(MEDIASUBTYPE_RGB32, 4, 2, 32);
    VideoType refused(MEDIASUBTYPE_RGB565, 4, 2, 16);
    const struct {
        const char* name;
        bool offersProperties;
        HRESULT propertiesResult;
        AM_MEDIA_TYPE* propertiesType;
        const AM_MEDIA_TYPE* getterType;
        HRESULT received;
        i32 width, height;
    } table[] = {
        {"the properties' new type", true, S_OK, &wider.type, nullptr, S_OK, 4, 2},
        {"the properties' own answer", true, S_OK, nullptr, &refused.type, S_OK, 2, 3},
        {"the properties' refused type", true, S_OK, &refused.type, &wider.type, E_FAIL, 2, 3},
        {"properties that fail", true, E_UNEXPECTED, &wider.type, &wider.type, E_FAIL, 2, 3},
        {"without properties, the getter's type", false, S_OK, &refused.type, &wider.type, S_OK, 4,
         2},
    };
    for (const auto& row : table) {
        SCOPED_TRACE(row.name);
        // A new filter for each row, so the frame count starts at zero and a type taken in one row
        // cannot carry over to the next.
        auto* filter = new Filter(nullptr);
        IPin* pin = nullptr;
        ASSERT_EQ(S_OK, filter->FindPin(L"In", &pin));
        FakeOutputPin upstream;
        VideoType rgb(MEDIASUBTYPE_RGB24, 2, 3, 24);
        ASSERT_EQ(S_OK, pin->ReceiveConnection(&upstream, &rgb.type));
        IMemInputPin* input = nullptr;
        ASSERT_EQ(S_OK, pin->QueryInterface(IID_IMemInputPin, reinterpret_cast<void**>(&input)));
        ASSERT_EQ(S_OK, filter->Run(0));  // no clock: the sample is drawn at once

        // 32 bytes is enough for either outcome: 4 x 2 pixels of 4 bytes take 32, and 2 x 3 pixels
        // of 3 bytes with padded rows take 24.
        TwoFacedSample sample(std::vector<u8>(32, 0x60));
        sample.offersProperties = row.offersProperties;
        sample.propertiesResult = row.propertiesResult;
        sample.propertiesType = row.propertiesType;
        sample.getterType = row.getterType;
        EXPECT_EQ(row.received, input->Receive(&sample));
        // Left out for the row without properties, where GetProperties should not be reached and
        // askedBytes stays 0.
        if (row.offersProperties) {
            EXPECT_EQ(sizeof(AM_SAMPLE2_PROPERTIES), sample.askedBytes);
        }
        EXPECT_EQ(row.received == S_OK ? 1 : 0, FramesDrawn(filter));
        ZGLImageBufferInfo info;
        ASSERT_EQ(0, filter->GetFrameImage()->GetImageInfo(&info));
        EXPECT_EQ(row.width, info.width);
        EXPECT_EQ(row.height, info.height);

        ASSERT_EQ(S_OK, filter->Stop());
        // Checked after Stop, when the renderer should have dropped any sample it kept. The count
        // is back to the 1 it was built with; more would mean a reference leaked.
        EXPECT_EQ(1u, sample.references.load());
        input->Release();
        EXPECT_EQ(S_OK, pin->Disconnect());
        pin->Release();
        filter->Release();
    }
}

// A graph that only takes the renderer's events.
class FakeGraph : public IFilterGraph, public IMediaEventSink {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID id, void** object) override {
        if (id == IID_IUnknown || id == IID_IFilterGraph)
            *object = static_cast<IFilterGraph*>(this);
        else if (id == IID_IMediaEventSink)
            *object = static_cast<IMediaEventSink*>(this);
        else {
            *object = nullptr;
            return E_NOINTERFACE;
        }
        return S_OK;
    }
    // Fixed counts again: the graph is a member of the test rig, so its lifetime follows the rig
    // and not the references taken on it.
    ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }
    HRESULT STDMETHODCALLTYPE AddFilter(IBaseFilter*, LPCWSTR) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE RemoveFilter(IBaseFilter*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE EnumFilters(IEnumFilters**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE FindFilterByName(LPCWSTR, IBaseFilter**) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE ConnectDirect(IPin*, IPin*, const AM_MEDIA_TYPE*) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE Reconnect(IPin*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Disconnect(IPin*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetDefaultSyncSource() override { return E_NOTIMPL; }
    // Accepts each event and counts just the completions. The counter is atomic because the end of
    // the stream may be announced from a timer's thread while the test polls it.
    HRESULT STDMETHODCALLTYPE Notify(LONG code, LONG_PTR, LONG_PTR) override {
        if (code == EC_COMPLETE)
            ++completions;
        return S_OK;
    }
    std::atomic<int> completions{0};
};

// A clock that stands still at `now` and grants its advice at once, or
// refuses it.
class StillClock final : public IReferenceClock {
public:
    StillClock(REFERENCE_TIME time, bool refuse) : now(time), refuseAdvice(refuse) {}
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID id, void** object) override {
        if (id == IID_IUnknown || id == IID_IReferenceClock) {
            *object = static_cast<IReferenceClock*>(this);
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }
    HRESULT STDMETHODCALLTYPE GetTime(REFERENCE_TIME* time) override {
        *time = now;
        return S_OK;
    }
    // Signals the event at once, whatever time was asked for, so a wait on this clock ends
    // immediately although GetTime does not move. The refusing variant returns before touching the
    // event or the cookie, so a renderer that waited anyway would not be woken by it.
    HRESULT STDMETHODCALLTYPE AdviseTime(REFERENCE_TIME, REFERENCE_TIME, HEVENT event,
                                         DWORD_PTR* cookie) override {
        if (refuseAdvice)
            return E_FAIL;
        *cookie = 1;
        SetEvent(reinterpret_cast<HANDLE>(event));
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE AdvisePeriodic(REFERENCE_TIME, REFERENCE_TIME, HSEMAPHORE,
                                             DWORD_PTR*) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE Unadvise(DWORD_PTR) override { return S_OK; }
    const REFERENCE_TIME now;
    const bool refuseAdvice;
};

// A render filter on the system clock (or the one given), in a graph that
// counts completions, connected for 2 x 3 RGB24 samples; taken apart in
// order at the end (the test stops it and releases its samples first).
struct ClockedFilter {
    // The pointers start as null so that the destructor can take apart a rig whose Connect stopped
    // halfway at a failed assertion.
    IReferenceClock* clock = nullptr;
    Filter* filter = nullptr;
    FakeGraph graph;
    IPin* pin = nullptr;
    FakeOutputPin upstream;
    IMemInputPin* input = nullptr;

    // Called through ASSERT_NO_FATAL_FAILURE; `player` hears of each frame.
    void Connect(IReferenceClock* own = nullptr, ZGLDSRenderMediaPlayer* player = nullptr) {
        if (own != nullptr) {
            // Takes a reference so that the destructor may release the clock in the same way,
            // whether it was passed in or created here.
            own->AddRef();
            clock = own;
        } else {
            ASSERT_EQ(S_OK,
                      CoCreateInstance(CLSID_SystemClock, nullptr, CLSCTX_INPROC_SERVER,
                                       IID_IReferenceClock, reinterpret_cast<void**>(&clock)));
        }
        filter = new Filter(player);
        // Joins the graph first, since that is where the renderer sends its completion event. The
        // sync source is set before a test calls Run; without a clock, samples would be drawn at
        // once and nothing would be scheduled.
        ASSERT_EQ(S_OK, filter->JoinFilterGraph(&graph, L"Renderer"));
        ASSERT_EQ(S_OK, filter->FindPin(L"In", &pin));
        VideoType rgb(MEDIASUBTYPE_RGB24, 2, 3, 24);
        ASSERT_EQ(S_OK, pin->ReceiveConnection(&upstream, &rgb.type));
        ASSERT_EQ(S_OK, filter->SetSyncSource(clock));
        ASSERT_EQ(S_OK, pin->QueryInterface(IID_IMemInputPin, reinterpret_cast<void**>(&input)));
    }
    // The graph and the upstream pin are members, destroyed after this body has run, so the filter
    // must let go of both here while they still exist. The checks are EXPECT because an ASSERT
    // would return and skip the remaining releases.
    ~ClockedFilter() {
        if (input)
            input->Release();
        if (pin) {
            EXPECT_EQ(S_OK, pin->Disconnect());
            pin->Release();
        }
        if (filter) {
            EXPECT_EQ(S_OK, filter->JoinFilterGraph(nullptr, nullptr));
            filter->Release();
        }
        if (clock)
            clock->Release();
    }
};

// Sends one sample and then the end of the stream, and looks at when the completion goes out. It
// belongs to the sample's stop time, so the two rows differ in that time alone.
TEST(RenderFilter, EndOfStreamComesAtOnceWhenDueAndByTimerWhenAhead) {
    ASSERT_TRUE(SUCCEEDED(kComReady));
    const struct {
        REFERENCE_TIME stop;
        bool atOnce;
    } table[] = {{300000, true}, {5000000, false}};  // 30 ms and 500 ms ahead
    for (const auto& row : table) {
        SCOPED_TRACE(row.stop);
        ClockedFilter rig;
        ASSERT_NO_FATAL_FAILURE(rig.Connect());
        Filter* filter = rig.filter;
        IPin* pin = rig.pin;
        FakeGraph& graph = rig.graph;
        REFERENCE_TIME now = 0;
        ASSERT_EQ(S_OK, rig.clock->GetTime(&now));
        // Makes the present moment stream time zero, so the sample starting at 0 is due
        // immediately and Receive does not wait long.
        ASSERT_EQ(S_OK, filter->Run(now));
        Samples samples(64);
        IMediaSample* sample = samples.Get(std::vector<u8>(24, 0x40));
        REFERENCE_TIME start = 0;
        REFERENCE_TIME stop = row.stop;
        sample->SetTime(&start, &stop);
        ASSERT_EQ(S_OK, rig.input->Receive(sample));
        // Drawing the sample must not announce the end by itself; the completion counted below has
        // to come from EndOfStream.
        EXPECT_EQ(0, graph.completions.load());
        ASSERT_EQ(S_OK, pin->EndOfStream());
        if (row.atOnce) {
            EXPECT_EQ(1, graph.completions.load());
        } else {
            // The stop time lies 500 ms from the start of the run, which leaves room for this
            // check before the timer fires. After that the test polls, because the completion
            // comes from elsewhere than the call above.
            EXPECT_EQ(0, graph.completions.load());
            EXPECT_TRUE(nbx_test::Eventually([&] { return graph.completions.load() == 1; }));
        }
        ASSERT_EQ(S_OK, filter->Stop());
        sample->Release();
    }
}

// A sample scheduled against the clock sends one quality message: to the
// sink while one is set, else to the pin that feeds the renderer.
TEST(RenderFilter, QualityMessagesGoToTheSinkElseUpstream) {
    ASSERT_TRUE(SUCCEEDED(kComReady));
    ClockedFilter rig;
    ASSERT_NO_FATAL_FAILURE(rig.Connect());
    const SinkReference sink(new QualitySink);
    ASSERT_NO_FATAL_FAILURE(sink->Attach(static_cast<IBaseFilter*>(rig.filter)));
    IQualityControl* control = nullptr;
    ASSERT_EQ(S_OK,
              rig.filter->QueryInterface(IID_IQualityControl, reinterpret_cast<void**>(&control)));
    REFERENCE_TIME now = 0;
    ASSERT_EQ(S_OK, rig.clock->GetTime(&now));
    ASSERT_EQ(S_OK, rig.filter->Run(now));
    Samples samples(64);
    ASSERT_NE(nullptr, samples.allocator);
    // The counts are running totals, not the messages of each step. The sink is set, cleared, set
    // and cleared again, so exactly one of the two totals grows by one each time, and the other
    // staying put shows that no message went to both.
    const struct {
        bool withSink;
        int upstream;
        std::size_t sunk;
    } table[] = {{true, 0, 1}, {false, 1, 1}, {true, 1, 2}, {false, 2, 2}};
    REFERENCE_TIME start = 0;
    for (const auto& row : table) {
        // The sum of both totals is 1, 2, 3 and 4 in turn, which makes it the number of the step
        // in a failure message.
        SCOPED_TRACE(row.sunk + static_cast<std::size_t>(row.upstream));
        EXPECT_EQ(S_OK, control->SetSink(row.withSink ? sink.get() : nullptr));
        IMediaSample* sample = samples.Get(std::vector<u8>(24, 0x40));
        ASSERT_NE(nullptr, sample);
        // Each sample begins where the one before ended: 0 to 10000, then 10000 to 20000 and so
        // on, so the times keep moving forward.
        REFERENCE_TIME stop = start + 10000;  // 1 ms each, due at once
        sample->SetTime(&start, &stop);
        EXPECT_EQ(S_OK, rig.input->Receive(sample));
        sample->Release();
        start = stop;
        EXPECT_EQ(row.upstream, rig.upstream.qualityMessages.load());
        EXPECT_EQ(row.sunk, sink->Messages());
    }
    // The sink has seen two of the four messages by now. This also checks that both named the
    // renderer as sender and kept their proportion in range.
    sink->ExpectMessagesFor(2);
    ASSERT_EQ(S_OK, rig.filter->Stop());
    control->Release();
}

// The renderer's own account (IQualProp).
struct RendererAccount {
    // Both start at -1, so a statistic that could not be read stays distinguishable from a true
    // zero.
    int drawn = -1;
    int dropped = -1;
};
RendererAccount AccountOf(IBaseFilter* renderer) {
    RendererAccount account;
    IQualProp* quality = nullptr;
    if (FAILED(renderer->QueryInterface(IID_IQualProp, reinterpret_cast<void**>(&quality))))
        return account;
    NBX_IGNORE_STATUS(quality->get_FramesDrawn(&account.drawn), "-1 when it fails");
    NBX_IGNORE_STATUS(quality->get_FramesDroppedInRenderer(&account.dropped), "as above");
    quality->Release();
    return account;
}

// Takes its time over every frame, as a busy machine may.
class SlowListener final : public ZerovaGL::ZGLMediaPlayerFrameNotification {
public:
    // The delay falls inside the drawing of a frame. At 30 ms for samples 10 ms apart, the
    // renderer falls further behind with each frame it draws and has a reason to drop some.
    void NotifyFrame(ZerovaGL::ZGLMediaPlayerInterface*) override { Sleep(30); }
    void NotifyEnd(ZerovaGL::ZGLMediaPlayerInterface*) override {}
};

// A sample the renderer cannot schedule is dropped; a drop decided by its
// timing and a clock that refuses the advice count one frame each, a
// sample that stops before it starts none. Late samples whose frames
// take long to draw are dropped in part, and every sample is then either
// drawn or counted dropped, once.
TEST(RenderFilter, EverySampleIsDrawnOrCountedDroppedOnce) {
    ASSERT_TRUE(SUCCEEDED(kComReady));
    constexpr REFERENCE_TIME kFrameTime = 100000;  // 10 ms
    // The first two rows start 1 s ahead of a clock at 0: one is refused its advice, the other has
    // a stop 10 ms before its start. In the third the clock stands at 10 s while the samples start
    // between 0 and 110 ms, so each of the 12 is late.
    const struct {
        const char* name;
        REFERENCE_TIME clockTime, firstStart, stopAfterStart;
        bool refuseAdvice;
        int samples;
        int drawn, dropped;  // -1: some
    } table[] = {{"advice refused", 0, 10000000, kFrameTime, true, 1, 0, 1},
                 {"stops before it starts", 0, 10000000, -kFrameTime, false, 1, 0, 0},
                 {"late, slow to draw", 100000000, 0, kFrameTime, false, 12, -1, -1}};
    for (const auto& row : table) {
        SCOPED_TRACE(row.name);
        // Clock, listener and player are declared before the rig, so they are destroyed after it
        // and outlast the filter that uses them.
        StillClock clock(row.clockTime, row.refuseAdvice);
        SlowListener listener;
        ZGLDSRenderMediaPlayer player;
        player.SetNotificationListener(&listener);
        ClockedFilter rig;
        ASSERT_NO_FATAL_FAILURE(rig.Connect(&clock, &player));
        ASSERT_EQ(S_OK, rig.filter->Run(0));
        Samples samples(64);
        ASSERT_NE(nullptr, samples.allocator);
        for (int i = 0; i < row.samples; ++i) {
            IMediaSample* sample = samples.Get(std::vector<u8>(24, 0x40));
            ASSERT_NE(nullptr, sample);
            REFERENCE_TIME start = row.firstStart + i * kFrameTime;
            REFERENCE_TIME stop = start + row.stopAfterStart;
            sample->SetTime(&start, &stop);
            // A dropped sample is still answered with S_OK: to the sender a drop is not an error,
            // and a failure code would end the stream. The account below is where a drop becomes
            // visible.
            EXPECT_EQ(S_OK, rig.input->Receive(sample)) << i;
            sample->Release();
        }
        const RendererAccount account = AccountOf(static_cast<IBaseFilter*>(rig.filter));
        if (row.drawn >= 0) {
            EXPECT_EQ(row.drawn, account.drawn);
            EXPECT_EQ(row.dropped, account.dropped);
        } else {
            // How many late samples are dropped depends on timing, so just the sum is fixed at 12.
            // At least one of each is demanded, or the row would show nothing about the two being
            // mixed.
            EXPECT_EQ(row.samples, account.drawn + account.dropped);
            EXPECT_GE(account.drawn, 1);
            EXPECT_GE(account.dropped, 1);
        }
        ASSERT_EQ(S_OK, rig.filter->Stop());
        rig.filter->DetachPlayer();
    }
}

// Forced order: the end of the stream arrives while a sample waits in
// Receive (paused, so it waits until the run). An upstream that delivers
// samples and the end from one thread cannot do this (Receive keeps that
// thread until its sample is drawn or released); one that used two would.
// The end is then sent after that sample, once it has been drawn.
TEST(RenderFilter, AnEndOfStreamWhileASampleWaitsIsSentAfterThatSample) {
    ASSERT_TRUE(SUCCEEDED(kComReady));
    ClockedFilter rig;
    ASSERT_NO_FATAL_FAILURE(rig.Connect());
    Filter* filter = rig.filter;
    IPin* pin = rig.pin;
    IMemInputPin* input = rig.input;
    FakeGraph& graph = rig.graph;
    ASSERT_EQ(S_FALSE, filter->Pause());  // no sample yet: the state is not complete
    Samples samples(64);
    IMediaSample* sample = samples.Get(std::vector<u8>(24, 0x40));
    REFERENCE_TIME start = 0;
    REFERENCE_TIME stop = 10000;  // 1 ms
    sample->SetTime(&start, &stop);
    HRESULT received = E_FAIL;
    // Receive blocks while the filter is paused, so it needs its own thread. The result is written
    // by reference and read after join, which makes the read well ordered without a lock.
    std::thread streaming([&] { received = input->Receive(sample); });
    FILTER_STATE state = State_Stopped;
    // The pause completes once the sample is pending.
    ASSERT_EQ(S_OK, filter->GetState(30000, &state));
    EXPECT_EQ(State_Paused, state);
    ASSERT_EQ(S_OK, pin->EndOfStream());
    // The end was accepted but must be held back, since the sample ahead of it has not been drawn
    // yet.
    EXPECT_EQ(0, graph.completions.load());
    REFERENCE_TIME now = 0;
    ASSERT_EQ(S_OK, rig.clock->GetTime(&now));
    ASSERT_EQ(S_OK, filter->Run(now));
    streaming.join();
    EXPECT_EQ(S_OK, received);
    // Polled rather than read once, as the completion may still be on its way when Receive
    // returns.
    EXPECT_TRUE(nbx_test::Eventually([&] { return graph.completions.load() == 1; }));
    ULONG frames = 0;
    IQualProp* quality = nullptr;
    if (SUCCEEDED(filter->QueryInterface(IID_IQualProp, reinterpret_cast<void**>(&quality)))) {
        int drawn = 0;
        EXPECT_EQ(S_OK, quality->get_FramesDrawn(&drawn));
        frames = static_cast<ULONG>(drawn);
        quality->Release();
    }
    EXPECT_EQ(1u, frames);  // the sample was drawn before the end went out
    ASSERT_EQ(S_OK, filter->Stop());
    sample->Release();
}

// Eight frames of 4 x 4 at 25 a second, each of its own colour.
constexpr int kFrames = 8;
// Red rises and green falls by 30 for each frame while blue stays at 0x40. Frame 3 has red 90 and
// green 165, which is 0x5AA540. The last, frame 7, has 210 and 45, so both channels stay within a
// byte.
u32 FrameColour(int f) {
    return static_cast<u32>(f * 30) << 16 | static_cast<u32>(255 - f * 30) << 8 | 0x40;
}
std::vector<u8> TestMovie() {
    nbx_test::AviWriter writer(4, 4, 25);
    for (int f = 0; f < kFrames; ++f) {
        const u32 c = FrameColour(f);
        writer.AddFrame(static_cast<u8>(c >> 16), static_cast<u8>(c >> 8), static_cast<u8>(c));
    }
    return writer.Bytes();
}

// Finds the frame whose three channels each lie within 2 of the given colour, which allows for
// rounding on the way through the graph. Neighbouring frames differ by 30 in red and in green, so
// two cannot match. Returns -1 for a colour of no frame.
int FrameOfColour(u32 colour) {
    for (int f = 0; f < kFrames; ++f) {
        const u32 c = FrameColour(f);
        // Subtracts the smaller from the larger, because the values are unsigned and a negative
        // difference would wrap to a huge number.
        auto close = [](u32 a, u32 b) { return (a > b ? a - b : b - a) <= 2; };
        if (close(colour >> 16 & 0xFF, c >> 16 & 0xFF) &&
            close(colour >> 8 & 0xFF, c >> 8 & 0xFF) && close(colour & 0xFF, c & 0xFF))
            return f;
    }
    return -1;
}

// Records which frame each notification shows, read through DrawVideo.
class FrameRecorder : public ZerovaGL::ZGLMediaPlayerFrameNotification {
public:
    FrameRecorder() {
        // The target is 8 x 8, twice the movie on each side, so a draw that did not scale would
        // leave the far corner unfilled.
        NBX_IGNORE_STATUS(target.CreateImage(8, 8, 1, 32, 0, 1, 0), "checked by the frames");
        NBX_IGNORE_STATUS(context.AttachTargetImage(&target, nullptr, nullptr), "as above");
    }
    ~FrameRecorder() override { NBX_IGNORE_STATUS(context.DetachTargetImage(), "the end"); }
    void NotifyFrame(ZerovaGL::ZGLMediaPlayerInterface* player) override {
        const Rect twice = {0, 0, 8, 8};
        // A draw that fails records nothing, so the list then comes out shorter than the
        // renderer's count of drawn frames and ExpectEveryFrameDrawnOrDropped reports it.
        if (player->DrawVideo(&context, &twice, 0, 0) != 0)
            return;
        std::lock_guard<std::mutex> hold(mutex);
        // One pixel identifies the frame, since each is a single colour. The second, at the far
        // corner, is kept as raw colour so that a test can check the whole rectangle was filled.
        frames.push_back(FrameOfColour(PixelAt(&target, 4, 4)));
        corners.push_back(PixelAt(&target, 7, 7));
    }
    void NotifyEnd(ZerovaGL::ZGLMediaPlayerInterface*) override {
        std::lock_guard<std::mutex> hold(mutex);
        ++ends;
    }
    // Returns a copy made under the lock, so a test can walk through it while notifications are
    // still adding frames.
    std::vector<int> Frames() {
        std::lock_guard<std::mutex> hold(mutex);
        return frames;
    }
    int Ends() {
        std::lock_guard<std::mutex> hold(mutex);
        return ends;
    }

    ZerovaGL::ZGLPaintContext context;
    ZerovaGL::ZGLSmartImage target;
    std::mutex mutex;
    std::vector<int> frames;
    std::vector<u32> corners;
    int ends = 0;
};

// The renderer's own account of a run, for the messages of the checks
// after it: a frame it dropped as late never reaches the recorder.
std::string RendererCounts(ZGLDSRenderMediaPlayer& player) {
    auto* renderer = static_cast<IBaseFilter*>(player.GetRenderer());
    if (renderer == nullptr)
        return "no renderer";
    const RendererAccount account = AccountOf(renderer);
    return "the renderer drew " + std::to_string(account.drawn) + " frames and dropped " +
           std::to_string(account.dropped);
}

// Frames have to rise strictly but may leave gaps: 0, 1, 3, 7 passes, while a repeat or a step
// back fails. A colour that matched no frame shows up as -1 and fails the first check. An empty
// list stops here, before back() is called on it.
void ExpectInOrderToTheEnd(const std::vector<int>& frames, int last = kFrames - 1) {
    ASSERT_FALSE(frames.empty());
    for (std::size_t i = 0; i < frames.size(); ++i) {
        EXPECT_GE(frames[i], 0) << i;
        if (i > 0) {
            EXPECT_GT(frames[i], frames[i - 1]) << i;
        }
    }
    EXPECT_EQ(last, frames.back());
}

// Every frame of the movie reached the renderer, which drew it (the
// recorder saw the frames drawn, in order) or dropped it as late: its
// quality control under load may drop any frame, the last too. Without a
// drop the last frame drawn is the movie's last.
void ExpectEveryFrameDrawnOrDropped(ZGLDSRenderMediaPlayer& player,
                                    const std::vector<int>& frames) {
    const RendererAccount account = AccountOf(static_cast<IBaseFilter*>(player.GetRenderer()));
    // Ties the two records together: each frame the renderer says it drew must have been notified,
    // and drawn successfully, exactly once.
    EXPECT_EQ(static_cast<int>(frames.size()), account.drawn);
    EXPECT_EQ(kFrames, account.drawn + account.dropped);
    ASSERT_GE(account.dropped, 0);
    // The frames after the last one drawn were all dropped.
    const int last = frames.empty() ? -1 : frames.back();
    // If two frames were dropped, the last one drawn may be as early as frame 5, when both losses
    // came at the end; losses in the middle make it later. With no drop the bound is frame 7
    // itself. A run without any drawn frame meets it with 8 drops but then fails in the order
    // check.
    EXPECT_GE(last, kFrames - 1 - account.dropped);
    ExpectInOrderToTheEnd(frames, last);
}

TEST(RenderMediaPlayer, PlaysAStreamThroughTheEngineSourceFilter) {
    ASSERT_TRUE(SUCCEEDED(kComReady));
    const SinkReference quality(new QualitySink);
    ZGLDSRenderMediaPlayer player;
    FrameRecorder recorder;
    player.SetNotificationListener(&recorder);
    ASSERT_EQ(0, player.Create(new nbx_test::MemoryFile(TestMovie()), true, 0));
    // The renderer has to exist before a sink can be set on it, so this follows Create, and it
    // precedes Play so that no message goes upstream first.
    ASSERT_NO_FATAL_FAILURE(quality->Attach(player));
    u32 size[2] = {};
    ASSERT_EQ(0, player.GetVideoSize(size));
    EXPECT_EQ(4u, size[0]);
    EXPECT_EQ(4u, size[1]);
    // Eight frames at 25 a second last 40 ms each, 320 ms together; the tolerance of 1 ms allows
    // for rounding.
    EXPECT_NEAR(320.0, static_cast<double>(player.GetTotalLength()), 1.0);
    ASSERT_EQ(0, player.Play(0));
    ASSERT_TRUE(nbx_test::Eventually([&] { return !player.IsPlaying(); }));
    SCOPED_TRACE(RendererCounts(player));
    EXPECT_EQ(1, recorder.Ends());
    // Safe to compare just after playing has ended, since both the recorder's list and the
    // renderer's counts have stopped growing by then.
    ExpectEveryFrameDrawnOrDropped(player, recorder.Frames());
    quality->ExpectMessagesFor(recorder.Frames().size());
    // DrawVideo into a rectangle twice the size filled all 8 x 8 pixels.
    for (u32 corner : recorder.corners)
        EXPECT_GE(FrameOfColour(corner), 0);
    EXPECT_EQ(0, player.Stop());
    EXPECT_EQ(0, player.Close());
}

// The movie in a file of the scratch folder; its path.
std::u16string WriteTestMovie(nbx_test::ScratchFolder& folder) {
    const std::u16string path = folder / u"movie.avi";
    // The stream is closed by its destructor on return, so the file is complete by the time the
    // caller opens it.
    std::ofstream out(folder.PathOf(u"movie.avi"), std::ios::binary);
    const std::vector<u8> bytes = TestMovie();
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    return path;
}

TEST(RenderMediaPlayer, PlaysAFileByPath) {
    ASSERT_TRUE(SUCCEEDED(kComReady));
    // Declared before the player, so the folder is destroyed after it, once the player has let go
    // of the file.
    nbx_test::ScratchFolder folder(u"render");
    const std::u16string path = WriteTestMovie(folder);
    const SinkReference quality(new QualitySink);
    ZGLDSRenderMediaPlayer player;
    FrameRecorder recorder;
    player.SetNotificationListener(&recorder);
    ASSERT_EQ(0, player.Open(path.c_str(), 0, nullptr));
    ASSERT_NO_FATAL_FAILURE(quality->Attach(player));
    EXPECT_NEAR(320.0, static_cast<double>(player.GetTotalLength()), 1.0);
    ASSERT_EQ(0, player.Play(0));
    ASSERT_TRUE(nbx_test::Eventually([&] { return !player.IsPlaying(); }));
    SCOPED_TRACE(RendererCounts(player));
    EXPECT_EQ(1, recorder.Ends());
    ExpectEveryFrameDrawnOrDropped(player, recorder.Frames());
    quality->ExpectMessagesFor(recorder.Frames().size());
    EXPECT_EQ(0, player.Stop());
    EXPECT_EQ(0, player.Close());
}

// Replaces what feeds the player's renderer: the renderer's input leaves
// the system's splitter, every other filter leaves the graph, and
// `source` connects straight to the renderer. (Called through
// ASSERT_NO_FATAL_FAILURE.)
void FeedRendererFrom(ZGLDSRenderMediaPlayer& player, nbx_test::PushSource* source) {
    IGraphBuilder* graph = player.GetGraph();
    ASSERT_NE(nullptr, graph);
    auto* renderer = static_cast<IBaseFilter*>(player.GetRenderer());
    IPin* input = nullptr;
    ASSERT_EQ(S_OK, renderer->FindPin(L"In", &input));
    IPin* upstream = nullptr;
    // A graph's Disconnect breaks one side of a connection, so it is called for each of the two
    // pins. ConnectedTo hands out a reference, which is released afterwards; an input that was not
    // connected skips the whole block.
    if (input->ConnectedTo(&upstream) == S_OK) {
        EXPECT_EQ(S_OK, graph->Disconnect(upstream));
        EXPECT_EQ(S_OK, graph->Disconnect(input));
        upstream->Release();
    }
    IEnumFilters* filters = nullptr;
    ASSERT_EQ(S_OK, graph->EnumFilters(&filters));
    // Filters are collected first and removed later, because changing the graph puts a running
    // enumerator out of step. Next gives a reference with each filter: the renderer's is returned
    // at once, the others' after their removal.
    std::vector<IBaseFilter*> others;
    IBaseFilter* filter = nullptr;
    while (filters->Next(1, &filter, nullptr) == S_OK) {
        if (filter == renderer)
            filter->Release();
        else
            others.push_back(filter);
    }
    filters->Release();
    for (IBaseFilter* other : others) {
        EXPECT_EQ(S_OK, graph->RemoveFilter(other));
        other->Release();
    }
    ASSERT_EQ(S_OK, graph->AddFilter(source, L"Source"));
    // Connects the two pins directly, so the graph puts no converter or splitter between them. The
    // null type leaves the pins to agree on a format.
    EXPECT_EQ(S_OK, graph->ConnectDirect(source->OutPin(), input, nullptr));
    input->Release();
}

// The loop restarts at its start, and the loop end sets where the movie
// stops. The frames come from a source of the test's: after a seek the
// system's splitter (wine's) loses the new segment's samples that arrive
// before its own flush has ended, all of them at times, and sends the end
// at once; the loop then sits paused or ends again (docs/ci.md).
TEST(RenderMediaPlayer, LoopsFromTheLoopStartToTheLoopEnd) {
    ASSERT_TRUE(SUCCEEDED(kComReady));
    nbx_test::ScratchFolder folder(u"render");
    const std::u16string path = WriteTestMovie(folder);
    // Loop times are in milliseconds, and seek and stop in units of 100 ns. An end of -1 stands
    // for the whole movie, 320 ms or 3,200,000. From 120 to 200 ms covers frames 3 and 4 at 40 ms
    // each, since frame 5 would begin at 200; so a pass ends with 4 and the next starts at 3.
    const struct {
        i64 start, end;
        REFERENCE_TIME seek, stop;
        int lastOfAPass, firstAfterTheLoop;
    } table[] = {{0, -1, 0, 3200000, kFrames - 1, 0}, {120, 200, 1200000, 2000000, 4, 3}};
    std::vector<u32> colours;
    for (int f = 0; f < kFrames; ++f)
        colours.push_back(FrameColour(f));
    for (const auto& row : table) {
        SCOPED_TRACE(row.start);
        const std::unique_ptr<nbx_test::PushSource, ReleaseReference> source(
            new nbx_test::PushSource(colours));
        const SinkReference quality(new QualitySink);
        ZGLDSRenderMediaPlayer player;
        FrameRecorder recorder;
        player.SetNotificationListener(&recorder);
        ASSERT_EQ(0, player.Open(path.c_str(), 0, nullptr));
        // The file is opened to have the player build its graph, and the feed is swapped before
        // SetLoop, so that the stop position reaches the source the test then reads it from.
        ASSERT_NO_FATAL_FAILURE(FeedRendererFrom(player, source.get()));
        ASSERT_NO_FATAL_FAILURE(quality->Attach(player));
        ASSERT_EQ(0, player.SetLoop(true, row.start, row.end));
        IMediaSeeking* seeking = nullptr;
        ASSERT_EQ(S_OK, source->OutPin()->QueryInterface(IID_IMediaSeeking,
                                                         reinterpret_cast<void**>(&seeking)));
        LONGLONG stop = 0;
        EXPECT_EQ(S_OK, seeking->GetStopPosition(&stop));
        seeking->Release();
        EXPECT_EQ(row.stop, stop);
        ASSERT_EQ(0, player.Play(0));
        // The first end sends the loop back, and by the second a whole pass has followed, so
        // frames from both sides of the wrap should have been recorded.
        ASSERT_TRUE(nbx_test::Eventually([&] { return recorder.Ends() >= 2; }));
        EXPECT_TRUE(player.IsPlaying());
        EXPECT_EQ(0, player.Stop());
        EXPECT_FALSE(player.IsPlaying());
        EXPECT_GE(source->Seeks(), 1);
        EXPECT_EQ(row.seek, source->LastSeek());
        // The first pass ends at the loop end, and the next starts at the
        // loop start.
        const std::vector<int> frames = recorder.Frames();
        std::string drawn;
        for (int frame : frames)
            drawn += std::to_string(frame) + " ";
        // Finds the first place where the frame number falls, which is where the loop went back.
        // For 0 1 2 3 4 3 4 it points at the 4, and the element after it is the 3 that begins the
        // next pass.
        const auto wrap =
            std::adjacent_find(frames.begin(), frames.end(), [](int a, int b) { return b < a; });
        ASSERT_NE(frames.end(), wrap) << "frames drawn: " << drawn;
        EXPECT_EQ(row.lastOfAPass, *wrap) << drawn;
        EXPECT_EQ(row.firstAfterTheLoop, *(wrap + 1)) << drawn;
        // The range stops just past the wrap, so the order check sees the first pass alone; the
        // step back to the loop start would fail it.
        ExpectInOrderToTheEnd({frames.begin(), wrap + 1}, row.lastOfAPass);
        quality->ExpectMessagesFor(frames.size());
        EXPECT_EQ(0, player.Close());
    }
}

}  // namespace
