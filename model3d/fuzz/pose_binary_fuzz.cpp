// Reads arbitrary bytes as a pose binary file and as the pose library's
// record. Whatever was read is written and read again, and must come back
// with the same meta record and the same numbers of joints, keys,
// morphings and selectors. (Not the same bytes: joints of one name come
// back in the other order, and a key naming no frame target keeps a raw
// index that the new table may give a meaning.)
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "model3d/pose/model_pose.h"
#include "model3d/pose/pose_library.h"
#include "runtime/file/chunk_file.h"
#include "runtime/memory/byte_buffer.h"
#include "runtime/memory/smart_buffer.h"
#include "runtime/tests/support/fuzz_input.h"
#include "testing/fuzz_check.h"

namespace {

using ZerovaGL::S3DModelPose;

struct Shape {
    S3DModelPose::MetaInfo meta;
    u64 joints = 0, jointKeys = 0, morphings = 0, morphKeys = 0, selectors = 0;

    explicit Shape(const S3DModelPose& pose) : meta(pose.GetMetaInfo()) {
        joints = pose.GetJoints().GetLength();
        for (u32 i = 0; i < joints; ++i) {
            const S3DModelPose::Joint* joint = pose.GetJoints().GetValueAt(i);
            jointKeys += joint->rotationKeys.GetLength() + joint->offsetKeys.GetLength() +
                         joint->scaleKeys.GetLength();
        }
        morphings = pose.GetMorphings().GetLength();
        for (u32 i = 0; i < morphings; ++i)
            morphKeys += pose.GetMorphings().GetValueAt(i)->keys.GetLength();
        selectors = pose.GetMeshSelectors().GetLength();
    }
    bool operator==(const Shape& o) const {
        return meta.reserved == o.meta.reserved && meta.duration == o.meta.duration &&
               meta.frameRatio == o.meta.frameRatio && joints == o.joints &&
               jointKeys == o.jointKeys && morphings == o.morphings && morphKeys == o.morphKeys &&
               selectors == o.selectors;
    }
};

void CheckPoseFile(const std::uint8_t* data, std::size_t size) {
    SSystem::SByteBuffer* buffer = nbx_test::NewFuzzInputFile(data, size);
    if (!buffer)
        return;
    S3DModelPose pose;
    static_cast<void>(pose.ReadFile(buffer));
    delete buffer;
    SSystem::SSmartBuffer written;
    nbx_test::Check(pose.WriteFile(&written) == 0);
    NBX_IGNORE_STATUS(written.Seek(0, SSystem::kSeekBegin), "a memory file rewinds to 0 always");
    S3DModelPose again;
    nbx_test::Check(again.ReadFile(&written) == 0 && Shape(pose) == Shape(again));
}

// The same bytes as the content of a library record.
void CheckLibrary(const std::uint8_t* data, std::size_t size) {
    SSystem::SSmartBuffer file;
    unsigned char header[SSystem::SChunkFile::kHeaderSize];
    SSystem::SChunkFile::MakeFileHeader(header, 1, "library");
    NBX_IGNORE_STATUS(file.Write(header, sizeof header), "a memory file takes every byte");
    unsigned char chunk[16] = {'p', 'o', 's', 'e', 's', ' ', ' ', ' '};
    for (int i = 0; i < 8; ++i)
        chunk[8 + i] = static_cast<unsigned char>(u64{size} >> (8 * i));
    NBX_IGNORE_STATUS(file.Write(chunk, sizeof chunk), "a memory file takes every byte");
    NBX_IGNORE_STATUS(file.Write(data, static_cast<u32>(size)), "a memory file takes every byte");
    NBX_IGNORE_STATUS(file.Seek(0, SSystem::kSeekBegin), "a memory file rewinds to 0 always");
    SSystem::SChunkFile chunks;
    nbx_test::Check(chunks.Open(&file, false, 0, nullptr) == 0 &&
                    chunks.DescendChunk("poses") == 0);
    ZerovaGL::S3DModelPoseLibrary library;
    static_cast<void>(library.ReadBinary(&chunks));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > (1u << 20))
        return 0;
    CheckPoseFile(data, size);
    CheckLibrary(data, size);
    return 0;
}
