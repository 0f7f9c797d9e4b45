/*
 * Answers questions about a compiled code address, such as its source node or the references owned
 * there, from the tables of the module maker whose code image has the address's segment handle.
 * The three public lookups share one search, which takes the machine's lock, walks its module list
 * and runs the lookup's own lambda on the matching maker. Records are copied into the caller's
 * variables before the lock is let go, so no pointer into a maker's tables leaves the search.
 */
#include "script/compiler/maker_positions.h"

#include "runtime/thread/sync.h"
#include "script/compiler/emit/module_maker.h"
#include "vm/machine/standard_vm.h"

namespace Pellion {

namespace {

// Calls `answer` with the module maker that wrote the code segment, under
// the machine's lock; false when no maker has the segment.
template <typename Answer>
bool AskMakerOf(ULCZerova2::StandardVM* machine, u32 codeSegment, Answer answer) {
    if (!machine)
        return false;
    SSystem::SCriticalSectionLock hold(machine->lock);
    for (ULCZerova2::ExecutableModule* module : machine->modules) {
        auto* maker = nbxCast<ULCZerova2::ExecutableModuleMaker>(module);
        // Modules that are not makers cast to null and are passed over. The first match ends the
        // walk, so a false from `answer` is final even if later modules remain.
        if (maker && maker->codeImage.handle == codeSegment)
            return answer(*maker);
    }
    return false;
}

void CopyOwned(const ULCZerova2::ExecutableModuleMaker& maker, u32 first, u32 count,
               std::vector<u32>& owned) {
    const std::vector<u32>& all = maker.GetAccessOwned();
    owned.clear();
    // The table's size cuts the range short: with first 5, count 4 and 7 entries in the table,
    // only entries 5 and 6 are copied.
    for (u32 i = 0; i < count && first + i < all.size(); ++i)
        owned.push_back(all[first + i]);
}

}  // namespace

bool FindMakerPosition(ULCZerova2::StandardVM* machine, PLCode*& node, u32& index, u32 codeOffset,
                       u32 codeSegment) {
    return AskMakerOf(machine, codeSegment, [&](ULCZerova2::ExecutableModuleMaker& maker) {
        const ULCZerova2::ExecutableModuleMaker::SourcePosition* record =
            maker.FindSourcePosition(codeOffset);
        if (!record)
            return false;
        node = static_cast<PLCode*>(const_cast<void*>(record->node));
        index = record->index;
        return true;
    });
}

bool FindMakerAccessSite(ULCZerova2::StandardVM* machine, u32 codeOffset, u32 codeSegment,
                         ULCZerova2::ExecutableModuleMaker::AccessSite& out,
                         std::vector<u32>& owned) {
    return AskMakerOf(machine, codeSegment, [&](ULCZerova2::ExecutableModuleMaker& maker) {
        const ULCZerova2::ExecutableModuleMaker::AccessSite* site =
            maker.FindAccessSite(codeOffset);
        if (!site)
            return false;
        out = *site;
        CopyOwned(maker, site->ownedFirst, site->ownedCount, owned);
        return true;
    });
}

bool FindMakerCallSite(ULCZerova2::StandardVM* machine, u32 returnOffset, u32 codeSegment,
                       ULCZerova2::ExecutableModuleMaker::CallSite& out, std::vector<u32>& owned) {
    return AskMakerOf(machine, codeSegment, [&](ULCZerova2::ExecutableModuleMaker& maker) {
        const ULCZerova2::ExecutableModuleMaker::CallSite* site = maker.FindCallSite(returnOffset);
        if (!site)
            return false;
        out = *site;
        CopyOwned(maker, site->ownedFirst, site->ownedCount, owned);
        return true;
    });
}

}  // namespace Pellion
