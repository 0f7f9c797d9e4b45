// The installation log "uninst.log": the record of the folders and files an
// installation put on disk, so that an uninstaller can remove them again.
//
//   <?xml version="1.0" encoding="utf-8"?>
//   <setup>
//       <directory path="C:\Games\Title">     full path, no trailing "\"
//           <file path="game.exe"/>
//           <directory path="data">           relative to the enclosing one
//               <file path="voice.dat"/>
//
// The object is the document: an element with an empty tag whose children
// are the top-level elements.
#pragma once

#include "base/file/file_object.h"
#include "base/xml/description.h"

class EInstallLog : public EDescription {
    NBX_DECLARE_CLASS()

public:
    EInstallLog() = default;
    ~EInstallLog() override;

    // Reads the file from its position to its end and parses it (an XML
    // declaration picks the encoding, UTF-8 otherwise). 0, or the reader's
    // result; what could be read stays in the document either way.
    [[nodiscard]] NBXError Load(NBXFileObject& file);
    // Writes the declaration and the document at the file's position,
    // UTF-8, one element per line; the file is not cut.
    [[nodiscard]] NBXError Save(NBXFileObject& file);

    // The "directory" element for a folder's full path (no trailing "\")
    // below the first "setup" element, or null.
    EDescription* FindInstallDirectory(const char16_t* path);
    // The "directory" element for path below node, or null. Nested elements
    // hold paths relative to their parent; a prefix counts only when it ends
    // at a "\" boundary, so C:\Games\Title never claims C:\Games\Title2.
    EDescription* FindDirectory(EDescription* node, const char16_t* path);
    // Lists a file name in a "directory" element unless it is there already
    // (ASCII letters compared without case).
    void AddFile(EDescription* directory, const char16_t* name);
};
