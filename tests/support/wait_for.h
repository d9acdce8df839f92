// Polls a condition that another thread makes true, with a deadline: tests wait for effects,
// never for a fixed time.
#pragma once

#include <chrono>
#include <thread>

namespace qv::test {

template <class Pred>
bool wait_for(Pred pred, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!pred()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

}  // namespace qv::test
