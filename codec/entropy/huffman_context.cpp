/*
 * Decodes bytes with adaptive Huffman trees, where the byte just decoded selects the next tree
 * through the block's table. ResetTrees must succeed before DecodeBytes can produce anything. Each
 * symbol is found by WalkTree, which also updates the weights; an escape is followed by the symbol
 * itself, which is then added to the tree. A zero byte is followed by a run length from a separate
 * tree, and zeros that do not fit wait in the inherited remaining field.
 */
#include "codec/entropy/huffman_context.h"

#include "base/heap/heap.h"

NBX_IMPLEMENT_CLASS(TAVIK::ZGLHuffmanDecodeContext, TAVIK::ZGLGammaDecodeContext);

namespace TAVIK {

ZGLHuffmanDecodeContext::~ZGLHuffmanDecodeContext() {
    if (treeBlock)
        nbxHeapFree(nullptr, treeBlock, 0);
}

bool ZGLHuffmanDecodeContext::ResetTrees(u32 independent) {
    if (!treeBlock) {
        treeBlock = static_cast<TreeBlock*>(nbxHeapAllocate(nullptr, sizeof(TreeBlock), 0));
        if (!treeBlock)
            return false;
        for (u32 i = 0; i < kTrees; ++i)
            treeBlock->table[i] = &treeBlock->trees[i];
    }
    independentFlag = independent;
    // Zeros pending from earlier data would otherwise be put in front of the new output.
    remaining = 0;
    if (independent) {
        for (u32 i = 0; i < kTrees; ++i)
            treeBlock->table[i]->Initialize();
    } else {
        // Slots 1 to 255 are pointed at tree 0 below, so only these two trees are reached in this
        // mode and the others need no reset.
        treeBlock->trees[0].Initialize();
        treeBlock->trees[kRunTree].Initialize();
        for (u32 i = 1; i < kRunTree; ++i)
            treeBlock->table[i] = &treeBlock->trees[0];
    }
    currentTree = treeBlock->table[0];
    return true;
}

i32 ZGLHuffmanDecodeContext::WalkTree(ZGLAdaptiveTree* tree, bool* ended) {
    *ended = false;
    // An empty tree consumes no bits. Its root child is kNone, a positive number that the loop
    // would take for a node index.
    if (tree->IsEmpty())
        return ZGLAdaptiveTree::kEscapeChild;
    i32 node = ZGLAdaptiveTree::kRoot;
    i32 child = tree->nodes[node].child;
    do {
        const int bit = bitStream->GetBit();
        if (bit == 1) {
            *ended = true;
            return 0;
        }
        node = child + (bit ? 1 : 0);
        child = tree->nodes[node].child;
    } while (child >= 0);

    const u32 rootWeight = tree->nodes[ZGLAdaptiveTree::kRoot].weight;
    if (independentFlag || rootWeight < kSharedWeightLimit) {
        // The update may move nodes, so the result is the child value read before it, not a fresh
        // look at the node.
        ++tree->nodes[node].weight;
        tree->UpdateWeight(node);
        if (tree->nodes[ZGLAdaptiveTree::kRoot].weight >= kNormalizeWeight)
            tree->Normalize();
    }
    return child;
}

u32 ZGLHuffmanDecodeContext::DecodeSymbol(ZGLAdaptiveTree* tree) {
    bool ended;
    const i32 child = WalkTree(tree, &ended);
    if (ended)
        return kEnd;
    if (!ZGLAdaptiveTree::IsEscape(child))
        return ZGLAdaptiveTree::LeafCode(child);
    // Past the end this yields the bits that were there, as a symbol.
    const u32 symbol = bitStream->GetBits(8);
    tree->AddSymbol(symbol);
    return symbol;
}

u32 ZGLHuffmanDecodeContext::DecodeGammaSymbol(ZGLAdaptiveTree* tree) {
    bool ended;
    const i32 child = WalkTree(tree, &ended);
    if (ended)
        return kEnd;
    if (!ZGLAdaptiveTree::IsEscape(child))
        return ZGLAdaptiveTree::LeafCode(child);
    const u32 value = bitStream->GetGammaCode();
    // A leaf holds 31 bits of code: a larger value (or a failed read) is
    // not taught to the tree, whose codes would no longer be distinct.
    if (value == 0 || value >= ZGLAdaptiveTree::kLeafFlag)
        return 0;
    tree->AddSymbol(value);
    return value;
}

u32 ZGLHuffmanDecodeContext::DecodeBytes(u8* buffer, u32 n) {
    if (!treeBlock || !bitStream || !currentTree)
        return 0;
    u32 produced = 0;
    while (produced < n && remaining > 0) {
        buffer[produced++] = 0;
        --remaining;
    }
    while (produced < n) {
        const u32 s = DecodeSymbol(currentTree);
        if (s == kEnd)
            return produced;
        buffer[produced++] = static_cast<u8>(s);
        if ((s & 0xFF) == 0) {
            const u32 r = DecodeGammaSymbol(treeBlock->table[kRunTree]);
            if (r == kEnd || r == 0)
                return produced;
            // The length includes the zero already stored. With r = 5 and room for two more bytes,
            // remaining starts at 4, two zeros are written and two are left for the next call. The
            // bound on produced keeps a huge length inside the buffer.
            remaining = r - 1;
            while (produced < n && remaining > 0) {
                buffer[produced++] = 0;
                --remaining;
            }
        }
        currentTree = treeBlock->table[s & 0xFF];
    }
    return produced;
}

}  // namespace TAVIK
