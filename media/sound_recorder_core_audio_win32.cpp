// The Core Audio recorder: the capture endpoint in exclusive mode, asked
// for integer PCM in its own mix format; a capture thread queues what the
// device delivers, and Read converts it to the requested format.
#include <windows.h>

#include <audioclient.h>
#include <mmdeviceapi.h>
#include <mmreg.h>
#include <objbase.h>
#include <propidl.h>

#include <cstring>
#include <new>

#include "media/system_sound_recorders.h"

NBX_IMPLEMENT_CLASS(ZerovaGL::ZGLWinCoreAudioRecorder, ZerovaGL::ZGLSoundRecorderInterface);

namespace ZerovaGL {

namespace {

// CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER | CLSCTX_LOCAL_SERVER |
// CLSCTX_REMOTE_SERVER.
constexpr DWORD kClassContext = 23;
constexpr WORD kExtensibleTag = 0xFFFE;
constexpr WORD kFloatTag = 3;
// The device's friendly name.
constexpr PROPERTYKEY kFriendlyName = {
    {0xA45C254E, 0xDF1C, 0x4EFD, {0x80, 0x20, 0x67, 0xD1, 0x46, 0xA8, 0x50, 0xE0}}, 14};
// KSDATAFORMAT_SUBTYPE_PCM.
constexpr GUID kSubtypePcm = {
    0x00000001, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};

// Takes the pointer by reference and leaves it null, so a second Close finds nothing to release.
template <class T>
void ReleaseInterface(T*& object) {
    if (object != nullptr)
        object->Release();
    object = nullptr;
}

IMMDeviceEnumerator* NewEnumerator() {
    IMMDeviceEnumerator* enumerator = nullptr;
    HRESULT result =
        CoCreateInstance(__uuidof(MMDeviceEnumerator), nullptr, kClassContext,
                         __uuidof(IMMDeviceEnumerator), reinterpret_cast<void**>(&enumerator));
    // COM has to be running on the calling thread. Where it is not, it is started as multithreaded
    // and the creation is tried once more; other failures go straight to the null return.
    if (result == CO_E_NOTINITIALIZED && SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)))
        result =
            CoCreateInstance(__uuidof(MMDeviceEnumerator), nullptr, kClassContext,
                             __uuidof(IMMDeviceEnumerator), reinterpret_cast<void**>(&enumerator));
    return SUCCEEDED(result) ? enumerator : nullptr;
}

// The active capture endpoints, or null.
IMMDeviceCollection* CaptureEndpoints() {
    IMMDeviceEnumerator* enumerator = NewEnumerator();
    if (enumerator == nullptr)
        return nullptr;
    IMMDeviceCollection* collection = nullptr;
    if (FAILED(enumerator->EnumAudioEndpoints(eCapture, DEVICE_STATE_ACTIVE, &collection)))
        collection = nullptr;
    enumerator->Release();
    return collection;
}

}  // namespace

ZGLWinCoreAudioRecorder::~ZGLWinCoreAudioRecorder() {
    Close();
}

bool ZGLWinCoreAudioRecorder::HasCaptureEndpoint() {
    IMMDeviceCollection* collection = CaptureEndpoints();
    if (collection == nullptr)
        return false;
    UINT count = 0;
    const bool any = SUCCEEDED(collection->GetCount(&count)) && count > 0;
    collection->Release();
    return any;
}

u32 ZGLWinCoreAudioRecorder::EnumerateDevices(char16_t* names, u32 capacity) {
    IMMDeviceCollection* collection = CaptureEndpoints();
    if (collection == nullptr)
        return 0;
    UINT count = 0;
    if (FAILED(collection->GetCount(&count)))
        count = 0;
    u32 used = 0;
    u32 written = 0;
    for (UINT i = 0; i < count; ++i) {
        IMMDevice* device = nullptr;
        IPropertyStore* store = nullptr;
        if (FAILED(collection->Item(i, &device)))
            continue;
        // Stays true for a device whose name cannot be read, so such a device is passed over and
        // the loop ends early only when the name buffer is full.
        bool fits = true;
        if (SUCCEEDED(device->OpenPropertyStore(STGM_READ, &store))) {
            PROPVARIANT value;
            PropVariantInit(&value);
            if (SUCCEEDED(store->GetValue(kFriendlyName, &value)) && value.vt == VT_LPWSTR &&
                value.pwszVal != nullptr) {
                fits = sound_capture::AppendDeviceName(
                    names, capacity, &used, reinterpret_cast<const char16_t*>(value.pwszVal));
                written += fits ? 1 : 0;
            }
            PropVariantClear(&value);
            store->Release();
        }
        device->Release();
        if (!fits)
            break;
    }
    collection->Release();
    return written;
}

// Closes first, so a recorder can be reopened without an explicit Close. Once the endpoint is
// held, each failure goes through Close, which drops whatever was acquired so far; `requested` and
// `opened` are set here only after the whole chain has succeeded.
NBXError ZGLWinCoreAudioRecorder::Open(u32 deviceIndex, const ZGLSoundFormat* format) {
    Close();
    if (format == nullptr)
        return NBX_FAILURE;
    IMMDeviceCollection* collection = CaptureEndpoints();
    if (collection == nullptr)
        return NBX_FAILURE;
    UINT count = 0;
    if (FAILED(collection->GetCount(&count)) || deviceIndex >= count ||
        FAILED(collection->Item(deviceIndex, &endpoint))) {
        collection->Release();
        endpoint = nullptr;
        return NBX_FAILURE;
    }
    collection->Release();
    if (FAILED(endpoint->Activate(__uuidof(IAudioClient), kClassContext, nullptr,
                                  reinterpret_cast<void**>(&client)))) {
        client = nullptr;
        Close();
        return NBX_FAILURE;
    }
    WAVEFORMATEX* mix = nullptr;
    if (FAILED(client->GetMixFormat(&mix)) || mix == nullptr) {
        Close();
        return NBX_FAILURE;
    }
    // The request: integer PCM with 24 valid bits in the mix format's
    // container, built in a record of our own (a plain mix format has no
    // room for the extensible part).
    WAVEFORMATEXTENSIBLE request{};
    // 22 is the size of the part that WAVEFORMATEXTENSIBLE adds to WAVEFORMATEX. With a smaller
    // cbSize those bytes do not exist behind `mix`, and copying the full record would read past
    // its end.
    const bool extensible = mix->wFormatTag == kExtensibleTag && mix->cbSize >= 22;
    if (extensible)
        std::memcpy(&request, mix, sizeof(request));
    else
        request.Format = *mix;
    request.Format.cbSize = 22;
    request.SubFormat = kSubtypePcm;
    request.Samples.wValidBitsPerSample = 24;
    if (!extensible)
        request.Format.wFormatTag = mix->wFormatTag;
    // An extensible mix format is noted as integer even if its own samples are float, because the
    // request replaced its subformat with PCM.
    deviceFormat.kind = mix->wFormatTag == kFloatTag ? sound_capture::SampleKind::Float
                                                     : sound_capture::SampleKind::Integer;
    deviceFormat.frequency = mix->nSamplesPerSec;
    deviceFormat.channels = mix->nChannels;
    // The container size, not the valid bits: a 24-bit sample in a 32-bit container takes 4 bytes
    // in the queue, and Run derives its frame size from this.
    deviceFormat.bitsPerSample = mix->wBitsPerSample;
    CoTaskMemFree(mix);
    auto* requestFormat = reinterpret_cast<WAVEFORMATEX*>(&request);
    REFERENCE_TIME defaultPeriod = 0;
    REFERENCE_TIME minimumPeriod = 0;
    // The order counts: the device period feeds Initialize, and GetService needs an initialized
    // client. The first failure skips the rest. The format test compares with S_OK because
    // SUCCEEDED would also accept S_FALSE, which does not confirm the format as asked.
    if (client->IsFormatSupported(AUDCLNT_SHAREMODE_EXCLUSIVE, requestFormat, nullptr) != S_OK ||
        FAILED(client->GetDevicePeriod(&defaultPeriod, &minimumPeriod)) ||
        FAILED(client->Initialize(AUDCLNT_SHAREMODE_EXCLUSIVE, 0, minimumPeriod, minimumPeriod,
                                  requestFormat, nullptr)) ||
        FAILED(client->GetService(__uuidof(IAudioCaptureClient),
                                  reinterpret_cast<void**>(&capture)))) {
        capture = nullptr;
        Close();
        return NBX_FAILURE;
    }
    requested = *format;
    opened = true;
    return NBX_SUCCESS;
}

// Stop joins the capture thread before the interfaces go, because Run uses `capture` without a
// lock. The section is taken only afterwards: Run locks it to queue a packet, so holding it during
// the wait could block both threads for good. Clearing the device format makes Read answer 0.
NBXError ZGLWinCoreAudioRecorder::Close() {
    Stop();
    ReleaseInterface(capture);
    ReleaseInterface(client);
    ReleaseInterface(endpoint);
    opened = false;
    SSystem::SCriticalSectionLock lock(section);
    sound_capture::DiscardQueued(queue);
    deviceFormat = {};
    return NBX_SUCCESS;
}

// The size is ignored, since Open already fixed the device buffer when it initialized the client.
NBXError ZGLWinCoreAudioRecorder::PrepareStream(u32) {
    return opened ? NBX_SUCCESS : NBX_FAILURE;
}

NBXError ZGLWinCoreAudioRecorder::Start() {
    if (!opened || client == nullptr)
        return NBX_FAILURE;
    if (recording)
        return NBX_SUCCESS;
    if (FAILED(client->Start()))
        return NBX_FAILURE;
    // Cleared before the thread starts; a flag left over from the last Stop would end Run at once.
    stopRequested = false;
    thread.Close();
    if (thread.Start(this) != NBX_SUCCESS) {
        client->Stop();
        return NBX_FAILURE;
    }
    recording = true;
    return NBX_SUCCESS;
}

// Polls the device: the inner loop takes packets until none is left, then the thread sleeps
// briefly. A failed query counts as no packet and is retried after the sleep. With 2 channels in
// 32-bit containers a frame is 8 bytes, so a packet of 480 frames queues 3840 bytes.
NBXError ZGLWinCoreAudioRecorder::Run() {
    const u32 frameBytes = deviceFormat.channels * (deviceFormat.bitsPerSample / 8);
    while (!stopRequested) {
        UINT32 packet = 0;
        if (FAILED(capture->GetNextPacketSize(&packet)))
            packet = 0;
        while (packet != 0 && !stopRequested) {
            BYTE* data = nullptr;
            UINT32 frames = 0;
            DWORD flags = 0;
            if (FAILED(capture->GetBuffer(&data, &frames, &flags, nullptr, nullptr)))
                break;
            {
                SSystem::SCriticalSectionLock lock(section);
                (void)queue.Write(data, frames * frameBytes);
            }
            // Gives the packet's memory back to the device, so the copy into the queue has to come
            // first.
            capture->ReleaseBuffer(frames);
            if (FAILED(capture->GetNextPacketSize(&packet)))
                packet = 0;
        }
        Sleep(1);
    }
    return NBX_SUCCESS;
}

// Joins the thread before stopping the client. The queue is left as it is, so Read can still fetch
// what was captured until Close or another Open discards it.
NBXError ZGLWinCoreAudioRecorder::Stop() {
    if (!recording)
        return NBX_SUCCESS;
    stopRequested = true;
    (void)thread.Wait(SSystem::kInfiniteWait);
    thread.Close();
    if (client != nullptr)
        client->Stop();
    recording = false;
    return NBX_SUCCESS;
}

u32 ZGLWinCoreAudioRecorder::Read(void* destination, u32 bytes) {
    // A frequency of 0 marks a recorder without a device format, as Close leaves it; there is
    // nothing to convert from.
    if (destination == nullptr || deviceFormat.frequency == 0)
        return 0;
    SSystem::SCriticalSectionLock lock(section);
    return sound_capture::ReadConverted(queue, deviceFormat, requested, destination, bytes,
                                        buffers);
}

// Fills the queue under the same lock as Run, but from the caller's bytes, which Read will take to
// be in the device format.
void ZGLWinCoreAudioRecorder::QueueDeviceBytes(const void* bytes, u32 count) {
    SSystem::SCriticalSectionLock lock(section);
    (void)queue.Write(bytes, count);
}

// Gives Read its two formats without opening a device. No lock is taken, so it must not overlap
// with Read or a running capture thread.
void ZGLWinCoreAudioRecorder::SetFormats(const sound_capture::DeviceFormat& device,
                                         const ZGLSoundFormat& format) {
    deviceFormat = device;
    requested = format;
}

NBXError ZGLWinCoreAudioRecorder::GetVolume(float*, u32) {
    return NBX_FAILURE;
}

NBXError ZGLWinCoreAudioRecorder::SetVolume(const float*, u32) {
    return NBX_FAILURE;
}

}  // namespace ZerovaGL
