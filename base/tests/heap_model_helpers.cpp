/*
 * Predicts, with containers and address arithmetic alone, which addresses a region-and-block heap
 * hands out. Allocate walks the region chain and each free list, adding a region when nothing
 * fits; Free merges neighbours, then may move or release the region; Reallocate resizes in place
 * or moves the block through the same paths. Chain order, free-list order and byte counts are
 * shared by these calls and decide later addresses, so the sequence of updates is part of the
 * result. A child heap gets its regions from its parent's Allocate and returns them through Free,
 * holding one parent reference per region.
 */
#include "base/tests/heap_model.h"

#include <algorithm>
#include <stdexcept>

namespace nbx::heap_model {

namespace {

// Divides instead of masking, so the unit need not be a power of two, only nonzero: 33 with unit
// 16 becomes 48.
std::size_t RoundUp(std::size_t value, std::size_t unit) {
    return (value + unit - 1) / unit * unit;
}

}  // namespace

Address Region::FirstHeader() const {
    return blocks.begin()->first;
}

// Goes by key order, not by adding sizes, so it gives the right neighbour even while a caller is
// halfway through changing sizes.
Block* Region::Following(const Block& block) {
    if (block.last)
        return nullptr;
    auto found = blocks.upper_bound(block.header);
    return found == blocks.end() ? nullptr : &found->second;
}

// The system callback can run here while chain_ is still empty, so it must not call Handle() on
// the heap it is given.
Heap::Heap(const Layout& layout, SystemRegion systemRegion, std::size_t initialSize,
           std::size_t growSize, std::uint32_t flags, Heap* parent, std::string name)
    : layout_(layout),
      systemRegion_(std::move(systemRegion)),
      growSize_(growSize ? growSize : layout.defaultSize),
      flags_(flags & 0xFF),
      parent_(parent),
      name_(std::move(name)) {
    chain_.push_back(CreateRegion(initialSize));
}

// Frees the model's containers only; blocks and references held in a parent are given back by
// Destroy.
Heap::~Heap() = default;

// A request for nothing still takes one unit: with unit 16, size 0 gives 16 and size 20 gives 32.
std::size_t Heap::PayloadFor(std::size_t size) const {
    return size == 0 ? layout_.unit : RoundUp(size, layout_.unit);
}

std::unique_ptr<Region> Heap::CreateRegion(std::size_t size) {
    size = size == 0 ? layout_.defaultSize : RoundUp(size, layout_.page);
    auto region = std::make_unique<Region>();
    region->size = size;
    region->parent = parent_;
    if (parent_) {
        // The parent's block is one unit longer than the region, and region->size leaves that unit
        // out. The call can make the parent grow too, so it changes the parent's state like any
        // other allocation.
        region->parentBlock = parent_->Allocate(size + layout_.unit);
        if (!region->parentBlock)
            throw std::runtime_error("model: the parent has no room for a region");
        region->address = region->parentBlock;
        // Counted per region, not per child heap: a child with three regions holds three
        // references.
        ++parent_->references_;
    } else {
        region->address = systemRegion_(*this, size);
    }
    Block first;
    first.header = region->address + layout_.regionHeader;
    first.size = size - layout_.regionHeader - layout_.blockHeader;
    first.first = first.last = first.free = true;
    first.previous = region->address;
    region->blocks[first.header] = first;
    region->freeList.push_back(first.header);
    region->freeBytes = region->largestFree = first.size;
    return region;
}

void Heap::ReleaseRegion(std::unique_ptr<Region> region) {
    if (region->parent) {
        Heap* parent = region->parent;
        // The block must go back before the reference is dropped, because the last reference tears
        // down the parent's chain, and Free would then find nothing.
        parent->Free(region->parentBlock);
        if (--parent->references_ == 0) {
            // The parent was destroyed already: its last region goes now.
            parent->references_ = 1;
            // Destroy drops a reference itself, so the count was put back to 1; starting from 0 it
            // would reach -1 and return without releasing the regions.
            parent->Destroy();
        }
    }
}

void Heap::Destroy() {
    if (--references_ != 0)
        return;
    // Further regions first, the first region (the heap itself) last.
    while (chain_.size() > 1) {
        std::unique_ptr<Region> region = std::move(chain_[1]);
        chain_.erase(chain_.begin() + 1);
        ReleaseRegion(std::move(region));
    }
    std::unique_ptr<Region> first = std::move(chain_[0]);
    chain_.clear();
    ReleaseRegion(std::move(first));
}

std::size_t Heap::SystemBytes() const {
    std::size_t bytes = 0;
    if (!parent_) {
        for (const auto& region : chain_)
            bytes += region->size;
    } else {
        // Large-block regions always come from the system.
        for (const auto& region : chain_) {
            if (!region->parent)
                bytes += region->size;
        }
    }
    return bytes;
}

std::vector<std::pair<Address, std::size_t>> Heap::HeldBlocks() const {
    std::vector<std::pair<Address, std::size_t>> held;
    for (const auto& region : chain_) {
        for (const auto& [header, block] : region->blocks) {
            if (!block.free)
                held.emplace_back(header + layout_.blockHeader, block.size);
        }
    }
    return held;
}

bool Heap::Holds(Address payload) const {
    for (const auto& region : chain_) {
        // A payload of 0 wraps round to a huge key that matches no header, so null needs no test
        // of its own.
        auto found = region->blocks.find(payload - layout_.blockHeader);
        if (found != region->blocks.end())
            return !found->second.free;
    }
    return false;
}

bool Heap::Covers(Address address) const {
    for (const auto& region : chain_) {
        // Both ends are excluded: neither the region's own start address nor the first byte past
        // it counts as covered.
        if (address > region->address && address < region->address + region->size)
            return true;
    }
    return false;
}

// Null stands for both an unknown and an already free block, which is how a second Free of the
// same payload changes nothing.
Region* Heap::FindRegion(Address payload) {
    for (const auto& region : chain_) {
        auto found = region->blocks.find(payload - layout_.blockHeader);
        if (found != region->blocks.end())
            return found->second.free ? nullptr : region.get();
    }
    return nullptr;
}

std::size_t Heap::IndexOf(const Region* region) const {
    for (std::size_t i = 0; i < chain_.size(); ++i) {
        if (chain_[i].get() == region)
            return i;
    }
    throw std::logic_error("model: region not in the chain");
}

std::unique_ptr<Region> Heap::Unlink(Region* region) {
    const std::size_t at = IndexOf(region);
    // Only the owning pointer moves, so references to the Region and its blocks stay valid until
    // the region is released.
    std::unique_ptr<Region> owned = std::move(chain_[at]);
    chain_.erase(chain_.begin() + static_cast<std::ptrdiff_t>(at));
    return owned;
}

// Position 0 stays with the first region, whose address is the heap's handle.
void Heap::InsertAfterFirst(std::unique_ptr<Region> region) {
    chain_.insert(chain_.begin() + 1, std::move(region));
}

void Heap::UnlinkFree(Region& region, Address header) {
    auto found = std::find(region.freeList.begin(), region.freeList.end(), header);
    if (found == region.freeList.end())
        throw std::logic_error("model: block not on the free list");
    region.freeList.erase(found);
}

void Heap::ReplaceFree(Region& region, Address from, Address to) {
    auto found = std::find(region.freeList.begin(), region.freeList.end(), from);
    if (found == region.freeList.end())
        throw std::logic_error("model: block not on the free list");
    *found = to;
}

// A free block whose header moves (a neighbour grew into it or gave it
// bytes) keeps its place in the free list.
Block& Heap::MoveFree(Region& region, const Block& block, Address header, std::size_t size) {
    // Copied before the erase, since the argument refers to the map node about to go; callers must
    // use the returned reference afterwards.
    Block moved = block;
    moved.header = header;
    moved.size = size;
    const Address old = block.header;
    region.blocks.erase(old);
    Block& stored = region.blocks[header] = moved;
    ReplaceFree(region, old, header);
    if (Block* after = region.Following(stored))
        after->previous = header;
    return stored;
}

// ---- allocation ----

Address Heap::Allocate(std::size_t size) {
    Block* block = AllocateBlock(PayloadFor(size));
    return block ? block->header + layout_.blockHeader : 0;
}

Block* Heap::AllocateBlock(std::size_t n) {
    // With a grow size of 65536, requests from 32768 bytes up get a region of their own. A child
    // heap skips this and carves a region to fit from its parent.
    if (!parent_ && n >= growSize_ / 2)
        return AllocateLarge(n);
    // The chain in order; the large-block regions at its tail end the search.
    for (std::size_t i = 0; i < chain_.size() && !chain_[i]->large; ++i) {
        Region& region = *chain_[i];
        if (region.largestFree < n)
            continue;
        if (Block* block = SearchRegion(region, n))
            return block;
    }
    // The first block's payload comes out at least n + 80 with the default layout, above the n +
    // 48 the search asks of a first block, so the search of the new region succeeds.
    std::size_t size = n + layout_.regionHeader + layout_.blockHeader +
                       (layout_.blockHeader + layout_.firstBlockReserve) + 2 * layout_.unit;
    if (!parent_)
        size = std::max(size, growSize_);
    std::unique_ptr<Region> region = CreateRegion(size);
    Region* created = region.get();
    InsertAfterFirst(std::move(region));
    return SearchRegion(*created, n);
}

Block* Heap::AllocateLarge(std::size_t n) {
    std::unique_ptr<Region> region = CreateRegion(n + layout_.regionHeader + layout_.blockHeader +
                                                  layout_.firstBlockReserve + layout_.blockHeader);
    region->parent = nullptr;  // always from the system
    region->large = true;
    Block& first = region->blocks.begin()->second;
    Block block;
    block.header = first.header + layout_.blockHeader + layout_.firstBlockReserve;
    // The held block also gets whatever page rounding added, so it may be larger than n. The first
    // block stays marked free though it is on no list, so freeing the held block merges into it
    // and empties the region.
    block.size = first.size - layout_.firstBlockReserve - layout_.blockHeader;
    block.last = true;
    block.previous = first.header;
    first.size = layout_.firstBlockReserve;
    first.last = false;
    region->freeList.clear();
    region->freeBytes = region->largestFree = layout_.firstBlockReserve;
    Block& stored = region->blocks[block.header] = block;
    chain_.push_back(std::move(region));
    return &stored;
}

// The free list from its head, with a budget of the region's free bytes:
// a block is looked at only while the bytes not yet looked at could hold
// the request and a header. On failure the bound falls to the larger of the
// biggest payload seen and the bytes left unseen.
Block* Heap::SearchRegion(Region& region, std::size_t n) {
    std::size_t unexamined = region.freeBytes;
    std::size_t biggest = 0;
    for (std::size_t i = 0; i < region.freeList.size(); ++i) {
        if (unexamined < n + layout_.blockHeader)
            break;
        Block& block = region.At(region.freeList[i]);
        // The list's head is the region's first block, which must keep its reserve and is never
        // used up. Other blocks need a spare header's worth: for n = 64 a free block of 64 is
        // passed over and one of 80 is taken.
        const std::size_t needed =
            i == 0 ? n + layout_.blockHeader + layout_.firstBlockReserve : n + layout_.blockHeader;
        if (block.size >= needed)
            return Take(region, block, n);
        biggest = std::max(biggest, block.size);
        unexamined -= std::min(block.size, unexamined);
    }
    // Free sizes 192, 128 and 64 with n = 160: the first needs 208, the second 176, and the 64
    // bytes left end the walk. The bound becomes 192, so later requests above that skip the
    // region.
    region.largestFree = std::min(region.largestFree, std::max(biggest, unexamined));
    return nullptr;
}

Block* Heap::Take(Region& region, Block& block, std::size_t n) {
    const std::size_t slack = layout_.blockHeader + layout_.firstBlockReserve;
    if (block.first || block.size >= n + slack) {
        // The request is cut from the high end, so the free block keeps its header and list place.
        // Taking 64 from 512 leaves 432 and costs 80 free bytes; taking 64 from 96 is below the
        // 112 needed to split, so all 96 go.
        const std::size_t keep = block.size - n - layout_.blockHeader;
        Block taken;
        taken.header = block.header + layout_.blockHeader + keep;
        taken.size = n;
        taken.last = block.last;
        taken.previous = block.header;
        block.size = keep;
        block.last = false;
        Block& stored = region.blocks[taken.header] = taken;
        if (Block* after = region.Following(stored))
            after->previous = stored.header;
        region.freeBytes -= n + layout_.blockHeader;
        return &stored;
    }
    UnlinkFree(region, block.header);
    block.free = false;
    region.freeBytes -= block.size;
    return &block;
}

// ---- freeing ----

void Heap::Free(Address payload) {
    if (!payload)
        return;
    Region* region = FindRegion(payload);
    if (!region)
        return;
    FreeBlock(*region, region->At(payload - layout_.blockHeader));
}

void Heap::FreeBlock(Region& region, Block& block) {
    // A held block is never a region's first block: it has a predecessor.
    Block& previous = region.At(block.previous);
    Block* merged;
    if (previous.free) {
        const bool wasLast = block.last;
        const Address header = block.header;
        const std::size_t size = block.size;
        // Must run before the erase below, while this block can still lead to its follower.
        if (!wasLast)
            region.Following(block)->previous = previous.header;
        previous.size += layout_.blockHeader + size;
        previous.last = previous.last || wasLast;
        region.freeBytes += layout_.blockHeader + size;
        region.blocks.erase(header);
        merged = &previous;
    } else {
        if (region.large)
            return;
        // The first block stays at the head, where the search expects it, so a freed block goes in
        // second.
        region.freeList.insert(region.freeList.begin() + 1, block.header);
        block.free = true;
        region.freeBytes += block.size;
        merged = &block;
    }
    // The merged block keeps its own list place and the follower's is lost. Sizes 64, 32 and 48
    // join to 112, then 176, each absorbed header adding 16 free bytes.
    if (Block* next = region.Following(*merged); next && next->free) {
        UnlinkFree(region, next->header);
        if (Block* after = region.Following(*next))
            after->previous = merged->header;
        merged->size += layout_.blockHeader + next->size;
        merged->last = next->last;
        region.freeBytes += layout_.blockHeader;
        region.blocks.erase(next->header);
    }
    if (merged->size > region.largestFree)
        region.largestFree = merged->size;
    // Comes last because it may release the region, after which both references are dead. The
    // first region never moves.
    if (&region != chain_.front().get())
        ReorderAfterFree(region, *merged);
}

// An emptied region is released (a large-block one) or moved behind the
// first region, where it replaces an empty region kept before; a region
// with more free bytes than its predecessor changes places with it.
void Heap::ReorderAfterFree(Region& region, Block& merged) {
    if (merged.first && merged.last) {
        if (region.large) {
            ReleaseRegion(Unlink(&region));
            return;
        }
        Region* front = chain_[1].get();
        if (front == &region)
            return;
        InsertAfterFirst(Unlink(&region));
        // A single block that is both first and last means the region is empty. With chain A, B, C
        // and B empty, emptying C gives A, C and releases B; a B still in use would stay behind C.
        if (!front->large && front->blocks.begin()->second.last)
            ReleaseRegion(Unlink(front));
        return;
    }
    const std::size_t at = IndexOf(&region);
    // One step per free at most, and never past the first region.
    if (at > 1 && region.freeBytes > chain_[at - 1]->freeBytes)
        std::swap(chain_[at], chain_[at - 1]);
}

// ---- reallocation ----

Address Heap::Move(Region& region, Block& block, std::size_t size) {
    // Allocated before the old block is freed, so the new address cannot reuse the old space; if
    // it fails, the old block stays held. The model keeps no contents, so nothing is copied.
    Block* moved = AllocateBlock(PayloadFor(size));
    if (!moved)
        return 0;
    FreeBlock(region, block);
    return moved->header + layout_.blockHeader;
}

// Size 0 shrinks the block to one unit instead of freeing it. Resizing in place never reorders the
// chain.
Address Heap::Reallocate(Address payload, std::size_t size) {
    if (!payload)
        return Allocate(size);
    Region* found = FindRegion(payload);
    if (!found)
        return 0;
    Region& region = *found;
    Block& block = region.At(payload - layout_.blockHeader);
    const std::size_t n = PayloadFor(size);
    const std::size_t current = block.size;
    if (n > current) {
        Block* next = region.Following(block);
        if (next && next->free && current + next->size + layout_.blockHeader >= n) {
            const std::size_t growth = n - current;
            // Growing 64 to 96 beside a free 128 moves the free header up 32 and leaves 96 free.
            // Growing to 128 needs 64, not under half, so the whole neighbour and its header are
            // absorbed, giving 208.
            if (growth < next->size / 2) {
                MoveFree(region, *next, next->header + growth, next->size - growth);
                block.size = n;
                region.freeBytes -= growth;
            } else {
                const std::size_t absorbed = next->size;
                UnlinkFree(region, next->header);
                if (Block* after = region.Following(*next))
                    after->previous = block.header;
                block.last = next->last;
                block.size = current + layout_.blockHeader + absorbed;
                region.freeBytes -= absorbed;
                region.blocks.erase(next->header);
            }
            return payload;
        }
        return Move(region, block, size);
    }
    if (n == current)
        return payload;
    if (block.last) {
        // No follower can take the spare bytes, so a small result moves elsewhere: with a grow
        // size of 65536, up to 4096 bytes. A larger one stays put at its old size.
        if (n <= 256 || n <= growSize_ / 16) {
            if (Address moved = Move(region, block, size))
                return moved;
        }
        return payload;
    }
    Block* next = region.Following(block);
    if (next->free) {
        const std::size_t given = current - n;
        // The free follower's header slides down over the bytes given up: 128 cut to 64 beside a
        // free 96 makes that 160. If the follower is held, the block keeps its full size.
        Block& stored =
            MoveFree(region, *next, block.header + layout_.blockHeader + n, next->size + given);
        block.size = n;
        region.freeBytes += given;
        if (stored.size > region.largestFree)
            region.largestFree = stored.size;
    }
    return payload;
}

}  // namespace nbx::heap_model
