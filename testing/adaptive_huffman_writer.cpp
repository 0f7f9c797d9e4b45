/*
 * Encodes bytes with adaptive Huffman trees that change after each symbol. The byte writer picks a
 * tree by the previous byte and passes it to the symbol writer, which sends the path in the tree
 * as it stands and only then updates it, because a decoder must read the path before it can make
 * the same change.
 */
#include "testing/adaptive_huffman_writer.h"

namespace nbx_test {

namespace {

using Tree = TAVIK::ZGLAdaptiveTree;

// The node of the code's leaf, or -1 (byte codes are looked up directly).
i32 FindLeaf(const Tree& t, u32 code) {
    const i32 child = static_cast<i32>(Tree::kLeafFlag | code);
    // The table is indexed by the low 8 bits, so run lengths 5 and 261 share a slot; the child
    // check detects this and the scan below finds the other leaf.
    const i32 known = t.symbols[code & 0xFF];
    if (known != Tree::kNone && t.nodes[known].child == child)
        return known;
    for (i32 k = t.top; k < Tree::kRoot; ++k)
        if (t.nodes[k].child == child)
            return k;
    return -1;
}

// The bits from the root down to node.
void PutPath(BitWriter& out, const Tree& t, i32 node) {
    u32 bits[600];
    u32 n = 0;
    while (node != Tree::kRoot) {
        const i32 parent = t.nodes[node].parent;
        // Siblings are adjacent, so the distance from the parent's first child is the bit. Bits
        // are gathered from the leaf upwards and sent in reverse.
        bits[n++] = static_cast<u32>(node - t.nodes[parent].child);
        node = parent;
    }
    while (n > 0)
        out.Bit(bits[--n]);
}

}  // namespace

void AdaptiveHuffmanWriter::Reset(bool independent) {
    independent_ = independent;
    for (Tree& t : trees_)
        t.Initialize();
    for (u32 i = 0; i < 257; ++i)
        table_[i] = independent || i == 0 || i == 256 ? &trees_[i] : &trees_[0];
    current_ = table_[0];
    skip_ = 0;
}

void AdaptiveHuffmanWriter::Symbol(BitWriter& out, Tree& t, u32 code, bool independent,
                                   bool gamma) {
    if (!t.IsEmpty()) {
        const i32 leaf = FindLeaf(t, code);
        const i32 node = leaf >= 0 ? leaf : t.escapeNode;
        PutPath(out, t, node);
        if (independent || t.nodes[Tree::kRoot].weight < 0x3FFF) {
            ++t.nodes[node].weight;
            t.UpdateWeight(node);
            if (t.nodes[Tree::kRoot].weight >= 0x4000)
                t.Normalize();
        }
        if (leaf >= 0)
            return;
    }
    if (gamma)
        out.Gamma(code);
    else
        out.Put(code, 8);
    // Reached for an empty tree, without any path, or after an escape, even when the weights above
    // were left alone.
    t.AddSymbol(code);
}

void AdaptiveHuffmanWriter::Write(BitWriter& out, const std::vector<u8>& all, std::size_t from,
                                  std::size_t to) {
    for (std::size_t p = from; p < to; ++p) {
        if (skip_ > 0) {
            --skip_;
            continue;
        }
        const u8 b = all[p];
        Symbol(out, *current_, b, independent_, false);
        if (b == 0) {
            u32 run = 1;
            while (p + run < all.size() && all[p + run] == 0)
                ++run;
            Symbol(out, *table_[256], run, independent_, true);
            // For 0, 0, 0, 5 the run is 3 and the next two zeros are skipped, in a later call if
            // need be; 5 is then coded in the tree for zero.
            skip_ = run - 1;
        }
        current_ = table_[b];
    }
}

}  // namespace nbx_test
