// A plain model of the general heap for the differential test: regions,
// blocks and free lists held in ordinary containers, and allocate, free and
// reallocate written as the straight walks the heap's rules describe (first
// fit along each free list under its byte budget, regions in chain order
// skipped by their largest-free bound, freed blocks to the front, roomy
// regions drifting forward, at most one empty region kept). The real heap
// may find its blocks any way it likes; after every call the two must agree
// on every address, header, link, chain position and bound.
//
// The model cannot know where the system places a new region; it asks the
// test for the address (the real heap made the same region in the same
// call). Regions carved from a parent come from the parent's model, so
// their addresses are predicted like any other block.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace nbx::heap_model {

using Address = std::uintptr_t;

struct Block {
    Address header = 0;
    std::size_t size = 0;
    bool first = false;
    bool last = false;
    bool free = false;
    Address previous = 0;  // preceding block's header; the region in a first block
};

class Heap;

struct Region {
    Address address = 0;
    std::size_t size = 0;
    bool large = false;  // one large block, no free list
    std::map<Address, Block> blocks;
    // Headers in list order; the first block heads the list. Empty in a
    // large-block region.
    std::vector<Address> freeList;
    std::size_t freeBytes = 0;
    std::size_t largestFree = 0;
    Heap* parent = nullptr;
    Address parentBlock = 0;  // the parent's payload the region sits in

    Address FirstHeader() const;
    Block& At(Address header) { return blocks.at(header); }
    Block* Following(const Block& block);
};

// The layout constants of the heap under test.
struct Layout {
    std::size_t regionHeader = 0;
    std::size_t blockHeader = 16;
    std::size_t unit = 16;
    std::size_t firstBlockReserve = 32;
    std::size_t page = 4096;
    std::size_t defaultSize = 64 * 1024;
};

class Heap {
public:
    // systemRegion(heap, size) gives the address the real heap got from the
    // system for a new region of that size.
    using SystemRegion = std::function<Address(const Heap&, std::size_t)>;

    // The model of nbxHeapCreate(initialSize, growSize, flags, parent): a
    // system region at the address given, or a region carved from parent.
    Heap(const Layout& layout, SystemRegion systemRegion, std::size_t initialSize,
         std::size_t growSize, std::uint32_t flags, Heap* parent, std::string name);
    ~Heap();
    Heap(const Heap&) = delete;
    Heap& operator=(const Heap&) = delete;

    // The calls with their combined flags; 0 stands for null. Pointers that
    // are not held blocks of this heap change nothing.
    Address Allocate(std::size_t size);
    void Free(Address payload);
    Address Reallocate(Address payload, std::size_t size);
    // Drops one reference (nbxHeapDestroy).
    void Destroy();

    Address Handle() const { return chain_.front()->address; }
    const std::vector<std::unique_ptr<Region>>& Chain() const { return chain_; }
    std::size_t GrowSize() const { return growSize_; }
    std::uint32_t Flags() const { return flags_; }
    int References() const { return references_; }
    Heap* Parent() const { return parent_; }
    const std::string& Name() const { return name_; }
    // Bytes of system memory the model's regions hold.
    std::size_t SystemBytes() const;
    // The payloads of held blocks in dump order (chain, then address).
    std::vector<std::pair<Address, std::size_t>> HeldBlocks() const;
    bool Holds(Address payload) const;
    // True when one of the heap's regions spans the address.
    bool Covers(Address address) const;

private:
    std::size_t PayloadFor(std::size_t size) const;
    std::unique_ptr<Region> CreateRegion(std::size_t size);
    void ReleaseRegion(std::unique_ptr<Region> region);
    Region* FindRegion(Address payload);
    std::size_t IndexOf(const Region* region) const;
    std::unique_ptr<Region> Unlink(Region* region);
    void InsertAfterFirst(std::unique_ptr<Region> region);

    Block* AllocateBlock(std::size_t n);
    Block* AllocateLarge(std::size_t n);
    Block* SearchRegion(Region& region, std::size_t n);
    Block* Take(Region& region, Block& block, std::size_t n);
    void FreeBlock(Region& region, Block& block);
    void ReorderAfterFree(Region& region, Block& merged);
    Address Move(Region& region, Block& block, std::size_t size);
    void UnlinkFree(Region& region, Address header);
    void ReplaceFree(Region& region, Address from, Address to);
    Block& MoveFree(Region& region, const Block& block, Address header, std::size_t size);

    Layout layout_;
    SystemRegion systemRegion_;
    std::size_t growSize_;
    std::uint32_t flags_;
    Heap* parent_;
    std::string name_;
    int references_ = 1;
    std::vector<std::unique_ptr<Region>> chain_;
};

}  // namespace nbx::heap_model
