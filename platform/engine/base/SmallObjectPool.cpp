#include "platform/engine/base/SmallObjectPool.h"

#include <new>

namespace engine {
namespace {

// Under AddressSanitizer every block comes from the sanitizer, so that it sees each use after
// free (g++ says so with __SANITIZE_ADDRESS__, clang with __has_feature).
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define LUDO_POOL_UNDER_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(LUDO_POOL_UNDER_ASAN)
constexpr bool kPooling = false;
#else
constexpr bool kPooling = true;
#endif

constexpr std::size_t kGranule = 16;
constexpr std::size_t kClasses = SmallObjectPool::kLargest / kGranule;
// A thread keeps at most this many free blocks per class; the rest go back to the allocator.
constexpr std::size_t kMaxFree = 4096;

struct FreeBlock {
  FreeBlock* next;
};

// Plain data with no destructor: objects that die late at exit (held by singletons) may still
// return their blocks after the thread's other objects are gone. What a thread holds when it
// ends stays with the process.
struct FreeLists {
  FreeBlock* head[kClasses] = {};
  std::size_t count[kClasses] = {};
};

FreeLists& lists() {
  thread_local FreeLists perThread;
  return perThread;
}

std::size_t classOf(std::size_t size) {
  return size == 0 ? 0 : (size - 1) / kGranule;
}

}  // namespace

void* SmallObjectPool::allocate(std::size_t size) {
  if (!kPooling || size > kLargest)
    return ::operator new(size);
  const std::size_t c = classOf(size);
  FreeLists& free = lists();
  if (FreeBlock* b = free.head[c]) {
    free.head[c] = b->next;
    --free.count[c];
    return b;
  }
  return ::operator new((c + 1) * kGranule);
}

void SmallObjectPool::deallocate(void* block, std::size_t size) noexcept {
  if (!block)
    return;
  if (!kPooling || size > kLargest) {
    ::operator delete(block, size);
    return;
  }
  const std::size_t c = classOf(size);
  FreeLists& free = lists();
  if (free.count[c] >= kMaxFree) {
    ::operator delete(block, (c + 1) * kGranule);
    return;
  }
  auto* b = static_cast<FreeBlock*>(block);
  b->next = free.head[c];
  free.head[c] = b;
  ++free.count[c];
}

}  // namespace engine
