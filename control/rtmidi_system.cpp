// RtMidi behind MidiSystem. RtMidi throws when the ALSA sequencer is missing and reports other
// failures through its error callback; both become "no port" here, never an exception.
#include "control/rtmidi_system.h"

#include <jack/jack.h>
#include <rtmidi/RtMidi.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <exception>
#include <optional>
#include <vector>

#include "control/call_within.h"

namespace qv {
namespace {

// Errors after construction arrive here instead of being printed or thrown.
void note_error(RtMidiError::Type type, const std::string&, void* user_data) {
  if (type == RtMidiError::WARNING || type == RtMidiError::DEBUG_WARNING) return;
  // relaxed: read by the same thread after the RtMidi call that reported it returns.
  static_cast<std::atomic<bool>*>(user_data)->store(true, std::memory_order_relaxed);
}

bool api_compiled(RtMidi::Api api) {
  std::vector<RtMidi::Api> apis;
  RtMidi::getCompiledApi(apis);
  for (RtMidi::Api a : apis) {
    if (a == api) return true;
  }
  return false;
}

void quiet(const char*) {}

// Asked before RtMidi tries a system, because RtMidi and the two libraries print to stderr
// when one is missing, and a machine without MIDI is no error.
bool alsa_sequencer_present() { return ::access("/dev/snd/seq", R_OK | W_OK) == 0; }

// Every JACK client, while it opens, locks the metadata store that libjack keeps in shared
// memory; a client killed meanwhile leaves it locked, and every later open on the machine
// blocks for good, however the server fares. The MIDI port list is read during start-up: a
// probe that has not answered by then counts as no server, and JACK is not asked again.
constexpr std::chrono::milliseconds kJackProbeWait{2000};

bool jack_server_running() {
  static const bool silenced = [] {
    jack_set_error_function(&quiet);
    jack_set_info_function(&quiet);
    return true;
  }();
  (void)silenced;
  static std::atomic<bool> wedged{false};
  // relaxed: a later probe that misses the flag only waits once more.
  if (wedged.load(std::memory_order_relaxed)) return false;
  const std::optional<bool> running = call_within("quorvane-jack-probe", kJackProbeWait, [] {
    jack_status_t status{};
    jack_client_t* probe = jack_client_open("quorvane-probe", JackNoStartServer, &status);
    if (probe == nullptr) return false;
    jack_client_close(probe);
    return true;
  });
  if (!running) wedged.store(true, std::memory_order_relaxed);
  return running.value_or(false);
}

// An input client on the ALSA sequencer where it exists, else on a running JACK server. Null
// when neither is there.
std::unique_ptr<RtMidiIn> make_client(const std::string& client_name, std::atomic<bool>* failed) {
  for (RtMidi::Api api : {RtMidi::LINUX_ALSA, RtMidi::UNIX_JACK}) {
    if (!api_compiled(api)) continue;
    if (api == RtMidi::LINUX_ALSA ? !alsa_sequencer_present() : !jack_server_running()) continue;
    try {
      auto client = std::make_unique<RtMidiIn>(api, client_name);
      client->setErrorCallback(&note_error, failed);
      return client;
    } catch (const std::exception&) {
      // This API is not available here; try the next.
    }
  }
  return nullptr;
}

class RtMidiInputPort final : public MidiInputPort {
 public:
  RtMidiInputPort(std::unique_ptr<RtMidiIn> client, std::unique_ptr<std::atomic<bool>> failed, MidiMessageHandler handler,
                  void* context)
      : client_(std::move(client)), failed_(std::move(failed)), handler_(handler), context_(context) {}

  ~RtMidiInputPort() override {
    // Closing joins ALSA's input thread; destroying the client closes JACK's client, after
    // which its process callback no longer runs.
    try {
      client_->closePort();
    } catch (const std::exception&) {
    }
    client_.reset();
  }

  bool open(size_t index, const std::optional<std::string>& listed_name, const std::string& connection_name) {
    try {
      const unsigned count = client_->getPortCount();
      // The listed name identifies the port: the list may have changed since it was read.
      std::optional<unsigned> port;
      if (!listed_name) {
        if (index < count) port = static_cast<unsigned>(index);
      } else if (index < count && client_->getPortName(static_cast<unsigned>(index)) == *listed_name) {
        port = static_cast<unsigned>(index);
      } else {
        for (unsigned i = 0; i < count && !port; ++i) {
          if (client_->getPortName(i) == *listed_name) port = i;
        }
      }
      if (!port || failed_->load(std::memory_order_relaxed)) return false;
      // Whole messages of every kind reach the handler: nothing is filtered out.
      client_->ignoreTypes(false, false, false);
      client_->setCallback(&RtMidiInputPort::deliver, this);
      client_->openPort(*port, connection_name);
      return client_->isPortOpen() && !failed_->load(std::memory_order_relaxed);
    } catch (const std::exception&) {
      return false;
    }
  }

 private:
  static void deliver(double, std::vector<unsigned char>* message, void* user_data) {
    auto* self = static_cast<RtMidiInputPort*>(user_data);
    if (message == nullptr) return;
    self->handler_(self->context_, std::span<const uint8_t>(message->data(), message->size()));
  }

  std::unique_ptr<RtMidiIn> client_;
  std::unique_ptr<std::atomic<bool>> failed_;
  MidiMessageHandler handler_;
  void* context_;
};

}  // namespace

std::vector<std::optional<std::string>> RtMidiSystem::list_input_ports() {
  std::vector<std::optional<std::string>> ports;
  std::atomic<bool> failed{false};
  std::unique_ptr<RtMidiIn> probe = make_client("Quorvane Port List", &failed);
  if (!probe) return ports;
  try {
    const unsigned count = probe->getPortCount();
    for (unsigned i = 0; i < count; ++i) {
      std::string name;
      try {
        name = probe->getPortName(i);
      } catch (const std::exception&) {
      }
      ports.push_back(name.empty() ? std::nullopt : std::optional<std::string>(std::move(name)));
    }
  } catch (const std::exception&) {
  }
  return ports;
}

std::unique_ptr<MidiInputPort> RtMidiSystem::open_input(size_t index, const std::optional<std::string>& listed_name,
                                                        const std::string& client_name,
                                                        const std::string& connection_name, MidiMessageHandler handler,
                                                        void* context) {
  auto failed = std::make_unique<std::atomic<bool>>(false);
  std::unique_ptr<RtMidiIn> client = make_client(client_name, failed.get());
  if (!client) return nullptr;
  auto port = std::make_unique<RtMidiInputPort>(std::move(client), std::move(failed), handler, context);
  if (!port->open(index, listed_name, connection_name)) return nullptr;
  return port;
}

}  // namespace qv
