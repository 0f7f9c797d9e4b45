// The register cache: registers r1 to r7 hold local variables between
// their frame slots and the code that uses them. Entry i lives in r(i + 1).
// Every jump and label is reached with the cache written back and cleared.
#include "script/compiler/compiler.h"
#include "script/compiler/emit/module_maker.h"

namespace Pellion {

namespace {

u32 CacheRegister(u32 entry) {
    return entry + 1;
}

u32 VariableWidth(const PLCompiler::Variable* v) {
    return PLCompiler::WidthOfType(v->valueType, v->isPointer != 0);
}

}  // namespace

// The entry to take for a new variable: the highest-numbered empty one,
// else the least recently used unpinned clean one, else the least recently
// used unpinned dirty one (written back first); -1 when all are pinned.
static i32 ChooseVictim(PLCompiler& c) {
    for (i32 i = PLCompiler::kCacheEntries - 1; i >= 0; --i) {
        if (!c.cache[i].variable)
            return i;
    }
    i32 victim = -1;
    // Pass 0 looks at clean entries and pass 1 at dirty ones, so a clean entry with stamp 9 goes
    // before a dirty one with stamp 2: dropping it costs no store.
    for (int pass = 0; pass < 2 && victim < 0; ++pass) {
        const u8 wantDirty = pass == 1;
        for (i32 i = 0; i < static_cast<i32>(PLCompiler::kCacheEntries); ++i) {
            const PLCompiler::CacheEntry& e = c.cache[i];
            if (e.pinCount || e.dirty != wantDirty)
                continue;
            if (victim < 0 || e.stamp < c.cache[victim].stamp)
                victim = i;
        }
    }
    if (victim >= 0 && c.cache[victim].dirty) {
        const PLCompiler::Variable* old = c.cache[victim].variable;
        // The entry still names the old variable and is still dirty after this store, so the
        // caller has to overwrite it at once.
        c.module->EmitStore(CacheRegister(static_cast<u32>(victim)), VariableWidth(old),
                            ULCZerova2::Reg::kBp, old->slotOffset);
    }
    return victim;
}

static i32 FindEntry(const PLCompiler& c, const PLCompiler::Variable* v) {
    for (i32 i = 0; i < static_cast<i32>(PLCompiler::kCacheEntries); ++i) {
        if (c.cache[i].variable == v)
            return i;
    }
    return -1;
}

// Returns the register holding the variable, or -1 when no entry can be taken and the caller must
// read the frame slot itself. The register is not pinned here, so a later cache call may give it
// to another variable.
i32 PLCompiler::CacheLoad(Variable* variable) {
    i32 entry = FindEntry(*this, variable);
    if (entry >= 0) {
        cache[entry].stamp = cacheClock++;
        return static_cast<i32>(CacheRegister(static_cast<u32>(entry)));
    }
    entry = ChooseVictim(*this);
    if (entry < 0)
        return -1;
    cache[entry] = CacheEntry{variable, cacheClock++, 0, 0};
    const u32 r = CacheRegister(static_cast<u32>(entry));
    module->EmitLoad(r, VariableWidth(variable), ULCZerova2::Reg::kBp, variable->slotOffset);
    return static_cast<i32>(r);
}

// The new value reaches the frame slot only when its entry is flushed or evicted. With every entry
// pinned it is stored to the slot directly.
void PLCompiler::CacheStore(Variable* variable, u32 sourceRegister) {
    i32 entry = FindEntry(*this, variable);
    if (entry < 0) {
        entry = ChooseVictim(*this);
        if (entry < 0) {
            module->EmitStore(sourceRegister, VariableWidth(variable), ULCZerova2::Reg::kBp,
                              variable->slotOffset);
            return;
        }
        cache[entry] = CacheEntry{variable, 0, 0, 0};
    }
    module->EmitMove(CacheRegister(static_cast<u32>(entry)), sourceRegister);
    cache[entry].stamp = cacheClock++;
    cache[entry].dirty = 1;
}

// False means that no code was emitted: the variable is cached already or every entry is pinned,
// and the caller has to act on that.
bool PLCompiler::CacheLoadFrom(Variable* variable, u32 base, i32 displacement) {
    if (FindEntry(*this, variable) >= 0)
        return false;
    const i32 entry = ChooseVictim(*this);
    if (entry < 0)
        return false;
    cache[entry] = CacheEntry{variable, cacheClock++, 0, 1};
    module->EmitLoad(CacheRegister(static_cast<u32>(entry)), VariableWidth(variable), base,
                     displacement);
    return true;
}

// An entry survives only if both states hold the same variable in it, clean and unpinned. No code
// is emitted, so a dirty value dropped here must have been stored before.
void PLCompiler::CacheKeepCommon(const CacheState& other) {
    for (u32 i = 0; i < kCacheEntries; ++i) {
        const CacheEntry& e = cache[i];
        const CacheEntry& o = other.entries[i];
        if (!e.variable || e.variable != o.variable || e.dirty || o.dirty || e.pinCount ||
            o.pinCount)
            cache[i] = CacheEntry{};
    }
}

// With clean false the stores are emitted but the entries stay dirty, so a later flush emits them
// again.
void PLCompiler::CacheFlush(bool clean) {
    for (u32 i = 0; i < kCacheEntries; ++i) {
        CacheEntry& e = cache[i];
        if (!e.variable || !e.dirty)
            continue;
        module->EmitStore(CacheRegister(i), VariableWidth(e.variable), ULCZerova2::Reg::kBp,
                          e.variable->slotOffset);
        if (clean)
            e.dirty = 0;
    }
}

// Emits no stores, so dirty values must be flushed first. The clock can restart at 0 because no
// older stamp is left to compare with.
void PLCompiler::CacheClear() {
    for (CacheEntry& e : cache)
        e = CacheEntry{};
    cacheClock = 0;
}

// Pins are dropped along with the entries; a late CacheUnpin then finds an empty entry and does
// nothing.
void PLCompiler::Flush() {
    CacheFlush(true);
    CacheClear();
}

// Reads the frame slots, so dirty entries must be flushed first, as EmitReturnPath does before its
// release calls.
void PLCompiler::CacheReload() {
    for (u32 i = 0; i < kCacheEntries; ++i) {
        if (const Variable* v = cache[i].variable)
            module->EmitLoad(CacheRegister(i), VariableWidth(v), ULCZerova2::Reg::kBp,
                             v->slotOffset);
    }
}

// Pins are counted, so each one needs its own CacheUnpin before the entry can be evicted.
void PLCompiler::CachePin(i32 r) {
    if (IsCacheRegister(r) && cache[r - 1].variable)
        ++cache[r - 1].pinCount;
}

void PLCompiler::CacheUnpin(i32 r) {
    if (IsCacheRegister(r) && cache[r - 1].variable && cache[r - 1].pinCount > 0)
        --cache[r - 1].pinCount;
}

void PLCompiler::LoadVariableTo(Variable* variable, u32 r) {
    const i32 c = CacheLoad(variable);
    if (c >= 0) {
        module->EmitMove(r, static_cast<u32>(c));
    } else {
        module->EmitLoad(r, VariableWidth(variable), ULCZerova2::Reg::kBp, variable->slotOffset);
    }
}

// Drops the entry without a store: a dirty value never reaches the frame slot.
void PLCompiler::CacheForget(Variable* variable) {
    const i32 entry = FindEntry(*this, variable);
    if (entry >= 0)
        cache[entry] = CacheEntry{};
}

}  // namespace Pellion
