// PLVirtualMachine: classes, scripts, global members and script threads.
#include "script/machine/virtual_machine.h"

#include "script/core/compiled_code_runner.h"

#include "runtime/file/stream.h"
#include "runtime/parse/parser_error.h"
#include "runtime/parse/string_parser.h"
#include "runtime/thread/process_locks.h"
#include "script/builtins/array_class.h"
#include "script/builtins/checksum/checksum_classes.h"
#include "script/builtins/cipher/cipher_stream_classes.h"
#include "script/builtins/date/date_class.h"
#include "script/builtins/exception.h"
#include "script/builtins/geometry/geometry_classes.h"
#include "script/builtins/math/math_class.h"
#include "script/builtins/memory/element_type.h"
#include "script/builtins/memory/memory_classes.h"
#include "script/builtins/memory/structure_root.h"
#include "script/builtins/number_classes.h"
#include "script/builtins/root_classes.h"
#include "script/builtins/string.h"
#include "script/builtins/system/system_class.h"
#include "script/builtins/text/string_parser_class.h"
#include "script/builtins/thread/thread.h"
#include "script/builtins/thread/thread_class.h"
#include "script/class/function_object.h"
#include "script/core/context.h"
#include "script/core/running_thread.h"
#include "script/parse/code.h"
#include "script/parse/code_stream.h"
#include "script/parse/source_parser.h"
#include "script/system/archiver_class.h"
#include "script/system/file_object.h"
#include "script/system/http_input_stream_class.h"
#include "script/system/stream_classes.h"
#include "script/system/window_class.h"

PL_IMPLEMENT_CLASS(PLVirtualMachine, PLNamespace);

namespace Pellion {

namespace {

// One section for the whole process, so machines share it. It guards the global members, the class
// table and the lists of scripts, contexts and threads. Methods whose names end in Locked expect
// the caller to hold it already.
SSystem::SCriticalSection& Lock() {
    return SSystem::ProcessCriticalSection;
}

SSystem::SString Text(PLName name) {
    return SSystem::SString(name.data(), static_cast<int>(name.size()));
}

}  // namespace

// The namespace part with the machine's own type code.
PLVirtualMachine::PLVirtualMachine() : PLNamespace(nullptr, kTypeOther) {
    // The same order in which FindClass searches: global members first, then the class table.
    classTables_[0] = &members_;
    classTables_[1] = &classTable_;
    machineObject_ = this;
    // Code that found a global keeps it while this stamp holds.
    members_.KeepValueStamp();
}

// Terminate comes first because it stops the script threads, which could still use the streams and
// the scripts. The class table and the kept scripts are cleared again here because Terminate does
// so only when the machine has a main context.
PLVirtualMachine::~PLVirtualMachine() {
    Terminate();
    CloseStandardStreams();
    classTable_.Clear();
    FreeKeptScripts();
}

// Takes no lock itself; Terminate calls it with the lock held. The list is emptied afterwards, so
// a second call deletes nothing twice.
void PLVirtualMachine::FreeKeptScripts() {
    for (u32 i = 0; i < keptScripts_.GetLength(); ++i)
        delete keptScripts_[i];
    keptScripts_.RemoveAll();
}

// ---- the class table ----

void PLVirtualMachine::DefineClass(PLClass* cls) {
    SSystem::SCriticalSectionLock lock(Lock());
    // The table takes over this reference, so the caller still owns the one it came with and has
    // to release it. The reference that Set answers is not needed and goes at once.
    cls->AddRef();
    PLObject::Release(classTable_.Set(nullptr, NameOf(cls->GetName()), cls));
}

PLClass* PLVirtualMachine::FindTableClass(PLName name) const {
    SSystem::SCriticalSectionLock lock(Lock());
    return FindTableClassLocked(name);
}

// The caller holds the lock. An entry that is not a class counts as not found. The answer carries
// no reference of its own: it lives through the table's.
PLClass* PLVirtualMachine::FindTableClassLocked(PLName name) const {
    const int at = classTable_.FindIndex(name);
    if (at < 0)
        return nullptr;
    PLObject* value = classTable_.GetEntry(static_cast<u32>(at))->value;
    return value && value->GetTypeCode() == kTypeClass ? static_cast<PLClass*>(value) : nullptr;
}

u32 PLVirtualMachine::GetClassTableCount() const {
    SSystem::SCriticalSectionLock lock(Lock());
    return classTable_.GetCount();
}

// The table can change between GetClassTableCount and this call, so the index is tested again
// under the lock and the name is copied out. With no entry at the index, out stays as it was.
bool PLVirtualMachine::GetClassTableName(u32 index, SSystem::SString& out) const {
    SSystem::SCriticalSectionLock lock(Lock());
    const PLMemberTable::Entry* entry = classTable_.GetEntry(index);
    if (!entry)
        return false;
    out = entry->name;
    return true;
}

// A global whose value leads to a class hides the table class of the same name. A global holding
// anything else does not: with a global "Point" set to a number, the class Point of the table is
// still found.
PLClass* PLVirtualMachine::FindClass(PLName name) {
    // Asked for the first name of nearly every statement: one lock for both
    // tables.
    SSystem::SCriticalSectionLock lock(Lock());
    const int at = members_.FindIndex(name);
    if (at >= 0) {
        PLObject* value = members_.GetEntry(static_cast<u32>(at))->value;
        PLObject* target = value ? value->Dereference() : nullptr;
        if (target && target->GetTypeCode() == kTypeClass)
            return static_cast<PLClass*>(target);
    }
    return FindTableClassLocked(name);
}

PLClass* PLVirtualMachine::FindClass(PLName name, PLClassHint& hint) {
    // A name that is no class in either table, the usual answer for the
    // first name of a statement, needs no lock.
    if (ClassHintSaysAbsent(hint))
        return nullptr;
    SSystem::SCriticalSectionLock lock(Lock());
    // Both indexes are found and used under the same lock, because a change to either table could
    // make them point at another entry.
    return ClassAtLocked(members_.FindIndex(name, hint.members),
                         classTable_.FindIndex(name, hint.classes));
}

// Takes the indexes that FindIndex gave, negative for a name not found. The lock must have been
// held since they were looked up.
PLClass* PLVirtualMachine::ClassAtLocked(int member, int tableEntry) const {
    // A global variable that holds a class comes before the class table.
    if (member >= 0) {
        PLObject* value = members_.GetEntry(static_cast<u32>(member))->value;
        PLObject* target = value ? value->Dereference() : nullptr;
        if (target && target->GetTypeCode() == kTypeClass)
            return static_cast<PLClass*>(target);
    }
    if (tableEntry < 0)
        return nullptr;
    PLObject* value = classTable_.GetEntry(static_cast<u32>(tableEntry))->value;
    return value && value->GetTypeCode() == kTypeClass ? static_cast<PLClass*>(value) : nullptr;
}

// Errors raised while a class initialises stay pending in ctx. Callers clear them there, so that
// they do not reach the next class or a script.
void PLVirtualMachine::InitializeOne(PLContext* ctx, PLClass* cls) {
    cls->Initialize(ctx);
    cls->AfterDeclare(ctx);
}

// Wraps the element class once for each dimension: int with 2 dimensions goes through "int[]" to
// "int[][]". Every step is cached on the class it wraps, so later requests build no name. With 0
// dimensions the element class itself is answered, and a null class answers null.
PLClass* PLVirtualMachine::GetArrayClass(PLClass* elementClass, int dimensions) {
    PLClass* cls = elementClass;
    for (int d = 0; d < dimensions && cls; ++d) {
        PLClass* next = nullptr;
        PLGenericArrayClass* made = nullptr;
        {
            // Cache test, table search and entry happen under one lock, so two threads asking for
            // the same array class get the same object.
            SSystem::SCriticalSectionLock lock(Lock());
            next = cls->GetCachedArrayClass();
            if (!next) {
                SSystem::SString name = cls->GetFullName();
                if (!name.Append(u"[]"))
                    return nullptr;  // no class under a cut name
                const int at = classTable_.FindIndex(NameOf(name));
                PLObject* existing =
                    at >= 0 ? classTable_.GetEntry(static_cast<u32>(at))->value : nullptr;
                if (existing && existing->GetTypeCode() == kTypeClass) {
                    next = static_cast<PLClass*>(existing);
                } else {
                    made = new PLGenericArrayClass(classCache_[kCacheClass], NameOf(name), cls);
                    // There is no AddRef here as in DefineClass: the table takes over the
                    // creator's reference, and the pointer stays valid through the table.
                    PLObject::Release(classTable_.Set(nullptr, NameOf(name), made));
                    next = made;
                }
                cls->SetCachedArrayClass(next);
            }
        }
        // Initialised after the lock is released, and on a scratch context, so that a failure
        // leaves no exception in the script that asked. While the machine has no main context yet,
        // the class only enters the table, and the table walk in Initialize reaches it.
        if (made && mainContext_) {
            PLContext scratch(this, nullptr);
            made->SetSuperClass(&scratch, classCache_[kCacheArray]);
            InitializeOne(&scratch, made);
            scratch.ClearException();
        }
        cls = next;
    }
    return cls;
}

// Works as GetArrayClass does for a single step: String gives "HashMap<String>", cached on String.
// The value class must not be null. The super class is set before initialising, so that the new
// class already derives from HashMap when its members are declared.
PLClass* PLVirtualMachine::GetHashMapClass(PLClass* valueClass) {
    PLGenericHashMapClass* made = nullptr;
    PLClass* result = nullptr;
    {
        SSystem::SCriticalSectionLock lock(Lock());
        result = valueClass->GetCachedHashMapClass();
        if (!result) {
            SSystem::SString name(u"HashMap<");
            if (!name.Append(valueClass->GetFullName()) || !name.AppendChar(u'>'))
                return nullptr;  // no class under a cut name
            const int at = classTable_.FindIndex(NameOf(name));
            PLObject* existing =
                at >= 0 ? classTable_.GetEntry(static_cast<u32>(at))->value : nullptr;
            if (existing && existing->GetTypeCode() == kTypeClass) {
                result = static_cast<PLClass*>(existing);
            } else {
                made =
                    new PLGenericHashMapClass(classCache_[kCacheClass], NameOf(name), valueClass);
                // Hands the creator's reference to the table, as for array classes, so the answer
                // must not be released by the caller.
                PLObject::Release(classTable_.Set(nullptr, NameOf(name), made));
                result = made;
            }
            valueClass->SetCachedHashMapClass(result);
        }
    }
    if (made) {
        PLContext scratch(this, nullptr);
        made->SetSuperClass(&scratch, classCache_[kCacheHashMap]);
        InitializeOne(&scratch, made);
        scratch.ClearException();
    }
    return result;
}

// The name spells out the signature and serves as the key, so prototypes with equal signatures
// share one class. One that returns int, has no owner class and takes a String gives
// "Function<int,Object,String>". A missing return class reads "void"; a missing owner or parameter
// type reads "Object".
PLClass* PLVirtualMachine::GetFunctionClass(PLFunctionPrototype* prototype) {
    SSystem::SString name(u"Function<");
    // The chain stops at the first append that fails. A cut name could equal that of another
    // signature and lead to the wrong class.
    bool whole =
        name.Append(prototype->GetReturnClass() ? prototype->GetReturnClass()->GetFullName()
                                                : SSystem::SString(u"void")) &&
        name.AppendChar(u',') &&
        name.Append(prototype->GetOwnerClass() ? prototype->GetOwnerClass()->GetFullName()
                                               : SSystem::SString(u"Object"));
    for (u32 i = 0; whole && i < prototype->GetParameterCount(); ++i) {
        PLClass* type = prototype->GetParameterType(i);
        whole = name.AppendChar(u',') &&
                name.Append(type ? type->GetFullName() : SSystem::SString(u"Object"));
    }
    if (!whole || !name.AppendChar(u'>'))
        return nullptr;  // no class under a cut name
    if (PLClass* existing = FindTableClass(NameOf(name)))
        return existing;
    auto* made = new PLGenericFunctionClass(classCache_[kCacheClass], NameOf(name), prototype);
    DefineClass(made);
    PLContext scratch(this, nullptr);
    InitializeOne(&scratch, made);
    scratch.ClearException();
    // DefineClass gave the table its own reference, so the creator's can go. The pointer answered
    // below lives through the table.
    PLObject::Release(made);
    return made;
}

// Makes the class on first request. A class already in the table under that name is answered as it
// is, even if it does not derive from Exception.
PLClass* PLVirtualMachine::GetExceptionClass(PLName name) {
    if (PLClass* existing = FindTableClass(name))
        return existing;
    auto* made = new PLExceptionClass(classCache_[kCacheClass], name);
    DefineClass(made);
    PLContext scratch(this, nullptr);
    made->SetSuperClass(&scratch, classCache_[kCacheException]);
    InitializeOne(&scratch, made);
    scratch.ClearException();
    PLObject::Release(made);
    return made;
}

// Takes over the caller's reference, so a freshly made class can be passed straight in. Afterwards
// the table keeps it alive and the pending list holds a plain pointer. The class can be found at
// once, but is initialised only by InitializeRegisteredClasses.
void PLVirtualMachine::RegisterClass(PLClass* cls) {
    DefineClass(cls);
    SSystem::SCriticalSectionLock lock(Lock());
    if (pendingClasses_.Add(cls) < 0) {
        // Stays registered; it is initialised by the next batch that fits.
    }
    PLObject::Release(cls);
}

// The set holds plain pointers without references, so it does not keep a class alive.
// ForgetScriptClass has to take a class out before its memory goes, or Terminate would walk over a
// dead pointer.
void PLVirtualMachine::NoteScriptClass(PLClass* cls) {
    SSystem::SCriticalSectionLock lock(Lock());
    scriptClasses_.insert(cls);
}

void PLVirtualMachine::ForgetScriptClass(PLClass* cls) {
    SSystem::SCriticalSectionLock lock(Lock());
    scriptClasses_.erase(cls);
}

void PLVirtualMachine::InitializeRegisteredClasses() {
    SSystem::SPointerArray<PLClass> pending;
    {
        SSystem::SCriticalSectionLock lock(Lock());
        // The list is taken out whole, so the classes initialise without the lock. A class
        // registered meanwhile lands in the fresh list and waits for the next call.
        pending = std::move(pendingClasses_);
        pendingClasses_ = SSystem::SPointerArray<PLClass>();
    }
    PLContext scratch(this, nullptr);
    for (u32 i = 0; i < pending.GetLength(); ++i) {
        InitializeOne(&scratch, pending[i]);
        // Cleared after each class, so that one failure does not disturb the classes after it.
        scratch.ClearException();
    }
}

// ---- Initialize and Terminate ----

void PLVirtualMachine::CreateCoreClasses() {
    // The class of all classes is made first and with a null class, since none exists yet. The
    // others receive it as their class.
    auto* classClass = new PLClassClass(nullptr, u"Class");
    PLClass* cc = classClass;
    struct Made {
        PLClass* cls;
        int cache;
    };
    const Made made[] = {
        {classClass, kCacheClass},
        {new PLAbstractPointerClass(cc, u"var"), kCacheVar},
        {new PLBooleanClass(cc, u"boolean"), kCacheBooleanClass},
        {new PLIntegerClass(cc, u"Integer", 7), kCacheInteger},
        {new PLNumberClass(cc, u"Number"), kCacheNumber},
        {new PLStringClass(cc, u"String"), kCacheString},
        {new PLArrayClass(cc, u"Array"), kCacheArray},
        {new PLExceptionClass(cc, u"Exception"), kCacheException},
        {new PLGenricObjectClass(cc, u"Object"), kCacheObject},
        {new PLDynamicObjectClass(cc, u"HashMap"), kCacheHashMap},
        {new PLIntegerClass(cc, u"byte", 1), kCacheByte},
        {new PLIntegerClass(cc, u"short", 3), kCacheShort},
        {new PLIntegerClass(cc, u"char", 4), kCacheChar},
        {new PLIntegerClass(cc, u"int", 5), kCacheInt},
        {new PLIntegerClass(cc, u"long", 7), kCacheLong},
        {new PLNumberClass(cc, u"float"), kCacheFloat},
        {new PLNumberClass(cc, u"double"), kCacheDouble},
    };
    for (const Made& m : made) {
        // The cache slot holds a plain pointer; after the release below, the table's reference is
        // what keeps the class alive. Terminate therefore empties the slots before it clears the
        // table.
        classCache_[m.cache] = m.cls;
        DefineClass(m.cls);
        PLObject::Release(m.cls);
    }
    CreateMemoryClasses(cc);
    // Two slots lead to the same boolean class.
    classCache_[kCacheBoolean] = classCache_[kCacheBooleanClass];
    auto* function = new PLFunctionClass(cc, u"Function");
    classCache_[kCacheFunction] = function;
    DefineClass(function);
    PLObject::Release(function);
}

void PLVirtualMachine::CreateMemoryClasses(PLClass* classOfClasses) {
    auto define = [this](PLClass* cls, u32 cache) {
        classCache_[cache] = cls;
        DefineClass(cls);
        PLObject::Release(cls);
    };
    define(new PLArrayBufferClass(classOfClasses, u"ArrayBuffer"), kCacheArrayBuffer);
    // The slots from kCacheFirstPointer on follow the element type numbers, type 0 in the first.
    // An added element type needs its slot in this run, and the loop includes kElementFloat64
    // itself.
    for (u32 type = 0; type <= kElementFloat64; ++type)
        define(new PLTypedArrayPointerClass(classOfClasses, TypedPointerClassName(type), type),
               kCacheFirstPointer + type);
    define(new PLStructureClass(classOfClasses, u"Structure"), kCacheStructure);
}

// Does nothing while the machine already has a main context, even when the flags differ. After
// Terminate it can run again. The order matters: core classes exist before the contexts, they are
// initialised before the optional groups, and the groups come before the named exceptions.
void PLVirtualMachine::Initialize(u32 flags) {
    if (mainContext_)
        return;
    // Terminate leaves this true. Without the reset, a restarted machine would refuse every thread
    // and keep no spare contexts.
    terminating_ = false;
    CreateCoreClasses();
    mainContext_ = new PLContext(this, nullptr);
    parseContext_ = new PLContext(this, nullptr);
    // Script text is loaded on this context. Its standing frame has a namespace of its own, so
    // loading does not work in the frame of the script that is running.
    parseContext_->PushFrame(nullptr, new PLNamespace(nullptr, 0, nullptr, nullptr), 0, false,
                             nullptr);
    PLContext* ctx = mainContext_;
    PLClass* object = classCache_[kCacheObject];
    PLClass* classClass = classCache_[kCacheClass];
    InitializeOne(ctx, object);
    // Class derives from Object before it initialises, which would skip its
    // declarations: it declares them here.
    classClass->SetSuperClass(ctx, object);
    classClass->DeclareMembers(ctx);
    InitializeOne(ctx, classClass);
    // Every other class of the table in table order, Function last.
    SSystem::SPointerArray<PLClass> order;
    {
        // The classes are collected under the lock and initialised after it, so that a class
        // entering the table meanwhile cannot disturb the walk. Object and Class are left out as
        // already done.
        SSystem::SCriticalSectionLock lock(Lock());
        for (u32 i = 0; i < classTable_.GetCount(); ++i) {
            PLObject* value = classTable_.GetEntry(i)->value;
            if (value == object || value == classClass || value == classCache_[kCacheFunction])
                continue;
            NBX_IGNORE_STATUS(order.Add(static_cast<PLClass*>(value)),
                              "fails only without memory, when the machine cannot start anyway");
        }
    }
    for (u32 i = 0; i < order.GetLength(); ++i)
        InitializeOne(ctx, order[i]);
    InitializeOne(ctx, classCache_[kCacheFunction]);
    RegisterOptionalGroups(flags);
    // Made here so that scripts find these names from the start. The Exception class they derive
    // from has been initialised by now.
    for (const char16_t* name : {u"ArrayIndexOutOfBoundsException", u"IndexOutOfBoundsException",
                                 u"NullPointerException", u"FileNotFoundException", u"IOException",
                                 u"IllegalArgumentException", u"IllegalMonitorStateException"})
        GetExceptionClass(PLName(name));
    // A failure during the start must not look like an exception of the first script.
    ctx->ClearException();
    runningThreadCount_ = 0;
    // The thread that made the machine: owner of both standing contexts, so
    // currentThread answers it there. It is never started.
    PLClass* threadClass = flags & 0x01 ? FindTableClass(u"Thread") : nullptr;
    mainThread_ = new PLThread(this, nullptr, threadClass);
    mainContext_->SetOwner(mainThread_);
    parseContext_->SetOwner(mainThread_);
}

void PLVirtualMachine::RegisterOptionalGroups(u32 flags) {
    // Four passes; each is initialised before the next registers anything,
    // so super classes and the classes that prototypes name come first.
    PLClass* classOfClasses = classCache_[kCacheClass];
    // All bits of the mask must be set, not just one. Flags 0x10 bring the geometry classes but
    // not the groups tested with 0x50 or 0x30, which need 0x40 or 0x20 as well; 0x40 alone brings
    // nothing.
    const auto has = [flags](u32 bits) { return (flags & bits) == bits; };
    if (has(0x02)) {
        RegisterClass(new PLStringParserClass(classOfClasses, u"StringParser"));
        RegisterClass(new PLUsageMatcherClass(classOfClasses, u"UsageMatcher"));
        RegisterClass(new PLWindowClass(classOfClasses, u"Window"));
        RegisterSlot(PLClassSlot::kPass1Text, classOfClasses);
    }
    if (has(0x01)) {
        RegisterClass(new PLSystemClass(classOfClasses, u"System"));
        RegisterClass(new PLConsoleClass(classOfClasses, u"Console"));
        RegisterClass(new PLMathClass(classOfClasses, u"Math"));
        RegisterClass(new PLDateClass(classOfClasses, u"Date"));
        RegisterClass(new PLFileClass(classOfClasses, u"File"));
        RegisterClass(new PLInputStreamClass(classOfClasses, u"InputStream"));
        RegisterClass(new PLOutputStreamClass(classOfClasses, u"OutputStream"));
        RegisterClass(new PLRandomAccessFileClass(classOfClasses, u"RandomAccessFile"));
        RegisterSlot(PLClassSlot::kPass1System, classOfClasses);
        RegisterClass(new PLRunnableClass(classOfClasses, u"Runnable"));
        RegisterClass(new PLThreadClass(classOfClasses, u"Thread"));
    }
    if (has(0x04)) {
        RegisterClass(new PLCRC32ContextClass(classOfClasses, u"CRC32Context"));
        RegisterClass(new PLMD5DigestContextClass(classOfClasses, u"MD5DigestContext"));
        RegisterClass(new PLRandomizerClass(classOfClasses, u"Randomizer"));
    }
    // Ends the first pass. A group with classes in several passes tests its bits again in each, as
    // 0x02 does above and below.
    InitializeRegisteredClasses();

    if (has(0x02)) {
        RegisterClass(new PLSmartBufferFileClass(classOfClasses, u"SmartBufferFile"));
        RegisterClass(new PLQvxFileArchiverClass(classOfClasses, u"QvxFileArchiver"));
        RegisterClass(new PLHttpInputStreamClass(classOfClasses, u"HttpInputStream"));
        RegisterSlot(PLClassSlot::kPass2Text, classOfClasses);
    }
    if (has(0x04)) {
        RegisterClass(new PLEncrypt32OutputStreamClass(classOfClasses, u"Encrypt32OutputStream"));
        RegisterClass(new PLDecrypt32InputStreamClass(classOfClasses, u"Decrypt32InputStream"));
        RegisterClass(
            new PLEncryptRSA96OutputStreamClass(classOfClasses, u"EncryptRSA96OutputStream"));
        RegisterClass(
            new PLDecryptRSA96InputStreamClass(classOfClasses, u"DecryptRSA96InputStream"));
    }
    if (has(0x10)) {
        RegisterClass(new PLPointClass(classOfClasses, u"Point"));
        RegisterClass(new PLSizeClass(classOfClasses, u"Size"));
        RegisterClass(new PLRectClass(classOfClasses, u"Rect"));
        RegisterClass(new PLVector2DClass(classOfClasses, u"Vector2D"));
        RegisterClass(new PLAffineClass(classOfClasses, u"Affine"));
        RegisterSlot(PLClassSlot::kPass2Graphics, classOfClasses);
    }
    if (has(0x50))
        RegisterSlot(PLClassSlot::kPass2Sprite, classOfClasses);
    if (has(0x08))
        RegisterSlot(PLClassSlot::kPass2Media, classOfClasses);
    // With no group chosen the pending list is empty, and this call initialises nothing.
    InitializeRegisteredClasses();

    if (has(0x30))
        RegisterSlot(PLClassSlot::kPass3Model, classOfClasses);
    if (has(0x50))
        RegisterSlot(PLClassSlot::kPass3Sprite, classOfClasses);
    InitializeRegisteredClasses();

    if (has(0x50))
        RegisterSlot(PLClassSlot::kPass4Sprite, classOfClasses);
    // The last pass has to be flushed too, or its classes would stay in the table uninitialised.
    InitializeRegisteredClasses();
}

// Takes the machine apart in a fixed order: threads, spare contexts, global members, standing
// contexts, classes, scripts. It can be called again, or on a machine that never started: without
// a main context the large middle part is skipped.
void PLVirtualMachine::Terminate() {
    {
        SSystem::SCriticalSectionLock lock(Lock());
        // Set before the threads are stopped. From here on AddRunningThread refuses newcomers and
        // ReturnCallContext deletes what it gets, so neither list can fill again behind the steps
        // below.
        terminating_ = true;
    }
    StopAllThreads();
    DeleteSpareContexts();
    if (mainContext_) {
        // Classes defined by scripts hold functions whose scopes hold the
        // classes again: collect them, then break them apart.
        SSystem::SPointerArray<PLClass> classes;
        SSystem::SPointerArray<PLObject> globals;
        {
            SSystem::SCriticalSectionLock lock(Lock());
            for (u32 i = 0; i < members_.GetCount(); ++i) {
                PLObject* value = members_.GetEntry(i)->value;
                PLObject* target = value ? value->Dereference() : nullptr;
                // A class the list has no room for stays unbroken: a
                // leak, never a fault.
                if (target && target->GetTypeCode() == kTypeClass &&
                    classes.Add(static_cast<PLClass*>(target)) >= 0)
                    target->AddRef();
            }
            for (u32 i = 0; i < classTable_.GetCount(); ++i) {
                PLObject* value = classTable_.GetEntry(i)->value;
                if (classes.Add(static_cast<PLClass*>(value)) >= 0)
                    value->AddRef();
            }
            // Classes declared in functions, no longer named anywhere but
            // alive: held by their instances, or by loops through their
            // functions' scopes or their static members. (A class the list
            // has no room for keeps a count above zero on its release here,
            // so the set is not changed while it is walked.)
            for (PLClass* cls : scriptClasses_) {
                // The set itself holds no references, so one has to be tried for here. A class
                // that gives none is passed over.
                if (cls->TryAddRef() && classes.Add(cls) < 0)
                    cls->Release();
            }
        }
        // Needs the main context, so it must come before the contexts are deleted.
        members_.ClearWithContext(mainContext_);
        {
            SSystem::SCriticalSectionLock lock(Lock());
            // The slots hold no references and would dangle once the classes go. The 30 has to
            // cover every slot in use, so it must grow along with the cache.
            for (u32 i = 0; i < 30; ++i)
                classCache_[i] = nullptr;
        }
        delete mainContext_;
        delete parseContext_;
        mainContext_ = nullptr;
        parseContext_ = nullptr;
        // The references taken above keep all listed classes alive, so breaking one cannot free
        // another that is still waiting. The first round finishes for every class before the
        // second one starts.
        for (u32 i = 0; i < classes.GetLength(); ++i)
            classes[i]->BreakReferences();
        for (u32 i = 0; i < classes.GetLength(); ++i)
            classes[i]->DropScriptStatics();
        classTable_.Clear();
        // Comes after the table has let go, so for a class that nothing else holds this is the
        // last reference.
        for (u32 i = 0; i < classes.GetLength(); ++i)
            classes[i]->Release();
        SSystem::SCriticalSectionLock lock(Lock());
        // What still lives is held from outside the machine; it must not
        // report its end to a machine that is gone.
        for (PLClass* cls : scriptClasses_)
            cls->ForgetMachine();
        scriptClasses_.clear();
        pendingClasses_.RemoveAll();
        moduleCache_.RemoveAll();
        // The kept scripts go after the globals and classes, because functions held there point
        // into the code of these scripts.
        FreeKeptScripts();
    }
    // Outside the block above, so it also runs without a main context. In a started machine the
    // contexts that had this thread as owner are deleted by now.
    PLObject::Release(mainThread_);
    mainThread_ = nullptr;
    runningThreadCount_ = 0;
    DetachBytecodeMachine();
}

// ---- contexts of calls from the engine ----

PLContext* PLVirtualMachine::TakeCallContext() {
    {
        SSystem::SCriticalSectionLock lock(Lock());
        if (spareContextCount_)
            return spareContexts_[--spareContextCount_];
    }
    return new PLContext(this, nullptr);
}

void PLVirtualMachine::ReturnCallContext(PLContext* ctx) {
    if (!ctx)
        return;
    // Reset before it is stored, so that a context taken again carries nothing over from the call
    // before. It still belongs to this thread alone, so no lock is needed.
    ctx->ResetForNextCall();
    {
        SSystem::SCriticalSectionLock lock(Lock());
        // A machine that is being torn down keeps nothing.
        if (!terminating_ && spareContextCount_ < kSpareContexts) {
            spareContexts_[spareContextCount_++] = ctx;
            return;
        }
    }
    // Reached when all kSpareContexts places are full or the machine is terminating; the lock has
    // been released by then.
    delete ctx;
}

void PLVirtualMachine::DeleteSpareContexts() {
    PLContext* spares[kSpareContexts];
    u32 count = 0;
    {
        SSystem::SCriticalSectionLock lock(Lock());
        count = spareContextCount_;
        // Only the pointers are copied under the lock. The contexts are deleted after it, since no
        // other thread can take them once the count is 0.
        for (u32 i = 0; i < count; ++i)
            spares[i] = spareContexts_[i];
        spareContextCount_ = 0;
    }
    for (u32 i = 0; i < count; ++i)
        delete spares[i];
}

// ---- global members ----

PLObject* PLVirtualMachine::FindMember(PLContext*, PLName name) {
    SSystem::SCriticalSectionLock lock(Lock());
    return members_.Find(name);
}

PLObject* PLVirtualMachine::FindGlobalHinted(PLContext*, PLName name, PLNameHint& hint) {
    SSystem::SCriticalSectionLock lock(Lock());
    const int at = members_.FindIndex(name, hint);
    if (at < 0)
        return nullptr;
    PLObject* value = members_.GetEntry(static_cast<u32>(at))->value;
    // The reference is added while the lock is still held. Otherwise another thread could replace
    // the global and free the value before the caller has it. The caller releases it.
    PLObject::AddRef(value);
    return value;
}

// Takes over the caller's reference to value for the table and answers value with a new one.
// Unlike DefineMember it accepts a name that exists and replaces what it held.
PLObject* PLVirtualMachine::SetMember(PLContext* ctx, PLName name, PLObject* value) {
    PLObject* old = nullptr;
    {
        SSystem::SCriticalSectionLock lock(Lock());
        const int at = members_.FindIndex(name);
        // The old value is taken out, not just overwritten, so that it can be examined and
        // released after the lock.
        if (at >= 0)
            old = members_.RemoveAt(static_cast<u32>(at));
        PLObject::Release(members_.Set(nullptr, name, value));
    }
    // Code compiled to call the function the name held calls what it
    // holds now.
    PLObject* was = old ? old->Dereference() : nullptr;
    // Storing the same function again changes nothing for compiled calls, so its prototypes stay
    // valid. Null or any other value supersedes each of them.
    if (was && was->GetTypeCode() == kTypeFunction && (!value || value->Dereference() != was)) {
        auto* function = static_cast<PLFunctionObject*>(was);
        for (u32 i = 0; i < function->GetPrototypeCount(); ++i)
            function->GetPrototype(i)->Supersede();
    }
    // Must follow the loop above: this may be the last reference to the old function and its
    // prototypes. With a context the release goes through it.
    if (ctx)
        ctx->ReleaseObject(old);
    else
        PLObject::Release(old);
    PLObject::AddRef(value);
    return value;
}

// Defines a name once. If it exists, the first value stays, the new one is released and null is
// answered. The caller's reference to value is thus used up either way. Without a context, null is
// the only sign of the duplicate.
PLObject* PLVirtualMachine::DefineMember(PLContext* ctx, PLName name, PLObject* value) {
    {
        SSystem::SCriticalSectionLock lock(Lock());
        if (members_.FindIndex(name) < 0) {
            PLObject* stored = members_.Set(nullptr, name, value);
            if (stored && stored->GetTypeCode() == kTypeClass &&
                !static_cast<PLClass*>(stored)->GetOuterClass()) {
                // Top-level classes have no outer class.
            }
            return stored;
        }
    }
    SSystem::SString message = Text(name);
    message += u" は二重定義です";
    if (ctx) {
        ctx->RaiseError(message);
        ctx->ReleaseObject(value);
    } else {
        PLObject::Release(value);
    }
    return nullptr;
}

// ---- scripts ----

SSystem::SString PLVirtualMachine::NormalizeScriptPath(const SSystem::SString& path) {
    SSystem::SString normal(path);
    char16_t* units = normal.GetData();
    for (u32 i = 0; units && i < normal.GetLength(); ++i) {
        if (units[i] >= u'A' && units[i] <= u'Z')
            units[i] = static_cast<char16_t>(units[i] - u'A' + u'a');
        else if (units[i] == u'\\')
            units[i] = u'/';
    }
    return normal;
}

// Tries the path as given, then under each search directory in list order; the first that opens
// wins. The caller deletes the file. Null means that no place had it.
SSystem::SFileInterface* PLVirtualMachine::OpenScriptFile(const SSystem::SString& path) {
    const u32 flags = SSystem::kOpenRead | SSystem::kOpenShareRead;
    if (SSystem::SFileInterface* file = SSystem::SFileOpener::GlobalOpenFile(path.GetText(), flags))
        return file;
    for (u32 i = 0; i < searchDirectories_.GetLength(); ++i) {
        SSystem::SString combined = searchDirectories_[i]->CombinePath(path.GetText(), u'\\');
        if (SSystem::SFileInterface* file =
                SSystem::SFileOpener::GlobalOpenFile(combined.GetText(), flags))
            return file;
    }
    return nullptr;
}

PLScript* PLVirtualMachine::LoadScript(PLContext* ctx, const SSystem::SString& path) {
    SSystem::SFileInterface* file = OpenScriptFile(path);
    if (!file) {
        SSystem::SString message(u"'");
        message += path;
        message += u"' を開けませんでした";
        SSystem::SString fileName, lineText;
        u32 index = 0;
        int line = 0;
        if (ctx && ctx->GetCurrentPosition(fileName, lineText, index, line) == 0)
            OutputError(message, fileName, lineText, line, 0);
        else
            OutputError(message, SSystem::SString(u""), SSystem::SString(u""), 0, 0);
        return nullptr;
    }
    SSystem::SStringParser reader;
    NBX_IGNORE_STATUS(reader.LoadStream(file->AsInputStream(), -1),
                      "an unreadable file runs as the text read before the fault");
    // The text is already in the reader, so the file need not stay open while the script runs.
    delete file;
    return RunScriptText(ctx, reader, path);
}

// Loads the text, reports its syntax errors, enters the script in the cache and runs it. Null
// means it was not run. A script that ran is answered whatever came of the run, and stays with the
// machine, so the caller must not delete it. ctx must not be null.
PLScript* PLVirtualMachine::RunScriptText(PLContext* ctx, const SSystem::SString& text,
                                          const SSystem::SString& path) {
    SSystem::SParserErrorLogger logger;
    auto* script = new PLScript;
    script->SetMarkerOption(scriptOption_ != 0);
    script->SetFileName(path);
    NBX_IGNORE_STATUS(script->LoadText(parseContext_ ? parseContext_ : ctx, text, &logger),
                      "syntax errors are reported through the logger below");
    for (u32 i = 0; i < logger.GetErrorCount(); ++i) {
        // An error in an imported file names that file: its line and
        // column are counted in it.
        const auto* entry = logger.GetError(i);
        OutputError(entry->message, entry->fileName.GetLength() ? entry->fileName : path,
                    entry->lineText, entry->line, entry->column);
    }
    if (logger.GetErrorCount()) {
        // The script has neither been cached nor run, so nothing points into it yet and it can be
        // deleted.
        delete script;
        return nullptr;
    }
    {
        SSystem::SCriticalSectionLock lock(Lock());
        const SSystem::SString key = NormalizeScriptPath(path);
        // The script cached under the same path leaves the cache but not
        // the machine: functions and classes it defined, and a context
        // still running it, point into its code.
        if (PLScript* replaced = moduleCache_.TakeAs(key.GetText()))
            KeepScriptLocked(replaced);
        // Entered before the run, so FindLoadedScript already finds the script while its own
        // statements execute.
        if (moduleCache_.SetAs(key.GetText(), script) < 0)
            return nullptr;
    }
    // The frame takes over a reference to the scope it is given, as with the new namespace in
    // Initialize. The machine is the scope here, so it adds one to itself.
    AddRef();
    ctx->PushFrame(nullptr, this, 0, true, nullptr);
    // Saved and restored inside the frame, so that ctx names the same position after the run as
    // before it. The restoring must come before PopFrame.
    PLCode* savedNode = ctx->GetCurrentNode();
    const u32 savedIndex = ctx->GetCurrentIndex();
    PLCodeStream stream(script);
    ctx->ExecuteStatements(stream, nullptr);
    ctx->SetCurrentPosition(savedNode, savedIndex);
    ctx->PopFrame();
    return script;
}

// For callers that do not hold the lock. The machine owns the script from here on and deletes it
// when it terminates or is destroyed.
void PLVirtualMachine::KeepScript(PLScript* script) {
    SSystem::SCriticalSectionLock lock(Lock());
    KeepScriptLocked(script);
}

void PLVirtualMachine::KeepScriptLocked(PLScript* script) {
    if (keptScripts_.Add(script) < 0) {
        // No room to keep it: a leak, never a fault.
    }
}

PLScript* PLVirtualMachine::FindLoadedScript(const SSystem::SString& path) {
    SSystem::SCriticalSectionLock lock(Lock());
    // Uses the same key as RunScriptText, so a script loaded as "Lib\A.pl" is also found as
    // "lib/a.pl".
    const SSystem::SString key = NormalizeScriptPath(path);
    return moduleCache_.GetAs(key.GetText());
}

// Adds a record to the error list and raises nothing in a context. Callers pass 0 where they know
// no line or column.
void PLVirtualMachine::OutputError(const SSystem::SString& message, const SSystem::SString& file,
                                   const SSystem::SString& lineText, int line, int column) {
    auto* error = new PLScriptError;
    error->message = message;
    error->fileName = file;
    error->lineText = lineText;
    error->line = line;
    error->column = column;
    if (errors_.Add(error) < 0) {
        // The record is dropped when the list cannot grow.
    }
}

// ---- threads ----

bool PLVirtualMachine::AddRunningThread(PLRunningThread* thread) {
    SSystem::SCriticalSectionLock lock(Lock());
    if (terminating_)
        return false;
    thread->previous_ = nullptr;
    thread->next_ = runningThreads_;
    if (runningThreads_)
        runningThreads_->previous_ = thread;
    runningThreads_ = thread;
    ++runningThreadCount_;
    return true;
}

void PLVirtualMachine::RemoveRunningThread(PLRunningThread* thread) {
    SSystem::SCriticalSectionLock lock(Lock());
    // A thread without a predecessor that is not the head is not in the list. It leaves here with
    // the count untouched, so removing a thread twice does no harm.
    if (thread->previous_)
        thread->previous_->next_ = thread->next_;
    else if (runningThreads_ == thread)
        runningThreads_ = thread->next_;
    else
        return;
    if (thread->next_)
        thread->next_->previous_ = thread->previous_;
    // Cleared links are what lets the test above recognise a thread that was already removed.
    thread->previous_ = nullptr;
    thread->next_ = nullptr;
    --runningThreadCount_;
}

u32 PLVirtualMachine::GetRunningThreadCount() const {
    SSystem::SCriticalSectionLock lock(Lock());
    return runningThreadCount_;
}

void PLVirtualMachine::StopAllThreads() {
    // Never frees anything while a registered thread runs: each round stops
    // the threads it saw and waits until they have left the list.
    while (true) {
        SSystem::SPointerArray<PLRunningThread> threads;
        {
            SSystem::SCriticalSectionLock lock(Lock());
            // The references keep the threads alive after the lock is released. Stop has to run
            // without it, since a thread needs the same lock to leave the list through
            // RemoveRunningThread.
            for (PLRunningThread* t = runningThreads_; t; t = t->next_) {
                if (threads.Add(t) >= 0)
                    t->AddThreadReference();
            }
        }
        if (!threads.GetLength())
            return;
        for (u32 i = 0; i < threads.GetLength(); ++i) {
            NBX_IGNORE_STATUS(
                threads[i]->Stop(),
                "the tries are bounded; the next round asks the threads still listed");
            threads[i]->ReleaseThreadReference();
        }
    }
}

// ---- compiled code ----

bool PLVirtualMachine::FindCompiledPosition(CompiledPosition& out, u32 codeOffset,
                                            u32 codeSegment) {
    // The results go to local variables first, so out stays unchanged when there is no runner or
    // it finds nothing.
    PLCode* node = nullptr;
    u32 index = 0;
    if (!compiledCodeRunner_ ||
        !compiledCodeRunner_->FindCompiledPosition(node, index, codeOffset, codeSegment))
        return false;
    out.node = node;
    out.index = index;
    return true;
}

// Takes ownership of the runner, which DetachBytecodeMachine deletes; the machine is only pointed
// to. The runner attached before goes first, so the same one must not be passed again.
void PLVirtualMachine::AttachBytecodeMachine(ULCZerova2::VirtualMachine* machine,
                                             PLCompiledCodeRunner* runner) {
    DetachBytecodeMachine();
    attachedMachine_ = machine;
    compiledCodeRunner_ = runner;
}

void PLVirtualMachine::DetachBytecodeMachine() {
    if (compiledCodeRunner_) {
        // The runner is detached while it still exists, then deleted. Both pointers end up null,
        // so a further call does nothing.
        compiledCodeRunner_->Detach();
        delete compiledCodeRunner_;
    }
    compiledCodeRunner_ = nullptr;
    attachedMachine_ = nullptr;
}

bool PLVirtualMachine::HandleException(ULCZerova2::VirtualMachine*, ULCZerova2Processor::Context*,
                                       const char16_t*) {
    return true;
}

}  // namespace Pellion
