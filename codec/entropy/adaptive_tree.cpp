#include "codec/entropy/adaptive_tree.h"

namespace TAVIK {

void ZGLAdaptiveTree::Initialize() {
    for (i32& symbol : symbols)
        symbol = kNone;
    escapeNode = kNone;
    top = kRoot;
    nodes[kRoot] = {0, static_cast<u16>(kNone), kNone};
}

void ZGLAdaptiveTree::Relink(i32 p) {
    const i32 child = nodes[p].child;
    if (child >= 0) {
        nodes[child].parent = static_cast<u16>(p);
        nodes[child + 1].parent = static_cast<u16>(p);
    } else if (IsEscape(child)) {
        escapeNode = p;
    } else {
        symbols[LeafCode(child) & 0xFF] = p;
    }
}

void ZGLAdaptiveTree::AddSymbol(u32 code) {
    const i32 leafChild = static_cast<i32>(kLeafFlag | code);
    const i32 t = top;
    if (t <= 0) {
        // Every pair is in use: the leaf at the bottom takes the new code.
        const i32 node = IsEscape(nodes[0].child) ? 1 : 0;
        nodes[node].child = leafChild;
        return;
    }
    const i32 leaf = t - 2;
    top = leaf;
    nodes[leaf].weight = 1;
    nodes[leaf].child = leafChild;
    symbols[code & 0xFF] = leaf;

    if (IsEmpty()) {
        nodes[leaf].parent = static_cast<u16>(kRoot);
        nodes[t - 1] = {1, static_cast<u16>(kRoot), kEscapeChild};
        escapeNode = t - 1;
        nodes[kRoot].weight = 2;
        nodes[kRoot].child = leaf;
        return;
    }
    // The old lowest node (a leaf) moves down one place and its position
    // becomes the parent of the moved leaf and the new one.
    nodes[t - 1] = nodes[t];
    Relink(t - 1);
    nodes[t].weight = static_cast<u16>(nodes[t - 1].weight + nodes[leaf].weight);
    nodes[t].child = leaf;
    nodes[t - 1].parent = static_cast<u16>(t);
    nodes[leaf].parent = static_cast<u16>(t);
    UpdateWeight(t);
}

void ZGLAdaptiveTree::UpdateWeight(i32 k) {
    while (k >= 0 && k < kRoot) {
        const u16 w = nodes[k].weight;
        i32 i = k;
        while (i + 1 < kRoot && nodes[i + 1].weight < w)
            ++i;
        i32 next;
        if (i == k) {
            next = nodes[k].parent;
        } else {
            // Exchange contents; each position keeps its own parent.
            const Node a = nodes[k];
            nodes[k].weight = nodes[i].weight;
            nodes[k].child = nodes[i].child;
            nodes[i].weight = a.weight;
            nodes[i].child = a.child;
            Relink(k);
            Relink(i);
            next = nodes[i].parent;
        }
        if (next > kRoot)
            return;
        const i32 c = nodes[next].child;
        nodes[next].weight = static_cast<u16>(nodes[c].weight + nodes[c + 1].weight);
        k = next;
    }
}

void ZGLAdaptiveTree::Normalize() {
    if (IsEmpty())
        return;
    // Gather the leaves at the top end, halved; sibling order keeps them
    // sorted by weight (non-decreasing with the index).
    i32 write = kRoot;
    for (i32 r = kRoot - 1; r >= top; --r) {
        if (nodes[r].child < 0) {
            Node leaf = nodes[r];
            leaf.weight = static_cast<u16>((leaf.weight + 1u) / 2u);
            nodes[write--] = leaf;
        }
    }
    i32 listStart = write + 1;
    i32 out = top;
    for (;;) {
        // Read both first: on the last round the pair overlaps the list.
        const Node a = nodes[listStart];
        const Node b = nodes[listStart + 1];
        nodes[out] = a;
        nodes[out + 1] = b;
        Relink(out);
        Relink(out + 1);
        const u16 sum = static_cast<u16>(a.weight + b.weight);
        if (listStart + 1 >= kRoot) {
            nodes[kRoot] = {sum, static_cast<u16>(kNone), out};
            nodes[out].parent = static_cast<u16>(kRoot);
            nodes[out + 1].parent = static_cast<u16>(kRoot);
            return;
        }
        // Insert the new internal node in front of the first entry whose
        // weight is at least its own; lighter entries move down one place.
        i32 pos = listStart + 2;
        while (pos <= kRoot && nodes[pos].weight < sum) {
            nodes[pos - 1] = nodes[pos];
            ++pos;
        }
        nodes[pos - 1] = {sum, 0, out};
        ++listStart;
        out += 2;
    }
}

}  // namespace TAVIK
