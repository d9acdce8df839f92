// The MIDI input facility the controllers use: list the input ports, open one with a callback
// that receives every complete message, close it. RtMidi implements it (rtmidi_system.h);
// tests script one. Called from the event loop and the start-up thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace qv {

// Called on the MIDI system's thread once per message, system-exclusive and real-time
// messages included.
using MidiMessageHandler = void (*)(void* context, std::span<const uint8_t> message);

// An open input. Destroying it closes the port and returns only once no call of its handler
// is running or can start, so the handler's context may be freed right after.
class MidiInputPort {
 public:
  virtual ~MidiInputPort() = default;
};

class MidiSystem {
 public:
  virtual ~MidiSystem() = default;
  // The input ports in the system's order: each one's name, or nothing when it cannot be read.
  // No MIDI system at all is an empty list, never an error.
  virtual std::vector<std::optional<std::string>> list_input_ports() = 0;
  // Opens the port listed at `index` under `listed_name` (a port that is no longer there, or
  // any failure, answers null). `client_name` names our side's client, `connection_name` its port.
  virtual std::unique_ptr<MidiInputPort> open_input(size_t index, const std::optional<std::string>& listed_name,
                                                    const std::string& client_name, const std::string& connection_name,
                                                    MidiMessageHandler handler, void* context) = 0;
};

}  // namespace qv
