#include <windows.h>

#include <gtest/gtest.h>

#include "runtime/object/allocator_hooks.h"
#include "runtime/string/string.h"

namespace {

// A host finds the allocator words by name in the executable's export table.
TEST(AllocatorHooksTest, TheExecutableExportsTheWords) {
    HMODULE self = GetModuleHandleW(nullptr);
    ASSERT_NE(self, nullptr);
    EXPECT_EQ(reinterpret_cast<void*>(GetProcAddress(self, "nbx_stub_malloc")),
              reinterpret_cast<void*>(&nbx_stub_malloc));
    EXPECT_EQ(reinterpret_cast<void*>(GetProcAddress(self, "nbx_stub_free")),
              reinterpret_cast<void*>(&nbx_stub_free));
    EXPECT_EQ(reinterpret_cast<void*>(GetProcAddress(self, "nbx_stub_relloc")),
              reinterpret_cast<void*>(&nbx_stub_relloc));
}

// The defaults work before anything replaces them.
TEST(AllocatorHooksTest, DefaultWordsAllocate) {
    void* block = nbx_stub_malloc(16);
    ASSERT_NE(block, nullptr);
    block = nbx_stub_relloc(block, 64);
    ASSERT_NE(block, nullptr);
    nbx_stub_free(block);
    SSystem::SString s(u"through the default words");
    EXPECT_EQ(s.GetLength(), 25u);
}

}  // namespace
