// The PulseAudio playback stream. The loop thread asks for data in whole periods and calls
// the data callback once per period; everything else runs on the control thread under the
// loop's lock.
#include "platform/audio_output/pulse_stream.h"

#include <atomic>
#include <vector>

#include "platform/audio_output/pulse_connection.h"

namespace qv::pulse {
namespace {

// Total latency asked of the server, in periods: the sink's own buffer, the period playing and
// the one ready. With two, the server shrinks the sink to its minimum and underruns under load
// (on a null sink at 256 frames: 73 underruns a minute against 8).
constexpr uint32_t kQueuedPeriods = 3;

class PulseStream final : public OutputStream {
 public:
  PulseStream(std::unique_ptr<Connection> connection, AnyDataCallback data, StreamErrorCallback error)
      : connection_(std::move(connection)), data_(std::move(data)), error_(std::move(error)) {}

  ~PulseStream() override {
    {
      Connection::Lock lock(*connection_);
      playing_ = false;
      if (stream_) {
        // Our own disconnect is no failure: silence the callbacks first.
        pa_stream_set_state_callback(stream_, nullptr, nullptr);
        pa_stream_set_write_callback(stream_, nullptr, nullptr);
        pa_stream_set_underflow_callback(stream_, nullptr, nullptr);
        pa_stream_disconnect(stream_);
        pa_stream_unref(stream_);
        stream_ = nullptr;
      }
      pa_context_set_state_callback(connection_->context(), nullptr, nullptr);
    }
    // Ends the loop thread; only then may the callbacks go.
    connection_.reset();
    data_ = {};
    error_ = nullptr;
  }

  Result<void> connect(const PulseSink& sink, const StreamSettings& settings) {
    const bool is_float = std::holds_alternative<std::unique_ptr<DataCallback<float>>>(data_);
    pa_sample_spec sample_spec{};
    sample_spec.format = is_float ? PA_SAMPLE_FLOAT32NE : PA_SAMPLE_S16NE;
    sample_spec.rate = settings.sample_rate;
    sample_spec.channels = static_cast<uint8_t>(settings.channels);
    if (settings.channels > PA_CHANNELS_MAX || !pa_sample_spec_valid(&sample_spec)) {
      return make_error("PulseAudio cannot open this sample format");
    }
    pa_channel_map map = sink.channel_map;
    if (map.channels != sample_spec.channels && !pa_channel_map_init_extend(&map, sample_spec.channels, PA_CHANNEL_MAP_DEFAULT)) {
      return make_error("PulseAudio has no channel map for this channel count");
    }

    period_frames_ = settings.buffer_frames.value_or(default_period_frames(settings.sample_rate));
    if (period_frames_ == 0) period_frames_ = default_period_frames(settings.sample_rate);
    const size_t samples = static_cast<size_t>(period_frames_) * sample_spec.channels;
    if (is_float) {
      f32_period_.assign(samples, 0.0f);
    } else {
      i16_period_.assign(samples, 0);
    }
    period_bytes_ = static_cast<size_t>(period_frames_) * pa_frame_size(&sample_spec);

    Connection::Lock lock(*connection_);
    stream_ = pa_stream_new(connection_->context(), "Quorvane Output", &sample_spec, &map);
    if (!stream_) return make_error("PulseAudio stream could not be created: " + connection_->error_text());
    pa_stream_set_state_callback(stream_, on_stream_state, this);
    pa_stream_set_write_callback(stream_, on_write, this);
    pa_stream_set_underflow_callback(stream_, on_underflow, this);
    pa_context_set_state_callback(connection_->context(), on_context_state, this);

    pa_buffer_attr attr{};
    attr.maxlength = static_cast<uint32_t>(-1);
    attr.tlength = static_cast<uint32_t>(period_bytes_ * kQueuedPeriods);
    // One period starts playback; a larger prebuf that the server rounds away from whole
    // periods could never be reached by whole-period writes.
    attr.prebuf = static_cast<uint32_t>(period_bytes_);
    attr.minreq = static_cast<uint32_t>(period_bytes_);
    attr.fragsize = static_cast<uint32_t>(-1);
    const auto flags =
        static_cast<pa_stream_flags_t>(PA_STREAM_START_CORKED | PA_STREAM_DONT_MOVE | PA_STREAM_ADJUST_LATENCY);
    if (pa_stream_connect_playback(stream_, sink.name.c_str(), &attr, flags, nullptr, nullptr) < 0) {
      return make_error("PulseAudio stream could not connect: " + connection_->error_text());
    }
    const bool settled = connection_->wait_until([this] {
      const pa_stream_state_t s = pa_stream_get_state(stream_);
      return s == PA_STREAM_READY || !PA_STREAM_IS_GOOD(s);
    });
    if (!settled) return make_error("PulseAudio stream could not connect: the server did not answer");
    if (pa_stream_get_state(stream_) != PA_STREAM_READY) {
      return make_error("PulseAudio stream could not connect: " + connection_->error_text());
    }
    ready_ = true;
    return {};
  }

  Status play() override {
    Connection::Lock lock(*connection_);
    if (failed_ || !stream_) return make_error("PulseAudio stream has failed");
    if (playing_) return {};
    if (!connection_->wait_for(pa_stream_cork(stream_, 0, nullptr, nullptr))) {
      return make_error("PulseAudio stream could not start: " + connection_->error_text());
    }
    playing_ = true;
    // The server asked for its first periods while the stream was corked; answer them from
    // the loop thread, which is the thread every data callback runs on.
    pa_mainloop_api_once(connection_->api(), on_play_started, this);
    return {};
  }

  uint64_t underflow_count() const override {
    // relaxed: a statistic; nothing else is read together with it.
    return underflows_.load(std::memory_order_relaxed);
  }

 private:
  // Loop thread, lock held: one data callback per period the server has room for.
  void fill() {
    if (!stream_ || !playing_ || failed_) return;
    size_t writable = pa_stream_writable_size(stream_);
    if (writable == static_cast<size_t>(-1)) return;
    while (writable >= period_bytes_) {
      const void* bytes = nullptr;
      if (auto* f32 = std::get_if<std::unique_ptr<DataCallback<float>>>(&data_)) {
        (*f32)->fill(f32_period_);
        bytes = f32_period_.data();
      } else {
        std::get<std::unique_ptr<DataCallback<int16_t>>>(data_)->fill(i16_period_);
        bytes = i16_period_.data();
      }
      if (pa_stream_write(stream_, bytes, period_bytes_, nullptr, 0, PA_SEEK_RELATIVE) < 0) return;
      writable -= period_bytes_;
    }
  }

  // Loop thread, lock held.
  void report_failure() {
    if (!ready_ || failed_) return;
    failed_ = true;
    playing_ = false;
    const std::string text = "PulseAudio stream failed: " + connection_->error_text();
    if (error_) error_(text);
  }

  static void on_write(pa_stream*, size_t, void* self) { static_cast<PulseStream*>(self)->fill(); }

  static void on_play_started(pa_mainloop_api*, void* self) { static_cast<PulseStream*>(self)->fill(); }

  static void on_underflow(pa_stream*, void* self) {
    // relaxed: see underflow_count().
    static_cast<PulseStream*>(self)->underflows_.fetch_add(1, std::memory_order_relaxed);
  }

  static void on_stream_state(pa_stream* s, void* userdata) {
    auto* self = static_cast<PulseStream*>(userdata);
    if (!PA_STREAM_IS_GOOD(pa_stream_get_state(s))) self->report_failure();
    pa_threaded_mainloop_signal(self->connection_->loop(), 0);
  }

  static void on_context_state(pa_context* c, void* userdata) {
    auto* self = static_cast<PulseStream*>(userdata);
    if (!PA_CONTEXT_IS_GOOD(pa_context_get_state(c))) self->report_failure();
    pa_threaded_mainloop_signal(self->connection_->loop(), 0);
  }

  std::unique_ptr<Connection> connection_;
  pa_stream* stream_ = nullptr;
  AnyDataCallback data_;
  StreamErrorCallback error_;
  uint32_t period_frames_ = 0;
  size_t period_bytes_ = 0;
  std::vector<float> f32_period_;
  std::vector<int16_t> i16_period_;
  // Read and written under the loop's lock only (the loop thread holds it in callbacks).
  bool ready_ = false;
  bool playing_ = false;
  bool failed_ = false;
  std::atomic<uint64_t> underflows_{0};
};

}  // namespace

Result<std::unique_ptr<OutputStream>> build_stream(const std::string& server, const PulseSink& sink,
                                                   const StreamSettings& settings, AnyDataCallback data,
                                                   StreamErrorCallback error) {
  auto connection = Connection::open(server);
  if (!connection) return std::move(connection).take_error();
  auto stream = std::make_unique<PulseStream>(std::move(*connection), std::move(data), std::move(error));
  // On failure the stream is destroyed here, and with it both callbacks.
  if (Status s = stream->connect(sink, settings); !s) return std::move(s).take_error();
  return std::unique_ptr<OutputStream>(std::move(stream));
}

}  // namespace qv::pulse
