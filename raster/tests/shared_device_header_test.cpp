/*
 * Pins the memory layout and entry tables that users of the device header rely on: span rows begin
 * 8 bytes into a list and follow at a 48-byte stride, and an image device embedded in a polygon
 * device leads back to its owner. Devices come from the create functions, must not be null, and go
 * back through the Destroy entry of their own table, which returns 0.
 */
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "raster/e3d_device.h"

namespace {

// The two names of each shared record are one type.
static_assert(std::is_same_v<E3DSurfaceAttribute, E3DSurfaceMaterial>);

TEST(SharedDeviceHeader, SpanRowsFollowTheHeaderWordsFortyEightBytesApart) {
    // Eight header bytes plus three rows, so Rows()[2] at 8 + 2 * 48 = 104 still lies inside the
    // block.
    alignas(16) u8 block[8 + 3 * 48] = {};
    auto* list = reinterpret_cast<E3DSpanList*>(block);
    EXPECT_EQ(reinterpret_cast<u8*>(&list->Rows()[0]), block + 8);
    EXPECT_EQ(reinterpret_cast<u8*>(&list->Rows()[2]), block + 8 + 96);
    EXPECT_EQ(offsetof(E3DSpan, leftColours), 16u);
    EXPECT_EQ(offsetof(E3DSpan, rightColours), 24u);
    EXPECT_EQ(offsetof(E3DSpan, leftNormal), 32u);
    EXPECT_EQ(offsetof(E3DSpan, rightNormal), 40u);
}

TEST(SharedDeviceHeader, EmbeddedImageDeviceLeadsBackToItsPolygonDevice) {
    E3DPolygonDevice* device = e3dCreatePolygonDevice();
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(device) % 16, 0u);
    E3DImageDevice* part = device->entries.GetImageDevice(device);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(part) % 16, 0u);
    EXPECT_EQ(e3dDeviceOfImageDevice(part), device);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(device->modelTransform) % 16, 0u);
    EXPECT_EQ(device->entries.Destroy(device), 0);
}

TEST(SharedDeviceHeader, ForwardersReachTheSameRoutines) {
    E3DImageDevice* transfer = e3dCreateImageTransfer();
    ASSERT_NE(transfer, nullptr);
    EXPECT_EQ(transfer->entries.Destroy, &e3dDestroyImageTransfer);
    EXPECT_EQ(transfer->entries.AttachTarget, &e3dAttachTransferTarget);
    // No target has been attached yet, and the draw entry answers that with -1.
    EXPECT_EQ(transfer->entries.ExecuteDrawImage(transfer), -1);
    EXPECT_EQ(transfer->entries.Destroy(transfer), 0);

    E3DPolygonDevice* device = e3dCreatePolygonDevice();
    ASSERT_NE(device, nullptr);
    device->rayFlags = 0x31;
    e3dSetDeviceOptions(device, 0x74);
    EXPECT_EQ(device->renderFlags, 0x74u);
    EXPECT_EQ(device->forcedMaterialBits, 0x74u);
    EXPECT_EQ(device->entries.Destroy(device), 0);
}

}  // namespace
