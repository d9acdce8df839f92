// Single-producer single-consumer ring of fixed capacity N. Counters run 0..2N-1 so that a
// full ring (distance N) and an empty one (distance 0) differ without a spare slot. Each side
// caches the other side's counter and reloads it only when the cache says full or empty.
// Push and pop never block, allocate or call the system.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>

namespace qv {

template <class T, size_t N>
class SpscRing {
  static_assert(N > 0);

 public:
  static constexpr size_t kCapacity = N;
  class Producer;
  class Consumer;

  // Makes the shared part (allocated once) and its two handles.
  static std::pair<Producer, Consumer> make() {
    auto shared = std::make_shared<Shared>();
    return {Producer(shared), Consumer(shared)};
  }

 private:
  static constexpr uint32_t kWrap = 2 * N;
  static constexpr uint32_t next(uint32_t c) { return c + 1 == kWrap ? 0 : c + 1; }
  static constexpr size_t slot(uint32_t c) { return c < N ? c : c - N; }
  static constexpr uint32_t distance(uint32_t head, uint32_t tail) {
    return tail >= head ? tail - head : tail + kWrap - head;
  }

  struct Shared {
    alignas(128) std::atomic<uint32_t> head{0};  // written by the consumer only
    alignas(128) std::atomic<uint32_t> tail{0};  // written by the producer only
    alignas(128) T slots[N]{};
  };

 public:
  class Producer {
   public:
    Producer() = default;
    // Answers false (and leaves `item` untouched) when the ring is full.
    bool push(const T& item) {
      // relaxed: only this thread writes tail.
      const uint32_t tail = shared_->tail.load(std::memory_order_relaxed);
      if (distance(cached_head_, tail) == N) {
        // acquire: the consumer's pops up to head happened before we reuse their slots.
        cached_head_ = shared_->head.load(std::memory_order_acquire);
        if (distance(cached_head_, tail) == N) return false;
      }
      shared_->slots[slot(tail)] = item;
      // release: publishes the slot written above.
      shared_->tail.store(next(tail), std::memory_order_release);
      return true;
    }
    // The consumer handle has been dropped.
    bool peer_gone() const { return shared_.use_count() == 1; }
    explicit operator bool() const { return shared_ != nullptr; }

   private:
    friend class SpscRing;
    explicit Producer(std::shared_ptr<Shared> s) : shared_(std::move(s)) {}
    std::shared_ptr<Shared> shared_;
    uint32_t cached_head_ = 0;
  };

  class Consumer {
   public:
    Consumer() = default;
    // Copies the oldest record into `out`; false when the ring is empty.
    bool pop(T& out) {
      // relaxed: only this thread writes head.
      const uint32_t head = shared_->head.load(std::memory_order_relaxed);
      if (cached_tail_ == head) {
        // acquire: the producer's slot write happened before its tail store.
        cached_tail_ = shared_->tail.load(std::memory_order_acquire);
        if (cached_tail_ == head) return false;
      }
      out = shared_->slots[slot(head)];
      // release: the slot has been read before the producer may overwrite it.
      shared_->head.store(next(head), std::memory_order_release);
      return true;
    }
    bool peer_gone() const { return shared_.use_count() == 1; }
    explicit operator bool() const { return shared_ != nullptr; }

    // For tests: the raw counters.
    uint32_t head_for_test() const { return shared_->head.load(std::memory_order_acquire); }
    uint32_t tail_for_test() const { return shared_->tail.load(std::memory_order_acquire); }

   private:
    friend class SpscRing;
    explicit Consumer(std::shared_ptr<Shared> s) : shared_(std::move(s)) {}
    std::shared_ptr<Shared> shared_;
    uint32_t cached_tail_ = 0;
  };
};

}  // namespace qv
