// MIDI input on RtMidi: the ALSA sequencer where it can be opened, else a JACK server; neither
// means no ports. Event loop and start-up thread; RtMidi calls handlers on its own threads.
#pragma once

#include "control/midi_system.h"

namespace qv {

class RtMidiSystem final : public MidiSystem {
 public:
  std::vector<std::optional<std::string>> list_input_ports() override;
  std::unique_ptr<MidiInputPort> open_input(size_t index, const std::optional<std::string>& listed_name,
                                            const std::string& client_name, const std::string& connection_name,
                                            MidiMessageHandler handler, void* context) override;
};

}  // namespace qv
