// The controller manager: connections and the controller list. Event loop and start-up thread;
// `connections_mutex_` is held while inputs are closed and opened.
#include "control/controller_manager.h"

#include <algorithm>
#include <cstdio>

#include "common/json.h"
#include "control/hidapi_system.h"
#include "control/rtmidi_system.h"
#include "control/script_text.h"

namespace qv {
namespace {

// Owns the open MIDI inputs and builds the controller list shown to callers. A reconnect closes
// the old inputs, asks for the ports present and gives each one a fresh callback state that shares
// the manager's rules and last-message record; messages then flow through deliver into the
// dispatcher. Listing is separate: it queries the MIDI and HID systems anew and does not consult
// the open connections. This table is the filter that decides which HID devices appear there.
constexpr uint16_t kDjVendorIds[] = {0x06F8, 0x08E4, 0x13E5, 0x15E4, 0x17CC, 0x2B73};

// The context is the raw pointer that reconnect_midi_inputs takes from its unique_ptr, so the
// state must stay alive for as long as the input can call back.
void deliver(void* context, std::span<const uint8_t> message) {
  midi_input_callback(*static_cast<MidiCallbackState*>(context), message);
}

// Vendor 0x06F8 with product 0x0001 gives "hid:06f8:0001": 13 characters and a terminator, within
// the 16 bytes. Two units of the same model get the same id.
std::string hid_id(uint16_t vendor, uint16_t product) {
  char text[16];
  std::snprintf(text, sizeof text, "hid:%04x:%04x", vendor, product);
  return text;
}

}  // namespace

void append_controller_list(std::string& out, const std::vector<ControllerInfo>& list) {
  json::append_list(out, list, [](const ControllerInfo& c, std::string& o) {
    json::Writer w(o);
    w.begin_object();
    w.field("id", c.id);
    w.field("name", c.name);
    w.field("protocol", c.protocol);
    w.field("connected", c.connected);
    w.end_object();
  });
}

ControllerManager::ControllerManager(std::shared_ptr<MidiSystem> midi, std::shared_ptr<HidSystem> hid)
    : midi_(std::move(midi)), hid_(std::move(hid)) {
  rules->list = default_midi_mapping();
}

ControllerManager::~ControllerManager() {
  std::lock_guard lock(connections_mutex_);
  close_connections();
}

// The caller holds connections_mutex_; this function does not lock it itself.
void ControllerManager::close_connections() {
  // Each input is closed (no callback running or to come) before its state is freed.
  for (Connection& c : connections_) c.input.reset();
  connections_.clear();
}

size_t ControllerManager::reconnect_midi_inputs(const EngineLink& engine) {
  std::lock_guard lock(connections_mutex_);
  close_connections();
  const std::vector<std::optional<std::string>> ports = midi_->list_input_ports();
  for (size_t n = 0; n < ports.size(); ++n) {
    auto state = std::make_unique<MidiCallbackState>();
    state->rules = rules;
    state->last_message = last_message;
    state->engine = engine;
    // A port that fails to open is skipped and leaves a gap in the numbering.
    std::unique_ptr<MidiInputPort> input = midi_->open_input(n, ports[n], "Quorvane In " + std::to_string(n),
                                                             "quorvane-midi-" + std::to_string(n), &deliver, state.get());
    // The callback may already be using the state here. Moving the unique_ptr, or growing the
    // vector later, leaves the heap object at the same address. When the open failed, the state is
    // freed at the end of this iteration.
    if (input) connections_.push_back(Connection{std::move(state), std::move(input)});
  }
  return connections_.size();
}

std::vector<ControllerInfo> ControllerManager::enumerate_hardware_controllers() {
  std::vector<ControllerInfo> list;
  const std::vector<std::optional<std::string>> ports = midi_->list_input_ports();
  for (size_t j = 0; j < ports.size(); ++j) {
    list.push_back(ControllerInfo{"midi:" + std::to_string(j),
                                  ports[j] ? *ports[j] : "MIDI Port " + std::to_string(j), "MIDI", true});
  }
  const std::optional<std::vector<HidDeviceInfo>> devices = hid_->enumerate();
  // A failing HID library costs only the HID part; the MIDI ports found so far are still answered.
  if (!devices) return list;
  for (const HidDeviceInfo& d : *devices) {
    if (std::find(std::begin(kDjVendorIds), std::end(kDjVendorIds), d.vendor_id) == std::end(kDjVendorIds)) continue;
    // Without a manufacturer the joined text starts with a space, which the trimming below
    // removes.
    const std::string joined = d.manufacturer.value_or("") + " " + d.product.value_or("HID Controller");
    list.push_back(ControllerInfo{hid_id(d.vendor_id, d.product_id), std::string(trim_script(joined)), "USB HID", true});
  }
  return list;
}

std::shared_ptr<ControllerManager> controller_manager_new(const EngineLink& engine, std::shared_ptr<MidiSystem> midi,
                                                          std::shared_ptr<HidSystem> hid) {
  if (!midi) midi = std::make_shared<RtMidiSystem>();
  if (!hid) hid = std::make_shared<HidapiSystem>();
  auto manager = std::make_shared<ControllerManager>(std::move(midi), std::move(hid));
  (void)manager->reconnect_midi_inputs(engine);
  return manager;
}

}  // namespace qv
