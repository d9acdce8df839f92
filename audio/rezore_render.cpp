// The render cycle: one call renders one output buffer on the audio thread (or the headless
// clock). It never allocates, locks, logs or touches files.
#include "audio/render_state.h"

#include <algorithm>
#include <utility>

namespace qv {

RenderState rezore_new(uint32_t sample_rate, uint32_t channels, std::shared_ptr<ParamBlock> params,
                       RezoreCommandRing::Consumer commands, TelemetryBuffer::Writer telemetry) {
  RenderState s;
  s.retire = RetireSide::start();
  s.params = std::move(params);
  s.commands = std::move(commands);
  s.telemetry = std::move(telemetry);
  for (DeckState& deck : s.decks) deck.grid = make_ref<BeatGrid>();
  rezore_set_sample_rate(s, sample_rate, channels);
  return s;
}

void rezore_set_sample_rate(RenderState& s, uint32_t sample_rate, uint32_t channels) {
  s.sample_rate = sample_rate;
  s.channels = channels >= 3 ? channels : 2;
}

void rezore_render(RenderState& s, float* out, size_t n_samples) {
  rezore_drain_commands(s);
  if (n_samples == 0) return;
  const size_t frames = n_samples / s.channels;
  std::fill(out, out + frames * s.channels, 0.0f);
}

}  // namespace qv
