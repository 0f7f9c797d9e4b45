// Writes bytes in the adaptive Huffman code of the codecs' Huffman context,
// keeping trees that evolve exactly as the decoder's: a byte is coded in
// the tree of the byte before it, a zero is followed by the length of its
// run of zeros (gamma-coded escapes) in the run tree; a known symbol is its
// path from the root, a new one the escape's path and then 8 raw bits (or
// the gamma code of a run length).
//
// Independent trees (one per previous byte) always adapt. In the shared
// form every previous byte but 0 and 256 uses tree 0, and a shared tree
// stops adapting once its root's weight reaches 0x3FFF.
#pragma once

#include <cstddef>
#include <vector>

#include "base/types.h"
#include "codec/entropy/adaptive_tree.h"
#include "testing/bit_writer.h"

namespace nbx_test {

class AdaptiveHuffmanWriter {
public:
    using Tree = TAVIK::ZGLAdaptiveTree;

    explicit AdaptiveHuffmanWriter(bool independent = true) { Reset(independent); }

    // Fresh trees, as a newly prepared context has them.
    void Reset(bool independent = true);

    // Bytes [from, to) of all as the context decodes them; a run of zeros
    // is measured over the whole of all, so a run may cover later
    // segments, which are then skipped.
    void Write(BitWriter& out, const std::vector<u8>& all, std::size_t from, std::size_t to);
    void Write(BitWriter& out, const std::vector<u8>& data) { Write(out, data, 0, data.size()); }

    // One symbol in a tree of the caller's own. `independent` is the
    // context's flag at the time, which decides whether the tree still
    // adapts.
    static void Symbol(BitWriter& out, Tree& tree, u32 code, bool independent, bool gamma);

private:
    std::vector<Tree> trees_ = std::vector<Tree>(257);
    Tree* table_[257] = {};
    Tree* current_ = nullptr;
    bool independent_ = true;
    std::size_t skip_ = 0;
};

}  // namespace nbx_test
