// Memory for small objects that a game makes and drops by the thousand (actions: every token
// step is a handful of them). Blocks are kept on a free list per size class and per thread and
// reused, so a busy frame does not go through the general allocator for each one. Blocks freed
// on another thread join that thread's lists. Under AddressSanitizer every block goes to the
// general allocator, so that a use after free is still caught.
#pragma once

#include <cstddef>

namespace engine {

class SmallObjectPool {
 public:
  static constexpr std::size_t kLargest = 256;  // larger objects use the general allocator

  static void* allocate(std::size_t size);
  static void deallocate(void* block, std::size_t size) noexcept;
};

// Derive from this (alongside the usual base) to take the class's memory from the pool. The
// class must have a virtual destructor, so that the size of the object deleted is its real size.
struct PooledObject {
  static void* operator new(std::size_t size) { return SmallObjectPool::allocate(size); }
  static void operator delete(void* block, std::size_t size) noexcept {
    SmallObjectPool::deallocate(block, size);
  }
};

}  // namespace engine
