// S3DModelPose: construction, clearing, and the file entry points that open
// a path.
#include "model3d/pose/model_pose.h"

#include "runtime/file/stream.h"

// Empties a pose and lets callers load or save it by path. LoadFile and SaveFile open the file,
// hand it to ReadFile or WriteFile, delete it whatever the outcome and pass the result on.
NBX_IMPLEMENT_CLASS(ZerovaGL::S3DModelPose, NBXObject);

namespace ZerovaGL {

S3DModelPose::S3DModelPose() = default;

S3DModelPose::~S3DModelPose() = default;

void S3DModelPose::Clear() {
    meta = {};
    joints.RemoveAll();
    morphings.RemoveAll();
    meshSelectors.RemoveAll();
    // The bindings are matched to the tables by index, so they must go when the tables are
    // emptied.
    boundModel = nullptr;
    boundStamp = 0;
    jointBindings.RemoveAll();
    morphBindings.clear();
    selectorBindings.clear();
}

int S3DModelPose::LoadFile(const char16_t* path) {
    SSystem::SFileInterface* file =
        SSystem::SFileOpener::GlobalOpenFile(path, SSystem::kOpenRead | SSystem::kOpenShareRead);
    if (!file)
        return 1;
    const int result = ReadFile(file);
    delete file;
    return result;
}

int S3DModelPose::SaveFile(const char16_t* path) {
    SSystem::SFileInterface* file = SSystem::SFileOpener::GlobalOpenFile(
        path, SSystem::kOpenCreate | SSystem::kOpenWrite | SSystem::kOpenCreateParents);
    if (!file)
        return 1;
    const int result = WriteFile(file);
    delete file;
    return result;
}

}  // namespace ZerovaGL
