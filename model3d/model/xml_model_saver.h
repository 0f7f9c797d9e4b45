// The writer of the XML model file: every section under "model" (each
// present, empty when there is nothing to write), the committed vertex
// arrays as number lists, and each texture as an image file of its own
// beside the model file.
//
// Texture names become file names: ASCII capitals turn small, separators,
// ':' and control characters turn into '_', and a numbered name is taken
// when one exists already; a name of "." or "..", or one whose every
// numbered form exists, fails the save rather than writing outside the
// model's folder or over another file.
#pragma once

#include "model3d/model/std_model_saver.h"
#include "runtime/string/string.h"

namespace SSystem {
class SXMLDocument;
}

namespace ZerovaGL {

class S3DStdXMLModelSaver : public S3DModelSaverInterface {
    NBX_DECLARE_CLASS()

public:
    bool IsSupportedType(const char16_t* mime) override;
    // Stores the MIME type and the extension (a '.' put in front when it
    // lacks one); a given parameter (two words) is copied, null clears it.
    int SetTextureFormat(const char16_t* mime, const char16_t* extension,
                         const void* parameter) override;
    // 0; 1 when a texture file cannot be made or encoded, or the document
    // cannot be written.
    int Save(SSystem::SFileInterface* file, S3DModelBuffer* model) override;

    virtual int SaveTextures(SSystem::SXMLDocument* element, S3DModelBuffer* model,
                             SSystem::SFileInterface* file);
    virtual int SaveMaterials(SSystem::SXMLDocument* element, S3DModelBuffer* model);
    virtual int SaveMeshes(SSystem::SXMLDocument* element, S3DModelBuffer* model);
    virtual int SaveMeshGroups(SSystem::SXMLDocument* element, S3DModelBuffer* model);
    virtual int SaveMorphMeshes(SSystem::SXMLDocument* element, S3DModelBuffer* model);
    virtual int SaveBones(SSystem::SXMLDocument* element, S3DModelBuffer* model);
    virtual int SavePoses(SSystem::SXMLDocument* element, S3DModelBuffer* model);
    // Writes nothing.
    virtual int SaveExtensions(SSystem::SXMLDocument* element, S3DModelBuffer* model);

    const SSystem::SString& GetTextureMIMEType() const { return textureMime; }
    const SSystem::SString& GetTextureExtension() const { return textureExtension; }

    // The values as a number list: each in 8 fraction digits with its
    // power of ten after "e+" or "e-", a blank between values, a line break
    // after every `perLine`-th.
    static SSystem::SString FormatRealList(const float* values, std::size_t count, u32 perLine);

private:
    SSystem::SString textureMime{u"image/x-tvq"};
    SSystem::SString textureExtension{u".tvq"};
    u32 encoderParameter[2] = {0, 0};
};

}  // namespace ZerovaGL
