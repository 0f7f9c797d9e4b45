// Adaptive Huffman decoding of bytes with order-1 trees (or one shared tree)
// and gamma-coded zero runs, for image data and fragment files.
#pragma once

#include "codec/entropy/adaptive_tree.h"
#include "codec/entropy/gamma_context.h"

namespace TAVIK {

class ZGLHuffmanDecodeContext : public ZGLGammaDecodeContext {
    NBX_DECLARE_CLASS()

public:
    static constexpr u32 kTrees = 257;
    static constexpr u32 kRunTree = 256;  // the tree of zero-run lengths
    static constexpr u32 kEnd = 0x7FFFFFFF;
    // Statistics of shared trees stop adapting at this root weight; a tree
    // is normalised when its root weight reaches kNormalizeWeight.
    static constexpr u32 kSharedWeightLimit = 0x3FFF;
    static constexpr u32 kNormalizeWeight = 0x4000;

    // A tree block for every context.
    struct TreeBlock {
        ZGLAdaptiveTree* table[kTrees];
        ZGLAdaptiveTree trees[kTrees];
    };

    ~ZGLHuffmanDecodeContext() override;

    // Allocates the trees once and empties them: independent non-zero gives
    // each previous byte its own tree, 0 one tree for all. false when the
    // heap cannot supply the block.
    [[nodiscard]] bool ResetTrees(u32 independent);
    // A byte symbol (an escape brings 8 raw bits), or kEnd.
    u32 DecodeSymbol(ZGLAdaptiveTree* tree);
    // A value (an escape brings a gamma code), or kEnd; 0 when the escape's
    // gamma code cannot be read.
    u32 DecodeGammaSymbol(ZGLAdaptiveTree* tree);
    // Bytes produced; fewer than n when the data ends or is damaged.
    [[nodiscard]] u32 DecodeBytes(u8* buffer, u32 n);

    [[nodiscard]] u32 Read(void* buffer, u32 n) override {
        return DecodeBytes(static_cast<u8*>(buffer), n);
    }

    u32 independentFlag = 0;
    ZGLAdaptiveTree* currentTree = nullptr;
    TreeBlock* treeBlock = nullptr;

private:
    // Walks the bits to a leaf and counts it; the leaf's child field, or 0
    // for an empty tree, kNone when the data ends.
    i32 WalkTree(ZGLAdaptiveTree* tree, bool* ended);
};

}  // namespace TAVIK
