// Intrusive reference counting shared by every engine object (nodes, actions, requests).
#pragma once

#include <cstddef>
#include <utility>

namespace engine {

// Objects count their owners and delete themselves when the last one lets go. The count starts at
// 0, so a new object, which must come from new, belongs to nobody until a RefPtr takes it.
class Ref {
 public:
  Ref() = default;
  Ref(const Ref&) = delete;
  Ref& operator=(const Ref&) = delete;
  virtual ~Ref() = default;

  void retain() { ++refCount_; }
  void release() {
    if (--refCount_ == 0)
      delete this;
  }
  int referenceCount() const { return refCount_; }

 private:
  int refCount_ = 0;
};

// Owning handle to a Ref-derived object. Copying shares ownership.
template <typename T>
class RefPtr {
 public:
  RefPtr() = default;
  RefPtr(std::nullptr_t) {}
  RefPtr(T* p) : p_(p) {
    if (p_)
      p_->retain();
  }
  RefPtr(const RefPtr& o) : RefPtr(o.p_) {}
  RefPtr(RefPtr&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
  template <typename U>
  RefPtr(const RefPtr<U>& o) : RefPtr(o.get()) {}
  ~RefPtr() {
    if (p_)
      p_->release();
  }
  // The argument is already a counted handle; after the swap it releases the old object as it goes
  // away, so self-assignment also works.
  RefPtr& operator=(RefPtr o) noexcept {
    std::swap(p_, o.p_);
    return *this;
  }

  T* get() const { return p_; }
  T* operator->() const { return p_; }
  T& operator*() const { return *p_; }
  explicit operator bool() const { return p_ != nullptr; }
  // Does not retain: the plain pointer is good only while some handle holds the object.
  operator T*() const { return p_; }

 private:
  T* p_ = nullptr;
};

template <typename T, typename... Args>
RefPtr<T> makeRef(Args&&... args) {
  return RefPtr<T>(new T(std::forward<Args>(args)...));
}

}  // namespace engine
