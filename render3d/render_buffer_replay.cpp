// S3DRenderBuffer: replay into another buffer interface, primitive by
// primitive or in runs of one material and state.
#include "render3d/material.h"
#include "render3d/render_buffer.h"

namespace ZerovaGL {

namespace {

// Replays nest when a target answers a buffer reference by replaying that
// buffer; a buffer that (through others) references itself would nest
// without end. Beyond this depth a replay answers 1 and sends nothing.
constexpr int kMaxReplayDepth = 32;
thread_local int replayDepth = 0;

// Counts one replay for as long as the object lives, so each return path of Replay lowers the
// depth again. Copying is deleted because a copy would lower it without having raised it.
class ReplayNesting {
public:
    ReplayNesting() { ++replayDepth; }
    ~ReplayNesting() { --replayDepth; }
    ReplayNesting(const ReplayNesting&) = delete;
    ReplayNesting& operator=(const ReplayNesting&) = delete;
    // The constructor has already counted this replay, so 32 nested replays run and the 33rd is
    // refused.
    bool TooDeep() const { return replayDepth > kMaxReplayDepth; }
};

}  // namespace

bool S3DRenderBuffer::Excluded(const Primitive* p, u32 excludeLow, u32 excludeHigh) const {
    // A primitive without a material has no flags to test, and an empty mask spares the query to
    // the material.
    if (!p->material || !(excludeLow | excludeHigh))
        return false;
    S3DSurfaceAttribute surface;
    p->material->GetSurfaceAttribute(&surface);
    const u64 flags = surface.flagsShading;
    // The 64-bit flags are matched in halves; one shared bit is enough. Flag bit 33 is bit 1 of
    // the upper half and meets an excludeHigh of 0x2.
    return (static_cast<u32>(flags) & excludeLow) || (static_cast<u32>(flags >> 32) & excludeHigh);
}

NBXError S3DRenderBuffer::ReplayState(const Primitive* p, S3DRenderBufferInterface* target,
                                      ReplayBracket& bracket) {
    NBXError result = 0;
    // Keeps the latest non-zero result and goes on: a target that answers 1 to a tagged value
    // still gets the remaining ones.
    auto note = [&result](NBXError r) {
        if (r)
            result = r;
    };
    if (!p->snapshot) {
        // A primitive submitted without a state is drawn in the target's
        // own space: the state an earlier primitive set goes again.
        if (bracket.stateSent) {
            // Popping and pushing again drops the state sent earlier and leaves a fresh entry for
            // the rest of the replay. If the push fails there is no entry left, and closing the
            // bracket keeps Replay from popping one that belongs to the target.
            note(target->PopTransformation());
            if (target->PushTransformation() != 0) {
                bracket.open = false;
                return 1;
            }
            bracket.stateSent = false;
        }
        return result;
    }
    const TransformState::Snapshot& s = *p->snapshot;
    note(target->SetMatrixTransformation(&s.matrix, &s.translation, &s.colour, s.transparency));
    for (u32 i = 0; i < p->taggedCount; ++i) {
        const TransformState::FlatTag& tag = p->taggedData[i];
        note(target->SetTaggedData(tag.name, tag.type, tag.values, tag.count));
    }
    bracket.stateSent = true;
    return result;
}

NBXError S3DRenderBuffer::ReplayMesh(Primitive* p, S3DRenderBufferInterface* target) {
    if (p->kind == Primitive::kReference)
        return target->AddVertexBuffer(p->material, p->flags, p->source, p->firstMesh,
                                       static_cast<i32>(p->endMesh));
    // Any other kind has nothing to send and answers -1.
    if (p->kind != Primitive::kIndexedList && p->kind != Primitive::kStrip)
        return -1;
    const float* positions = &p->positions->x;
    const float* normals = p->normals ? &p->normals->x : nullptr;
    const float* uvs = p->uvs;
    // ApplyMorphing runs the bones as well, so its results are complete. In the branch with bones
    // alone the base texture coordinates stay, because skinning does not touch them.
    if (p->IsMorphing()) {
        ApplyMorphing(p);
        positions = &p->currentPositions->x;
        normals = p->currentNormals ? &p->currentNormals->x : nullptr;
        uvs = p->currentUvs;
    } else if (p->boneCount) {
        ApplyBones(p);
        positions = &p->currentPositions->x;
        normals = p->currentNormals ? &p->currentNormals->x : nullptr;
    }
    // With default colours the target gets null instead of the stored array.
    const S3DColor* colours = p->defaultColours ? nullptr : p->colours;
    if (p->kind == Primitive::kIndexedList)
        return target->AddIndexedTriangleList(p->material, p->flags, p->indexCount, p->vertexCount,
                                              positions, normals, uvs, colours, p->indices);
    return target->AddTriangleStrip(p->material, p->flags, p->indexCount, positions, normals, uvs,
                                    colours);
}

template <class Send>
NBXError S3DRenderBuffer::Replay(S3DRenderBufferInterface* target, u32 first, i32 end, Send send) {
    if (!target)
        return 3;
    const ReplayNesting nesting;
    if (nesting.TooDeep())
        return 1;
    NBXError result = 0;
    auto note = [&result](NBXError r) {
        if (r)
            result = r;
    };
    // Without an entry of its own on the target's stack, the states sent
    // would change the target's: a push the target refuses sends nothing.
    if (target->PushTransformation() != 0)
        return 1;
    const u32 count = list.GetLength();
    // The comparison is made in 64 bits so that a negative end is not turned into a large unsigned
    // number. With 5 primitives and first 0, an end of -1 gives 5, an end of 10 is cut to 5, and
    // an end of 0 sends nothing.
    u32 last = i64{end} < i64{first} ? count : static_cast<u32>(end);
    if (last > count)
        last = count;
    ReplayBracket bracket;
    // `send` handles the primitive at i and returns the index to go on from, which has to be
    // greater than i or the loop would not end.
    for (u32 i = first; i < last && bracket.open;)
        i = send(i, last, bracket, note);
    if (!bracket.open)
        return 1;  // the replay's entry is gone: nothing more was sent
    // Balances the push above, so the target gets its own transformation back.
    note(target->PopTransformation());
    return result;
}

NBXError S3DRenderBuffer::RenderBufferTo(S3DRenderBufferInterface* target, u32 excludeLow,
                                         u32 excludeHigh, u32 first, i32 end) {
    return Replay(target, first, end, [&](u32 i, u32, ReplayBracket& bracket, auto note) {
        Primitive* p = list[i];
        // Skipped primitives send no state either, but still take up an index.
        if (p && p->enabled && !Excluded(p, excludeLow, excludeHigh)) {
            note(ReplayState(p, target, bracket));
            // An error while sending the state does not hold back the mesh; only a lost stack
            // entry does.
            if (bracket.open)
                note(ReplayMesh(p, target));
        }
        return i + 1;
    });
}

NBXError S3DRenderBuffer::RenderBatchedTo(S3DRenderBufferInterface* target, u32 excludeLow,
                                          u32 excludeHigh, u32 first, i32 end) {
    return Replay(target, first, end, [&](u32 i, u32 last, ReplayBracket& bracket, auto note) {
        Primitive* p = list[i];
        if (!p)
            return i + 1;
        u32 next = i + 1;
        if (p->kind == Primitive::kIndexedList || p->kind == Primitive::kStrip) {
            // Material and snapshot are compared by address, so equal values stored twice still
            // split a run. If primitives 3, 4 and 5 share both and 6 does not, the range sent is 3
            // to 6, end excluded. An empty slot ends the run too.
            while (next < last && list[next] && list[next]->material == p->material &&
                   list[next]->snapshot == p->snapshot)
                ++next;
        }
        if (!p->enabled || Excluded(p, excludeLow, excludeHigh))
            return next;
        note(ReplayState(p, target, bracket));
        if (!bracket.open)
            return next;
        // The run goes out as a reference to this buffer, which leaves it to the target to fetch
        // the meshes.
        if (p->kind == Primitive::kIndexedList || p->kind == Primitive::kStrip)
            note(target->AddVertexBuffer(p->material, p->flags, this, i, static_cast<i32>(next)));
        else
            note(ReplayMesh(p, target));
        return next;
    });
}

}  // namespace ZerovaGL
