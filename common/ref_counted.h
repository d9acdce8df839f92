// Intrusive reference counting for the large immutable data that the audio thread receives
// inside commands (decoded audio, beat grids, stem sets, pad sounds). A raw pointer handed
// through a command carries exactly one reference: detach() on the sending side, adopt() on
// the receiving side. Dropping the last reference deletes the object, so the audio thread
// hands references to the retire thread instead of dropping them itself.
#pragma once

#include <atomic>
#include <cstdint>
#include <utility>

namespace qv {

class RefCounted {
 public:
  RefCounted(const RefCounted&) = delete;
  RefCounted& operator=(const RefCounted&) = delete;

  void add_ref() const {
    // relaxed: a new reference is made from an existing one, which already keeps the object alive.
    refs_.fetch_add(1, std::memory_order_relaxed);
  }
  void release() const {
    // acq_rel: the last releaser must see every write made through the other references
    // before it deletes the object.
    if (refs_.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
  }
  uint32_t ref_count() const { return refs_.load(std::memory_order_acquire); }

 protected:
  RefCounted() = default;
  virtual ~RefCounted() = default;

 private:
  mutable std::atomic<uint32_t> refs_{1};
};

// Owning handle of one reference.
template <class T>
class Ref {
 public:
  Ref() = default;
  Ref(std::nullptr_t) {}
  Ref(const Ref& other) : ptr_(other.ptr_) {
    if (ptr_) ptr_->add_ref();
  }
  Ref(Ref&& other) noexcept : ptr_(std::exchange(other.ptr_, nullptr)) {}
  template <class U>
  Ref(Ref<U>&& other) noexcept : ptr_(other.detach()) {}
  ~Ref() { reset(); }

  Ref& operator=(Ref other) noexcept {
    std::swap(ptr_, other.ptr_);
    return *this;
  }

  // Takes over the one reference a raw pointer carries (from make_ref's object or a command).
  static Ref adopt(T* raw) {
    Ref r;
    r.ptr_ = raw;
    return r;
  }
  // Gives up ownership without releasing: the caller now carries the reference.
  T* detach() { return std::exchange(ptr_, nullptr); }

  void reset() {
    if (T* p = std::exchange(ptr_, nullptr)) p->release();
  }

  T* get() const { return ptr_; }
  T* operator->() const { return ptr_; }
  T& operator*() const { return *ptr_; }
  explicit operator bool() const { return ptr_ != nullptr; }
  friend bool operator==(const Ref& a, const Ref& b) { return a.ptr_ == b.ptr_; }

 private:
  T* ptr_ = nullptr;
};

template <class T, class... Args>
Ref<T> make_ref(Args&&... args) {
  return Ref<T>::adopt(new T(std::forward<Args>(args)...));
}

}  // namespace qv
