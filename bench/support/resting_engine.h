// An engine handle without drivers for the command benchmarks: its render state rests in the
// slot (a benchmark may drain the ring between batches as a render call would), and its two
// status flags (fallback, governor) start at `flags`.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "audio/rezore.h"

namespace qv::bench {

inline std::shared_ptr<AudioRezore> resting_engine(uint8_t flags) {
  std::shared_ptr<ParamBlock> params = make_param_block();
  auto [producer, consumer] = RezoreCommandRing::make();
  auto [telemetry_writer, telemetry_reader] = TelemetryBuffer::make();
  auto slot = std::make_shared<RenderStateSlot>(
      rezore_new(48000, 2, params, std::move(consumer), std::move(telemetry_writer)));
  auto flag = [flags] { return std::make_shared<std::atomic<uint8_t>>(flags); };
  return std::make_shared<AudioRezore>(std::move(params), std::move(slot), std::move(producer),
                                       std::move(telemetry_reader), flag(), flag(), nullptr, &rezore_render);
}

}  // namespace qv::bench
