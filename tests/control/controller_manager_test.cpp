// The controller manager over a scripted MIDI system and a scripted HID list: connections per
// port, what a reconnect forgets, and the controller list.
#include <gtest/gtest.h>

#include <map>

#include "control/controller_manager.h"
#include "control_fixtures.h"

namespace qv {
namespace {

// Ports by name; an open port delivers what the test sends to it. Closing removes the handler,
// so a message sent after a close reaches nobody.
class ScriptedMidi final : public MidiSystem {
 public:
  // What open_input was given, kept so that tests can check the names and call the handler.
  struct Open {
    std::string client;
    std::string connection;
    MidiMessageHandler handler = nullptr;
    void* context = nullptr;
  };

  // An entry without a value stands for a port whose name is not available; it still takes up an
  // index.
  std::vector<std::optional<std::string>> ports;
  std::vector<size_t> refuse;  // indices whose open fails
  std::map<size_t, Open> open;  // by port index

  std::vector<std::optional<std::string>> list_input_ports() override { return ports; }
  // A null result stands for a failed open and leaves no entry. Entries are keyed by port index,
  // so an old port must be closed before the same index is opened again: its destructor would
  // otherwise erase the new entry.
  std::unique_ptr<MidiInputPort> open_input(size_t index, const std::optional<std::string>&, const std::string& client,
                                            const std::string& connection, MidiMessageHandler handler,
                                            void* context) override {
    if (std::find(refuse.begin(), refuse.end(), index) != refuse.end()) return nullptr;
    open[index] = Open{client, connection, handler, context};
    return std::make_unique<Port>(this, index);
  }

  // The handler runs on the test's own thread before this returns, so its effects can be checked
  // on the next line.
  void send(size_t port, std::vector<uint8_t> bytes) {
    auto it = open.find(port);
    if (it != open.end()) it->second.handler(it->second.context, bytes);
  }

 private:
  // Holds a plain pointer to the system, which must therefore outlive every port it handed out.
  struct Port final : MidiInputPort {
    Port(ScriptedMidi* system, size_t index) : system(system), index(index) {}
    ~Port() override { system->open.erase(index); }
    ScriptedMidi* system;
    size_t index;
  };
};

class ScriptedHid final : public HidSystem {
 public:
  // An empty list means that no device was found; no value at all means that the enumeration
  // failed.
  std::optional<std::vector<HidDeviceInfo>> devices = std::vector<HidDeviceInfo>{};
  std::optional<std::vector<HidDeviceInfo>> enumerate() override { return devices; }
};

// Tests declare the fixture before the manager, so the manager is released first and its ports can
// still erase themselves from midi. The shared pointers let a test change the scripted ports and
// devices after the manager is made.
struct Fixture {
  test::TestEngine engine;
  std::shared_ptr<ScriptedMidi> midi = std::make_shared<ScriptedMidi>();
  std::shared_ptr<ScriptedHid> hid = std::make_shared<ScriptedHid>();
  std::shared_ptr<ControllerManager> make() { return controller_manager_new(engine.link(), midi, hid); }
};

TEST(ControllerManager, OpensOneInputPerPortAndSkipsThoseThatFail) {
  Fixture f;
  f.midi->ports = {"A", "B", "C"};
  f.midi->refuse = {1};
  std::shared_ptr<ControllerManager> manager = f.make();
  // Ports are opened while the manager is being made. The size is asserted first because
  // operator[] below would add an entry for a missing index. The names follow the port index, not
  // the count of opened ports: C stays 2 although B failed.
  ASSERT_EQ(f.midi->open.size(), 2u);
  EXPECT_EQ(f.midi->open[0].client, "Quorvane In 0");
  EXPECT_EQ(f.midi->open[0].connection, "quorvane-midi-0");
  EXPECT_EQ(f.midi->open[2].client, "Quorvane In 2");
  EXPECT_EQ(f.midi->open[2].connection, "quorvane-midi-2");

  f.midi->refuse.clear();
  // The result counts the ports now open, and a reconnect also closes those that are gone from the
  // list.
  EXPECT_EQ(manager->reconnect_midi_inputs(f.engine.link()), 3u);
  f.midi->ports.clear();
  EXPECT_EQ(manager->reconnect_midi_inputs(f.engine.link()), 0u);
  EXPECT_TRUE(f.midi->open.empty());
}

TEST(ControllerManager, EveryPortFeedsTheSharedLearnRecordButKeepsItsOwnMemory) {
  Fixture f;
  f.midi->ports = {"A", "B"};
  std::shared_ptr<ControllerManager> manager = f.make();
  const size_t fader = deck_element(0, DeckParam::ChannelFader);
  // At 1.0 a control value of 64 (about 0.50) is far away, while 120 (about 0.94) is near enough
  // to apply.
  f.engine.params->set(fader, 1.0f);

  f.midi->send(1, {0xB0, 19, 64});  // far: port B waits for pick-up
  f.midi->send(0, {0xB0, 19, 120});  // port A's first move is near: applied
  EXPECT_FLOAT_EQ(f.engine.params->get(fader), 120 / 127.0f);
  EXPECT_EQ(read_last_learned_midi(*manager->last_message), (MidiKey{0, 0xB0, 19}));

  {
    // The braces drop the lock before the next send, which runs the callback on this same thread.
    std::lock_guard lock(manager->rules->mutex);
    manager->rules->list.push_back({0, 0x90, 20, "set $shift 1", false});
    manager->rules->list.push_back({0, 0x90, 21, "var $shift ? deck 2 play : deck 3 play", false});
  }
  f.midi->send(0, {0x90, 20, 127});

  // After a reconnect the takeover memory and the script variables start afresh.
  ASSERT_EQ(manager->reconnect_midi_inputs(f.engine.link()), 2u);
  // Port A had already picked the fader up, so with its old memory the 64 would be written as
  // about 0.50. That the fader stays at 1.0 shows the memory is gone.
  f.engine.params->set(fader, 1.0f);
  f.midi->send(0, {0xB0, 19, 64});
  EXPECT_FLOAT_EQ(f.engine.params->get(fader), 1.0f);
  // $shift was set to 1 before the reconnect. Now it is unset, so the second branch runs and deck
  // 3 plays, which is element index 2.
  f.midi->send(0, {0x90, 21, 127});
  EXPECT_EQ(f.engine.params->get(deck_element(1, DeckParam::Play)), 0.0f);
  EXPECT_EQ(f.engine.params->get(deck_element(2, DeckParam::Play)), 1.0f);
}

TEST(ControllerList, MidiPortsThenTheHidDevicesOfDjVendors) {
  Fixture f;
  f.midi->ports = {"Pad Controller MIDI 1", std::nullopt};
  // Vendor 046D is left out of the answer. Ids are four lower-case hex digits each, padded with
  // zeros. Maker and product are joined by a space and only the outer ends are trimmed, so " Maker
  // " and "Mixer  " keep two spaces between them. With one or both missing, a general name fills
  // the gap.
  f.hid->devices = std::vector<HidDeviceInfo>{
      {0x17CC, 0x1500, std::nullopt, "X"},
      {0x046D, 0xC52B, "Logitech", "Receiver"},
      {0x06F8, 0xB105, " Maker ", "Mixer  "},
      {0x2B73, 0x0001, std::nullopt, std::nullopt},
      {0x08E4, 0x0002, "Brand", std::nullopt},
  };
  std::shared_ptr<ControllerManager> manager = f.make();
  std::string json;
  append_controller_list(json, manager->enumerate_hardware_controllers());
  EXPECT_EQ(json,
            R"([{"id":"midi:0","name":"Pad Controller MIDI 1","protocol":"MIDI","connected":true},)"
            R"({"id":"midi:1","name":"MIDI Port 1","protocol":"MIDI","connected":true},)"
            R"({"id":"hid:17cc:1500","name":"X","protocol":"USB HID","connected":true},)"
            R"({"id":"hid:06f8:b105","name":"Maker  Mixer","protocol":"USB HID","connected":true},)"
            R"({"id":"hid:2b73:0001","name":"HID Controller","protocol":"USB HID","connected":true},)"
            R"({"id":"hid:08e4:0002","name":"Brand HID Controller","protocol":"USB HID","connected":true}])");

  f.hid->devices.reset();  // the HID library failed: the MIDI part stays
  EXPECT_EQ(manager->enumerate_hardware_controllers().size(), 2u);
}

}  // namespace
}  // namespace qv
