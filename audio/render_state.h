// RenderState: everything the real-time render works on, owned by exactly one driver at a time
// (the output stream's callback or the headless clock) and moved, never shared.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "audio/command_ring.h"
#include "audio/deck/deck_state.h"
#include "audio/param_block.h"
#include "audio/retire.h"
#include "audio/sampler/pad_slot.h"
#include "audio/telemetry_buffer.h"

namespace qv {

struct RenderState {
  std::shared_ptr<ParamBlock> params;
  RezoreCommandRing::Consumer commands;
  RetireSide retire;
  TelemetryBuffer::Writer telemetry;

  std::array<DeckState, kDeckCount> decks;
  std::array<PadSlot, kPadCount> pads;
  std::unique_ptr<RecordingWriter> recorder;
  bool sandbox_active = false;
  std::array<float, kDeckCount> sandbox_gains{};

  uint32_t sample_rate = 48000;
  uint32_t channels = 2;
};

// Takes every pending command from the ring and applies it, in push order, before any audio
// of this render call. A kind above 20 is taken and ends the drain; the rest wait for the next call.
void rezore_drain_commands(RenderState& state);

// Applies one command to the render state; takes ownership of what it carries.
void rezore_apply_command(RenderState& state, RezoreCommand& command);

}  // namespace qv
