// The command ring into the render (4096 records) and its sender. Any number of threads send;
// the sender's mutex makes them one producer, so the ring itself stays single-producer.
#pragma once

#include <mutex>
#include <string_view>

#include "audio/rezore_command.h"
#include "audio/spsc_ring.h"
#include "common/result.h"

namespace qv {

using RezoreCommandRing = SpscRing<RezoreCommand, 4096>;

inline constexpr std::string_view kCommandRingFullError = "Audio engine command ring buffer full";

class CommandSender {
 public:
  CommandSender() = default;
  explicit CommandSender(RezoreCommandRing::Producer producer) : producer_(std::move(producer)) {}

  // Pushes the command. When the ring is full the command's shared data is released (a
  // recording writer finished and freed) and the ring-full error is answered.
  Status send(RezoreCommand command);

 private:
  std::mutex mutex_;  // leaf lock: nothing else is taken while it is held
  RezoreCommandRing::Producer producer_;
};

}  // namespace qv
