// Text storage of the XML reader: the tags, attribute names and values, text
// runs and comments of the nodes it makes are copied, NUL-terminated, into
// large blocks of the global heap, and the nodes' strings borrow them. A
// document of many small nodes then costs a few big blocks instead of
// several small blocks per node.
//
// The node on which a document is read owns the storage of its descendants'
// texts; it frees the blocks only after those descendants are gone. A
// borrowed string that is changed later copies itself into a buffer of its
// own first, so nodes stay freely editable.
#pragma once

#include "base/types.h"

class EDescriptionArena {
public:
    EDescriptionArena() = default;
    EDescriptionArena(const EDescriptionArena&) = delete;
    EDescriptionArena& operator=(const EDescriptionArena&) = delete;
    ~EDescriptionArena() { Clear(); }

    // A NUL-terminated copy of length units of text, or null when the heap
    // has no memory.
    const char16_t* Store(const char16_t* text, u32 length);
    // Frees every block; texts stored before must no longer be in use.
    void Clear();

private:
    struct Block;
    Block* head_ = nullptr;  // the block being filled, then older ones
};
