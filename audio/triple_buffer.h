// Lock-free triple buffer: one writer publishes whole records, one reader always gets the
// newest complete one. Three slots: the writer owns one, the reader owns one, and the third
// ("middle") is exchanged atomically together with a "fresh" bit.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <utility>

namespace qv {

template <class T>
class TripleBuffer {
  static constexpr uint8_t kFresh = 0x4;  // the middle slot holds a record not yet read
  static constexpr uint8_t kIndex = 0x3;

  struct Shared {
    std::array<T, 3> slots{};  // zero-initialised: readers see zeros before the first publish
    alignas(64) std::atomic<uint8_t> middle{1};
  };

 public:
  class Writer {
   public:
    Writer() = default;
    // The record being built; publish() makes it the newest.
    T& input() { return shared_->slots[back_]; }
    void publish() {
      // acq_rel: release publishes the record written into our slot; acquire takes the slot
      // the reader may have just handed back, whose reads finished before its exchange.
      const uint8_t old = shared_->middle.exchange(static_cast<uint8_t>(back_ | kFresh), std::memory_order_acq_rel);
      back_ = old & kIndex;
    }
    explicit operator bool() const { return shared_ != nullptr; }

   private:
    friend class TripleBuffer;
    explicit Writer(std::shared_ptr<Shared> s) : shared_(std::move(s)) {}
    std::shared_ptr<Shared> shared_;
    uint8_t back_ = 0;
  };

  class Reader {
   public:
    Reader() = default;
    // Switches to the newest record if one was published since the last call; answers it.
    const T& read() {
      // relaxed pre-check; the exchange below carries the ordering.
      if (shared_->middle.load(std::memory_order_relaxed) & kFresh) {
        // acq_rel: acquire sees the writer's record; release hands our old slot back.
        const uint8_t old = shared_->middle.exchange(front_, std::memory_order_acq_rel);
        front_ = old & kIndex;
      }
      return shared_->slots[front_];
    }
    explicit operator bool() const { return shared_ != nullptr; }

   private:
    friend class TripleBuffer;
    explicit Reader(std::shared_ptr<Shared> s) : shared_(std::move(s)) {}
    std::shared_ptr<Shared> shared_;
    uint8_t front_ = 2;
  };

  static std::pair<Writer, Reader> make() {
    auto shared = std::make_shared<Shared>();
    return {Writer(shared), Reader(shared)};
  }
};

}  // namespace qv
