// The process-wide keyboard hook comes into being on the first keyboard use, inside calls that must
// not throw: running out of memory at that moment must not end the host's process.
#include <gtest/gtest.h>

#include <cstdlib>
#include <new>

#include "input/keyboard_hook.h"

namespace {

bool failAllocations = false;

}  // namespace

void* operator new(std::size_t size) {
    if (!failAllocations) {
        if (void* memory = std::malloc(size == 0 ? 1 : size)) return memory;
    }
    throw std::bad_alloc();
}

void operator delete(void* memory) noexcept { std::free(memory); }

void operator delete(void* memory, std::size_t /*size*/) noexcept { std::free(memory); }

namespace {

TEST(KeyboardHookFirstUse, NeedsNoAllocation) {
    failAllocations = true;
    input::KeyboardHook& hook = input::KeyboardHook::Instance();
    failAllocations = false;
    EXPECT_EQ(&hook, &input::KeyboardHook::Instance());
    EXPECT_EQ(hook.users, 0);
    EXPECT_TRUE(hook.entries.empty());
}

}  // namespace
