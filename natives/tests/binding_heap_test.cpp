// Saved heaps of the bindings' objects: one object of each factory, as a
// script creates it, saves into a heap record that another machine with
// the same factories reads back and saves again to the same bytes; the
// record cut short anywhere is refused with 1, never read past its end.
// With NBX_WRITE_FUZZ_SEEDS naming a folder, the record is also written
// there, as a seed for the heap fuzz target.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "natives/native_declarations.h"
#include "runtime/file/memory_reference_file.h"
#include "runtime/memory/smart_buffer.h"
#include "vm/tests/support/program.h"
#include "vm/tests/support/test_machine.h"

namespace {

using ULCZerova2::Object;
using ULCZerova2::ObjectFactory;
using ULCZerova2::Testing::TestMachine;

struct Factory {
    const char* name;
    ObjectFactory make;
};

const std::vector<Factory>& Factories() {
    static const std::vector<Factory> all = {
#define ULC_TEST_FACTORY(name) {#name, ulc_new_object_##name},
        ULC_BINDING_FACTORIES(ULC_TEST_FACTORY)
#undef ULC_TEST_FACTORY
    };
    return all;
}

// A machine that knows every factory, with the class imports in the order
// of the list, so that two such machines agree on the saved indexes.
struct BindingMachine {
    BindingMachine() {
        context.machine = &machine;
        for (const Factory& factory : Factories()) {
            if (Object* sample = factory.make(&context, 0)) {
                machine.AddFactory(sample->GetScriptClassName(), factory.make);
                machine.GetObjectImport(sample->GetScriptClassName());
                delete sample;
            }
        }
    }
    ~BindingMachine() { machine.Heap(7).ReleaseAll(&machine, &context); }

    std::vector<u8> Save() {
        SSystem::SSmartBuffer out;
        EXPECT_EQ(machine.Heap(7).PrepareSave(&machine, &context), 0);
        EXPECT_EQ(machine.Heap(7).SaveObjects(&out, &machine, &context), 0);
        return ULCZerova2::Testing::FileBytes(out);
    }
    NBXError Load(std::vector<u8> bytes, std::size_t length) {
        SSystem::SMemoryReferenceFile in;
        in.Open(bytes.data(), static_cast<u32>(length));
        return machine.Heap(7).LoadObjects(&in, &machine, &context);
    }

    TestMachine machine;
    ULCZerova2Processor::Context context{};
};

void WriteSeed(const std::string& name, const std::vector<u8>& bytes) {
    const char* folder = std::getenv("NBX_WRITE_FUZZ_SEEDS");
    if (!folder || !*folder)
        return;
    std::ofstream out(std::string(folder) + "/" + name, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

TEST(BindingHeap, EveryObjectRoundTripsAndAShortRecordIsRefused) {
    BindingMachine first;
    int made = 0;
    for (const Factory& factory : Factories()) {
        Object* object = factory.make(&first.context, 0);
        if (!object)
            continue;
        ASSERT_GE(first.machine.Heap(7).AddObject(object), 0) << factory.name;
        ++made;
    }
    // Some bindings (the nested machine) need more than a bare context:
    // most must still be there.
    EXPECT_GE(made, static_cast<int>(Factories().size()) - 2);
    const std::vector<u8> saved = first.Save();
    WriteSeed("every_binding", saved);

    BindingMachine second;
    ASSERT_EQ(second.Load(saved, saved.size()), 0);
    EXPECT_EQ(second.machine.Heap(7).count, static_cast<u32>(made));
    EXPECT_EQ(second.machine.Heap(7).AfterLoad(&second.machine, &second.context), 0);
    EXPECT_EQ(second.Save(), saved);

    for (std::size_t cut = 0; cut < saved.size(); ++cut) {
        BindingMachine third;
        EXPECT_EQ(third.Load(saved, cut), 1) << "cut at " << cut;
    }
}

// Each object alone, so that a record that reads more or less than it
// wrote shows up as its own class.
TEST(BindingHeap, EachObjectAloneReadsBackWhatItWrote) {
    for (const Factory& factory : Factories()) {
        SCOPED_TRACE(factory.name);
        BindingMachine first;
        Object* object = factory.make(&first.context, 0);
        if (!object)
            continue;
        ASSERT_GE(first.machine.Heap(7).AddObject(object), 0);
        const std::vector<u8> saved = first.Save();
        WriteSeed(std::string("one_") + factory.name, saved);
        BindingMachine second;
        ASSERT_EQ(second.Load(saved, saved.size()), 0);
        EXPECT_EQ(second.Save(), saved);
    }
}

}  // namespace
