// Filter descriptions: XML files of "key_assign" entries, each an "input"
// and an "output" element naming an event by device, device number and key
// or command, read into the pre-filter or the input map.
//
//   <filter>
//     <key_assign>
//       <input device="joystick" device_number="0" key="button:2"/>
//       <output device="keyboard" key="RETURN"/>
//     </key_assign>
//   </filter>
#include <utility>
#include <vector>

#include "runtime/parse/string_parser.h"
#include "runtime/xml/xml_document.h"
#include "sprite/core/sprite_lock.h"
#include "sprite/virtual_input/virtual_input.h"

namespace ZerovaGL {

namespace {

// Turns filter descriptions into key assignment tables. A load from a path parses the file first
// and then follows the same route as an already parsed document: under the sprite lock the table
// is emptied, each key_assign element is read into an input and an output event, and the collected
// pairs are handed over in one call. Device and key names are looked up in constant tables. An
// entry that does not parse is skipped without failing the rest, while a missing filter element
// fails the read after the table has been emptied.
struct DeviceName {
    const char16_t* name;
    i32 device;
};
constexpr DeviceName kDevices[] = {
    {u"keyboard", ZGLVirtualInput::deviceKeyboard}, {u"mouse", ZGLVirtualInput::deviceMouse},
    {u"joystick", ZGLVirtualInput::deviceJoyStick}, {u"command", ZGLVirtualInput::deviceCommand},
    {u"signal", ZGLVirtualInput::deviceSignal},
};

struct KeyName {
    const char16_t* name;
    i64 code;
};
// Compared without regard to ASCII case; the first four are the joystick
// directions on a joystick.
constexpr KeyName kKeys[] = {
    {u"up", 38},     {u"down", 40},   {u"left", 37},   {u"right", 39}, {u"LBUTTON", 1},
    {u"RBUTTON", 2}, {u"MBUTTON", 4}, {u"RETURN", 13}, {u"ESC", 27},   {u"SPACE", 32},
    {u"TAB", 9},     {u"HOME", 36},   {u"END", 35},
};
// Counts the leading entries of kKeys that double as joystick directions, so their order carries
// meaning: up, down, left and right give 0, 1, 2 and 3. Moving or inserting an entry among them
// changes those codes.
constexpr u32 kDirectionNames = 4;

// An integer in the string parser's literal forms; false when there is none.
bool ReadInteger(SSystem::SStringParser& parser, i64* out) {
    // The kind found here is passed on to ReadInteger, so the value is read in the form that was
    // recognised. A real number is refused rather than cut to an integer.
    const int kind = parser.CheckNumber(0);
    if (kind == SSystem::SStringParser::numberInvalid ||
        (kind & SSystem::SStringParser::numberFlagReal) != 0)
        return false;
    *out = parser.ReadInteger(kind);
    return true;
}

// The code of a "key" attribute: "button:n", "code:n", "ascii:c" or a name.
bool ParseKey(const SSystem::SString& key, i32 device, i64* code) {
    SSystem::SStringParser parser(key);
    SSystem::SString word;
    if (parser.ReadWord(word) != SSystem::SStringParser::tokenNormal)
        return false;
    if (parser.ReadCharOf(u":") != 0) {
        i64 value = 0;
        if (word.CompareAscii("button") == 0) {
            // "button:2" gives kJoyButton0 + 2, while 32 and -1 are refused. The device is not
            // consulted for the prefixed forms.
            if (!ReadInteger(parser, &value) || value < 0 || value > 31)
                return false;
            *code = value + ZGLVirtualInput::kJoyButton0;
            return true;
        }
        if (word.CompareAscii("code") == 0) {
            if (!ReadInteger(parser, &value))
                return false;
            *code = value;
            return true;
        }
        if (word.CompareAscii("ascii") == 0) {
            const char16_t c = parser.CurrentChar();
            if (c == 0)
                return false;
            *code = c;
            return true;
        }
        // A colon after any other word is an error and does not fall through to the names, so
        // "up:1" is refused.
        return false;
    }
    for (u32 i = 0; i < sizeof kKeys / sizeof kKeys[0]; ++i) {
        if (word.CompareWideNoCase(kKeys[i].name) == 0) {
            // "left" is 2 on a joystick and 37 on another device; "RETURN", at index 7, stays 13
            // on both.
            const bool direction = device == ZGLVirtualInput::deviceJoyStick && i < kDirectionNames;
            *code = direction ? static_cast<i64>(i) : kKeys[i].code;
            return true;
        }
    }
    return false;
}

}  // namespace

// Returns 0 with *out filled, or 1 with *out untouched: the event is built in a local and copied
// only after every check has passed.
int ZGLVirtualInput::ParseInputEvent(InputEvent* out, const SSystem::SXMLDocument* element) {
    if (!out || !element)
        return 1;
    const SSystem::SString* deviceText = element->GetAttribute(u"device");
    if (!deviceText)
        return 1;
    const DeviceName* device = nullptr;
    for (const DeviceName& candidate : kDevices)
        if (deviceText->CompareWide(candidate.name) == 0)
            device = &candidate;
    if (!device)
        return 1;
    InputEvent event;
    event.typeDevice = device->device;
    event.numDevice = element->GetAttributeInteger(u"device_number", 0);
    // Commands and signals are told apart by text instead of a key code. The attribute may be
    // missing; the event still counts as read.
    if (event.typeDevice == deviceCommand || event.typeDevice == deviceSignal) {
        if (const SSystem::SString* command = element->GetAttribute(u"command"))
            event.strCommand = *command;
    } else {
        const SSystem::SString* key = element->GetAttribute(u"key");
        if (!key || !ParseKey(*key, event.typeDevice, &event.codeKey))
            return 1;
    }
    *out = event;
    return 0;
}

int ZGLVirtualInput::ReadFilter(KeyAssignTable* table, const SSystem::SXMLDocument* node) {
    if (!table || !node)
        return 1;
    if (node->GetKind() == SSystem::SXMLDocument::typeDocument) {
        node = node->GetChildByTag(u"filter");
        if (!node)
            return 1;
    }
    std::vector<KeyAssignTable::Entry> read;
    for (u32 i = 0; i < node->GetChildCount(); ++i) {
        const SSystem::SXMLDocument* entry = node->GetChildAt(i);
        if (entry->GetKind() != SSystem::SXMLDocument::typeElement ||
            entry->GetTag().CompareWide(u"key_assign") != 0)
            continue;
        InputEvent input;
        InputEvent output;
        const SSystem::SXMLDocument* inputElement = entry->GetChildByTag(u"input");
        const SSystem::SXMLDocument* outputElement = entry->GetChildByTag(u"output");
        // Both sides must parse. A pair of equal events is dropped as well, since it would assign
        // an event to itself.
        if (inputElement && outputElement && ParseInputEvent(&input, inputElement) == 0 &&
            ParseInputEvent(&output, outputElement) == 0 && !(input == output))
            read.push_back({std::move(input), std::move(output)});
    }
    table->AssignAll(std::move(read));
    return 0;
}

// One lock spans both steps, so code that takes the same lock cannot see the table between
// emptying and refilling. The table must not be null. A null document returns 1 with the table
// already emptied.
int ZGLVirtualInput::ReplaceFilter(KeyAssignTable* table, const SSystem::SXMLDocument* document) {
    SpriteLock lock;
    table->RemoveAll();
    return ReadFilter(table, document);
}

int ZGLVirtualInput::LoadFilter(KeyAssignTable* table, const char16_t* path) {
    // Parsed before ReplaceFilter takes its lock and empties the table, so an unreadable file
    // leaves the old assignments in place.
    SSystem::SXMLDocument document;
    if (!path || document.ReadFile(path, &document) != 0)
        return 1;
    return ReplaceFilter(table, &document);
}

int ZGLVirtualInput::LoadPrefilter(const char16_t* path) {
    return LoadFilter(&filter.GetPrefilter(), path);
}

int ZGLVirtualInput::LoadPostfilter(const char16_t* path) {
    return LoadFilter(&inputMap, path);
}

int ZGLVirtualInput::ReadPrefilter(const SSystem::SXMLDocument* document) {
    return ReplaceFilter(&filter.GetPrefilter(), document);
}

int ZGLVirtualInput::ReadPostfilter(const SSystem::SXMLDocument* document) {
    return ReplaceFilter(&inputMap, document);
}

}  // namespace ZerovaGL
