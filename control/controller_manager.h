// ControllerManager: the controller subsystem's handle. It holds the mapping rules, the MIDI
// learn record and one open input per MIDI port, and lists the attached controllers. Created
// by the start-up thread, then used from the event loop; its inputs call back on MIDI threads.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "control/engine_link.h"
#include "control/hid_system.h"
#include "control/midi_dispatch.h"
#include "control/midi_mappings.h"
#include "control/midi_system.h"

namespace qv {

struct ControllerInfo {
  std::string id;
  std::string name;
  std::string protocol;
  bool connected = true;
};

// Appends the list as a compact JSON array of {"id","name","protocol","connected"} objects.
void append_controller_list(std::string& out, const std::vector<ControllerInfo>& list);

class ControllerManager {
 public:
  ControllerManager(std::shared_ptr<MidiSystem> midi, std::shared_ptr<HidSystem> hid);
  // Closes every input before its callback state goes.
  ~ControllerManager();
  ControllerManager(const ControllerManager&) = delete;
  ControllerManager& operator=(const ControllerManager&) = delete;

  // Shared with every connection's callback state.
  const std::shared_ptr<MappingRules> rules = std::make_shared<MappingRules>();
  const std::shared_ptr<LastMidiMessage> last_message = std::make_shared<LastMidiMessage>();

  // Closes every input, then opens one per port present now; answers how many opened.
  // A reconnect starts every port's takeover memory and script variables afresh.
  size_t reconnect_midi_inputs(const EngineLink& engine);

  // The MIDI input ports, then the HID devices of the DJ-equipment vendors.
  std::vector<ControllerInfo> enumerate_hardware_controllers();

 private:
  struct Connection {
    std::unique_ptr<MidiCallbackState> state;
    std::unique_ptr<MidiInputPort> input;  // closed first: see close_connections()
  };
  void close_connections();

  std::shared_ptr<MidiSystem> midi_;
  std::shared_ptr<HidSystem> hid_;
  std::mutex connections_mutex_;
  std::vector<Connection> connections_;
};

// The default mapping, every MIDI input connected. `midi` and `hid` default to RtMidi and hidapi.
std::shared_ptr<ControllerManager> controller_manager_new(const EngineLink& engine,
                                                          std::shared_ptr<MidiSystem> midi = nullptr,
                                                          std::shared_ptr<HidSystem> hid = nullptr);

}  // namespace qv
