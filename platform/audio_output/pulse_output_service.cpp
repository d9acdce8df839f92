// Sink enumeration and the default sink; each query opens a short connection of its own, so a
// restarted server is simply found again by the next query.
#include "platform/audio_output/pulse_output_service.h"

#include "platform/audio_output/pulse_connection.h"
#include "platform/audio_output/pulse_stream.h"

namespace qv {
namespace {

// note() recognises a timeout by this ending. The texts of Connection::open and of the stream's
// connect end in the same words, so they must change together.
constexpr std::string_view kNoAnswer = "the server did not answer";
const std::string kNotAnswering = "PulseAudio connection failed: the server did not answer";

struct SinkQuery {
  std::vector<PulseSink> sinks;
  bool failed = false;
};

// Called once per sink with `eol` 0, then a last time without a sink: positive at the end of the
// list, negative on an error. The strings are copied because `info` is valid only during the call.
void collect_sink(pa_context*, const pa_sink_info* info, int eol, void* userdata) {
  auto* q = static_cast<SinkQuery*>(userdata);
  if (eol < 0) {
    q->failed = true;
    return;
  }
  if (eol > 0 || !info) return;
  q->sinks.push_back(PulseSink{info->name ? info->name : "", info->description ? info->description : "",
                               info->sample_spec, info->channel_map});
}

// The sinks in the server's order (by index), or the error text.
Result<std::vector<PulseSink>> list_sinks(pulse::Connection& c, const char* only_name) {
  pulse::Connection::Lock lock(c);
  // The callback writes here from the loop's thread; wait_for finishes or cancels the operation
  // before this goes out of scope.
  SinkQuery q;
  pa_operation* op = only_name ? pa_context_get_sink_info_by_name(c.context(), only_name, collect_sink, &q)
                               : pa_context_get_sink_info_list(c.context(), collect_sink, &q);
  if (!c.wait_for(op)) return make_error("PulseAudio sink query failed: " + c.error_text());
  // A failed lookup by name gives an empty list instead of an error, since the sink may have gone
  // since its name was read; default_output_device turns that into null.
  if (q.failed && !only_name) return make_error("PulseAudio sink query failed: " + c.error_text());
  return std::move(q.sinks);
}

}  // namespace

Result<std::string> PulseOutputDevice::name() const {
  if (!sink_.description.empty()) return sink_.description;
  if (!sink_.name.empty()) return sink_.name;
  return make_error("PulseAudio sink has no name");
}

Result<OutputFormat> PulseOutputDevice::default_format() const {
  if (!pa_sample_spec_valid(&sink_.sample_spec)) return make_error("PulseAudio sink has no valid sample format");
  OutputFormat f;
  f.sample_rate = sink_.sample_spec.rate;
  f.channels = sink_.sample_spec.channels;
  // Only the sample type is mapped; rate and channels are the sink's own. A 24-bit sink at 96000
  // Hz with 2 channels gives F32, 96000 and 2. Either byte order gives I16, as the stream is
  // opened in the machine's own order.
  switch (sink_.sample_spec.format) {
    case PA_SAMPLE_S16LE:
    case PA_SAMPLE_S16BE:
      f.sample_format = SampleFormat::I16;
      break;
    default:
      // The server converts a client's stream into the sink's own format; float loses nothing
      // against 24- or 32-bit sinks, so float is the shared format of every other sink.
      f.sample_format = SampleFormat::F32;
      break;
  }
  return f;
}

Result<std::unique_ptr<pulse::Connection>> PulseOutputService::connect() {
  // This early error is not passed to note(), so queries made during the quiet time do not prolong
  // it.
  if (std::optional<std::string> quiet = not_answering()) return make_error(*quiet);
  auto connection = pulse::Connection::open(server_);
  if (!connection) note(connection.error());
  return connection;
}

void PulseOutputService::note(const std::string& error) {
  // Other failures, such as a refused connection, come back quickly, so the next query may try
  // again at once.
  if (!std::string_view(error).ends_with(kNoAnswer)) return;
  std::lock_guard lock(mutex_);
  // Counted from the end of the failed wait: after a 2000 ms timeout, a query 1500 ms later fails
  // at once and one 2500 ms later connects again.
  quiet_until_ = std::chrono::steady_clock::now() + pulse::kServerTimeout;
}

// `quiet_until_` starts at the clock's epoch, so nothing is reported before the first timeout.
std::optional<std::string> PulseOutputService::not_answering() const {
  std::lock_guard lock(mutex_);
  if (std::chrono::steady_clock::now() < quiet_until_) return kNotAnswering;
  return std::nullopt;
}

Result<std::vector<OutputDeviceRef>> PulseOutputService::output_devices() {
  auto connection = connect();
  if (!connection) return std::move(connection).take_error();
  auto sinks = list_sinks(**connection, nullptr);
  if (!sinks) {
    note(sinks.error());
    return std::move(sinks).take_error();
  }
  std::vector<OutputDeviceRef> devices;
  devices.reserve(sinks->size());
  // Each device owns its copy of the sink's data and stays usable after the connection closes at
  // return.
  for (PulseSink& sink : *sinks) devices.push_back(std::make_shared<PulseOutputDevice>(std::move(sink)));
  return devices;
}

// Two steps on one connection: the server's info gives the default sink's name, then a lookup by
// that name gives the sink. A failure in either gives null.
OutputDeviceRef PulseOutputService::default_output_device() {
  auto connection = connect();
  if (!connection) return nullptr;
  pulse::Connection& c = **connection;
  std::string default_name;
  {
    pulse::Connection::Lock lock(c);
    pa_operation* op = pa_context_get_server_info(
        c.context(),
        [](pa_context*, const pa_server_info* info, void* userdata) {
          if (info && info->default_sink_name) *static_cast<std::string*>(userdata) = info->default_sink_name;
        },
        &default_name);
    if (!c.wait_for(op)) {
      // The bare ending is enough for note() to start the quiet time.
      note(std::string(kNoAnswer));
      return nullptr;
    }
  }
  // The server has named no default sink; the string was left untouched by the callback.
  if (default_name.empty()) return nullptr;
  auto sinks = list_sinks(c, default_name.c_str());
  if (!sinks || sinks->empty()) return nullptr;
  return std::make_shared<PulseOutputDevice>(std::move(sinks->front()));
}

Result<std::unique_ptr<OutputStream>> PulseOutputService::build_stream(const OutputDevice& device,
                                                                       const StreamSettings& settings,
                                                                       AnyDataCallback data, StreamErrorCallback error) {
  // The sink's name and channel map are needed to connect, and only this service's own device type
  // carries them.
  const auto* pulse_device = dynamic_cast<const PulseOutputDevice*>(&device);
  if (!pulse_device) return make_error("Not a PulseAudio device");
  // The stream opens its own connection without going through connect(), so the quiet time is
  // checked and noted here too.
  if (std::optional<std::string> quiet = not_answering()) return make_error(*quiet);
  auto stream = pulse::build_stream(server_, pulse_device->sink(), settings, std::move(data), std::move(error));
  if (!stream) note(stream.error());
  return stream;
}

}  // namespace qv
