// Reading and writing a model buffer by MIME type.
#include "model3d/model/model_buffer.h"
#include "model3d/model/std_model_loader.h"
#include "model3d/model/std_model_saver.h"
#include "model3d/model/xml_model_loader.h"
#include "model3d/model/xml_model_saver.h"
#include "runtime/file/stream.h"

namespace ZerovaGL {

namespace {

bool IsXMLModelType(const char16_t* mime) {
    // A null type answers false before the comparison, which sends a call without a type to the
    // standard format.
    return mime && SSystem::SString::CompareStringsNoCase(mime, u"application/x-xmlmdf") == 0;
}

// Has no null test of its own, so WriteModel checks imageMime before it comes here.
bool IsType(const char16_t* mime, const char16_t* wanted) {
    return SSystem::SString::CompareStringsNoCase(mime, wanted) == 0;
}

}  // namespace

int S3DModelBuffer::ReadModel(SSystem::SFileInterface* file, const char16_t* mime) {
    // The clear has to come first: the file's morph and weight records name meshes by number,
    // counted from an empty model.
    NBX_IGNORE_STATUS(ClearBuffer(), "an empty storage clears always");
    rootBone.DetachVertices(this);
    SetBufferUnitSize(16384);
    int result;
    if (IsXMLModelType(mime)) {
        S3DStdXMLModelLoader loader;
        result = loader.Load(this, file);
    } else {
        S3DStdModelLoader loader;
        result = loader.Load(this, file);
    }
    // Must follow the loader, which sets the bones' positions and links them under the root.
    rootBone.BindRestPose();
    // Renewed after a failed load too, because the earlier bones, meshes and groups are gone by
    // then.
    changeStamp = NextChangeStamp();
    return result;
}

int S3DModelBuffer::LoadModel(const char16_t* path, const char16_t* mime) {
    SSystem::SFileInterface* file =
        SSystem::SFileOpener::GlobalOpenFile(path, SSystem::kOpenRead | SSystem::kOpenShareRead);
    if (!file)
        return 1;
    const int result = ReadModel(file, mime);
    // ReadModel leaves the file to its caller, so it is deleted here whatever the result.
    delete file;
    return result;
}

int S3DModelBuffer::WriteModel(SSystem::SFileInterface* file, const char16_t* mime,
                               const char16_t* imageMime) {
    if (IsXMLModelType(mime)) {
        S3DStdXMLModelSaver saver;
        if (imageMime) {
            // For example, "image/jpeg" gives ".jpg", while "image/bmp" keeps ".tvq" although the
            // encoder is still asked for by the given type.
            const char16_t* extension = u".tvq";
            if (IsType(imageMime, u"image/png"))
                extension = u".png";
            else if (IsType(imageMime, u"image/jpg") || IsType(imageMime, u"image/jpeg"))
                extension = u".jpg";
            static_cast<void>(saver.SetTextureFormat(imageMime, extension, nullptr));
        }
        return saver.Save(file, this);
    }
    S3DStdModelSaver saver;
    // Passes no extension, as the standard file holds its images in its own chunks.
    if (imageMime)
        static_cast<void>(saver.SetTextureFormat(imageMime, nullptr, nullptr));
    return saver.Save(file, this);
}

int S3DModelBuffer::SaveModel(const char16_t* path, const char16_t* mime,
                              const char16_t* imageMime) {
    SSystem::SFileInterface* file = SSystem::SFileOpener::GlobalOpenFile(
        path, SSystem::kOpenCreate | SSystem::kOpenWrite | SSystem::kOpenCreateParents);
    if (!file)
        return 1;
    const int result = WriteModel(file, mime, imageMime);
    delete file;
    return result;
}

}  // namespace ZerovaGL
