// Reads arbitrary bytes as an XML document and every element of it as a
// pose and as a pose library; what was read is written back as XML.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "model3d/pose/model_pose.h"
#include "model3d/pose/pose_library.h"
#include "runtime/memory/byte_buffer.h"
#include "runtime/tests/support/fuzz_input.h"
#include "runtime/xml/xml_document.h"

namespace {

void ReadElements(const SSystem::SXMLDocument* node, int depth) {
    if (depth > 4)
        return;
    for (u32 i = 0; i < node->GetChildCount(); ++i) {
        const SSystem::SXMLDocument* child = node->GetChildAt(i);
        if (child->GetKind() != SSystem::SXMLDocument::typeElement)
            continue;
        ZerovaGL::S3DModelPose pose;
        static_cast<void>(pose.ReadXML(child));
        SSystem::SXMLDocument written;
        written.SetKind(SSystem::SXMLDocument::typeElement);
        static_cast<void>(pose.WriteXML(&written));
        ZerovaGL::S3DModelPose again;
        static_cast<void>(again.ReadXML(&written));
        ZerovaGL::S3DModelPoseLibrary library;
        static_cast<void>(library.ReadXML(child));
        ReadElements(child, depth + 1);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    SSystem::SByteBuffer* buffer = nbx_test::NewFuzzInputFile(data, size);
    if (!buffer)
        return 0;
    SSystem::SXMLDocument document;
    static_cast<void>(document.Read(buffer, &document));
    delete buffer;
    ReadElements(&document, 0);
    return 0;
}
