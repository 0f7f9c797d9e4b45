#include "media/sound_device.h"

#include <atomic>
#include <mutex>

namespace ZerovaGL::sound_output {

namespace {

std::mutex deviceMutex;
// The system's device, once opened. Released when the process ends: a
// device left running then may crash the sound system's threads. Buffers
// still alive keep what they need of it.
std::unique_ptr<SoundDevice> systemDevice;
std::atomic<SoundDevice*> currentDevice{nullptr};

}  // namespace

SoundDevice* CurrentSoundDevice() {
    return currentDevice.load();
}

NBXError OpenSoundDevice(const ZGLSoundFormat& format) {
    std::lock_guard<std::mutex> lock(deviceMutex);
    SoundDevice* device = currentDevice.load();
    if (device == nullptr) {
        if (systemDevice == nullptr)
            systemDevice = CreateSystemSoundDevice();
        if (systemDevice == nullptr)
            return NBX_FAILURE;
        device = systemDevice.get();
        currentDevice.store(device);
    }
    device->SetPrimaryFormat(format);
    return NBX_SUCCESS;
}

SoundDevice* ReplaceSoundDevice(SoundDevice* device) {
    std::lock_guard<std::mutex> lock(deviceMutex);
    return currentDevice.exchange(device);
}

}  // namespace ZerovaGL::sound_output
