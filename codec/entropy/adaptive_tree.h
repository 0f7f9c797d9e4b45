// The adaptive Huffman tree of the Huffman decoding context: byte symbols (or
// larger codes, for trees of gamma values) and an escape, kept in sibling
// order so that raising one leaf's weight needs only a walk to the root.
#pragma once

#include "base/types.h"

namespace TAVIK {

// A plain record without virtual operations; the owner allocates it and
// drives the walk that decodes bits. Nodes are taken in pairs downward from
// index 511; node 512 is the root.
struct ZGLAdaptiveTree {
    struct Node {
        u16 weight;
        u16 parent;
        // >= 0: internal, children at child (bit 0) and child + 1 (bit 1).
        // < 0: a leaf holding kLeafFlag | code, or kEscapeChild.
        i32 child;
    };

    static constexpr i32 kNodes = 513;
    static constexpr i32 kRoot = 512;
    // "No node": the root's parent, an empty root's child, a missing symbol.
    static constexpr i32 kNone = 0x8000;
    static constexpr u32 kLeafFlag = 0x80000000u;
    static constexpr i32 kEscapeChild = -1;

    Node nodes[kNodes];
    i32 symbols[256];  // leaf of each byte symbol, or kNone
    i32 escapeNode;    // leaf of the escape, or kNone while the tree is empty
    i32 top;           // lowest node in use; kRoot when only the root exists

    static bool IsLeaf(i32 child) { return child < 0; }
    static bool IsEscape(i32 child) { return child == kEscapeChild; }
    // The code a leaf holds (meaningless for the escape).
    static u32 LeafCode(i32 child) { return static_cast<u32>(child) & ~kLeafFlag; }
    bool IsEmpty() const { return nodes[kRoot].child == kNone; }

    void Initialize();
    // Gives code a new leaf of weight 1 (with the escape beside it in an
    // empty tree). When no node pair is left the lowest non-escape leaf is
    // taken over instead.
    void AddSymbol(u32 code);
    // Restores the sibling property from node up to the root after node's
    // weight was raised by one (or node was created).
    void UpdateWeight(i32 node);
    // Halves every leaf weight (rounding up) and builds the tree anew over
    // the same leaves.
    void Normalize();

private:
    // Points whatever refers to the contents at position p back to p: the
    // children's parent fields, or the symbol table / escape node of a leaf.
    void Relink(i32 p);
};

}  // namespace TAVIK
