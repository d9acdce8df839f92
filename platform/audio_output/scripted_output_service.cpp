// The scripted output service. A stream's thread calls its data callback once per period at
// the device's pace, and reports injected errors from that same thread, as a device would.
#include "platform/audio_output/scripted_output_service.h"

#include <algorithm>
#include <chrono>
#include <thread>

namespace qv {
namespace {

// Hands out devices as copies of script entries, builds streams from them, and logs each build
// request and built stream. The stream holds a StreamCore, the state its thread works on; the
// service keeps a weak pointer to it for injecting errors and stalls, and a separate record that
// outlives the stream. play() starts the thread, and destroying the stream stops and joins it. The
// service's mutex guards the script and the lists, the core's mutex the flags its loop reads;
// where both are held, the service's is taken first.
class ScriptedOutputDevice final : public OutputDevice {
 public:
  explicit ScriptedOutputDevice(ScriptedDevice d) : d_(std::move(d)) {}
  Result<std::string> name() const override {
    if (!d_.name) return make_error("Device name unavailable");
    return *d_.name;
  }
  bool is_output() const override { return d_.is_output; }
  Result<OutputFormat> default_format() const override {
    if (!d_.format) return make_error("Device format unavailable");
    return *d_.format;
  }
  const ScriptedDevice& script() const { return d_; }

 private:
  ScriptedDevice d_;
};

}  // namespace

struct ScriptedOutputService::StreamCore {
  std::shared_ptr<ScriptedStreamRecord> record;
  AnyDataCallback data;
  StreamErrorCallback error;
  std::mutex mutex;
  std::condition_variable wake;
  bool stop = false;
  bool stalled = false;
  std::optional<std::string> pending_error;
  std::thread thread;

  void run() {
    const size_t samples = static_cast<size_t>(record->period_frames) * record->settings.channels;
    std::vector<float> f32(samples);
    std::vector<int16_t> i16(samples);
    // 480 frames at 48000 Hz give 10000 microseconds. The product is widened to 64 bits because
    // 4295 frames would already overflow 32, and a rate of zero divides by one.
    const auto period = std::chrono::microseconds(static_cast<int64_t>(record->period_frames) * 1'000'000 /
                                                  std::max<uint32_t>(record->settings.sample_rate, 1));
    bool failed = false;
    auto next = std::chrono::steady_clock::now();
    for (;;) {
      std::optional<std::string> error_text;
      bool quiet = false;
      {
        std::lock_guard lock(mutex);
        if (stop) return;
        // Swapping empties the pending error; left in place, it would keep the wait below from
        // ever sleeping. The callbacks run after the lock is released, so a slow one does not
        // block whoever sets the flags.
        error_text.swap(pending_error);
        quiet = stalled;
      }
      // The first error ends the data for good; later ones are taken and discarded. The record
      // changes first, so the error callback already sees the stream as failed.
      if (error_text && !failed) {
        failed = true;
        record->playing = false;
        record->failed = true;
        if (error) error(*error_text);
      }
      if (!failed && !quiet) {
        if (auto* cb = std::get_if<std::unique_ptr<DataCallback<float>>>(&data)) {
          (*cb)->fill(f32);
        } else {
          std::get<std::unique_ptr<DataCallback<int16_t>>>(data)->fill(i16);
        }
        record->callbacks.fetch_add(1);
      }
      // Counted from the last deadline, not from now, so delays do not add up: with a 10 ms
      // period, a callback running from 10 to 25 ms is followed at once by the round due at 20.
      next += period;
      std::unique_lock lock(mutex);
      // The predicate is checked before sleeping, so a stop or error set during a callback is not
      // missed. A stall wakes nothing and is noticed on the next round.
      wake.wait_until(lock, next, [&] { return stop || pending_error.has_value(); });
    }
  }
};

namespace {

class ScriptedStream final : public OutputStream {
 public:
  ScriptedStream(std::shared_ptr<ScriptedOutputService::StreamCore> core, std::string play_error)
      : core_(std::move(core)), play_error_(std::move(play_error)) {}

  // Must run on a thread other than the stream's own, which cannot join itself.
  ~ScriptedStream() override {
    {
      std::lock_guard lock(core_->mutex);
      core_->stop = true;
    }
    core_->wake.notify_all();
    if (core_->thread.joinable()) core_->thread.join();
    // The loop uses both callbacks without the lock, so they are released after the join. Clearing
    // them here destroys them with the stream even if fail_streams still holds the core.
    core_->data = {};
    core_->error = nullptr;
    core_->record->playing = false;
    // Set last: whoever reads it as true knows that the thread has ended and the callbacks are
    // gone.
    core_->record->dropped = true;
  }

  Status play() override {
    if (!play_error_.empty()) return make_error(play_error_);
    // A repeated play() succeeds and changes nothing, even after the stream has failed.
    if (core_->thread.joinable()) return {};
    // Set before the thread starts, so that an error reported in its first round is not
    // overwritten.
    core_->record->playing = true;
    core_->thread = std::thread([core = core_.get()] { core->run(); });
    return {};
  }

 private:
  std::shared_ptr<ScriptedOutputService::StreamCore> core_;
  std::string play_error_;
};

}  // namespace

ScriptedOutputService::~ScriptedOutputService() = default;

void ScriptedOutputService::set_devices(std::vector<ScriptedDevice> devices, std::optional<std::string> default_key) {
  std::lock_guard lock(mutex_);
  devices_ = std::move(devices);
  default_key_ = std::move(default_key);
}

void ScriptedOutputService::set_default(std::optional<std::string> default_key) {
  std::lock_guard lock(mutex_);
  default_key_ = std::move(default_key);
}

void ScriptedOutputService::set_enumeration_error(std::string text) {
  std::lock_guard lock(mutex_);
  enumeration_error_ = std::move(text);
}

void ScriptedOutputService::unplug(const std::string& key, const std::string& error_text) {
  {
    std::lock_guard lock(mutex_);
    std::erase_if(devices_, [&](const ScriptedDevice& d) { return d.key == key; });
  }
  // Called with the mutex released, since fail_streams locks it again.
  fail_streams(key, error_text);
}

void ScriptedOutputService::plug(ScriptedDevice device, std::optional<size_t> position) {
  std::lock_guard lock(mutex_);
  // A position past the end is clamped: 5 in a list of two inserts at 2.
  const size_t at = std::min(position.value_or(devices_.size()), devices_.size());
  devices_.insert(devices_.begin() + static_cast<std::ptrdiff_t>(at), std::move(device));
}

void ScriptedOutputService::stall_streams(const std::string& key) {
  std::lock_guard lock(mutex_);
  for (auto& weak : cores_) {
    if (auto core = weak.lock(); core && core->record->device_key == key) {
      std::lock_guard core_lock(core->mutex);
      core->stalled = true;
    }
  }
}

void ScriptedOutputService::fail_streams(const std::string& key, const std::string& error_text) {
  std::vector<std::shared_ptr<StreamCore>> cores;
  {
    std::lock_guard lock(mutex_);
    for (auto& weak : cores_) {
      if (auto core = weak.lock(); core && core->record->device_key == key) cores.push_back(std::move(core));
    }
  }
  for (auto& core : cores) {
    {
      std::lock_guard lock(core->mutex);
      // A stream not yet playing keeps the error and reports it in its first round, before asking
      // for data.
      core->pending_error = error_text;
    }
    core->wake.notify_all();
  }
}

std::vector<ScriptedBuild> ScriptedOutputService::builds() const {
  std::lock_guard lock(mutex_);
  return builds_;
}

std::vector<std::shared_ptr<ScriptedStreamRecord>> ScriptedOutputService::streams() const {
  std::lock_guard lock(mutex_);
  return streams_;
}

std::vector<std::shared_ptr<ScriptedStreamRecord>> ScriptedOutputService::live_streams() const {
  std::lock_guard lock(mutex_);
  std::vector<std::shared_ptr<ScriptedStreamRecord>> out;
  for (const auto& s : streams_) {
    if (!s->dropped) out.push_back(s);
  }
  return out;
}

Result<std::vector<OutputDeviceRef>> ScriptedOutputService::output_devices() {
  std::lock_guard lock(mutex_);
  if (!enumeration_error_.empty()) return make_error(enumeration_error_);
  std::vector<OutputDeviceRef> out;
  for (const ScriptedDevice& d : devices_) out.push_back(std::make_shared<ScriptedOutputDevice>(d));
  return out;
}

OutputDeviceRef ScriptedOutputService::default_output_device() {
  std::lock_guard lock(mutex_);
  if (!default_key_) return nullptr;
  for (const ScriptedDevice& d : devices_) {
    if (d.key == *default_key_) return std::make_shared<ScriptedOutputDevice>(d);
  }
  return nullptr;
}

Result<std::unique_ptr<OutputStream>> ScriptedOutputService::build_stream(const OutputDevice& device,
                                                                          const StreamSettings& settings,
                                                                          AnyDataCallback data,
                                                                          StreamErrorCallback error) {
  const auto* scripted = dynamic_cast<const ScriptedOutputDevice*>(&device);
  if (!scripted) return make_error("Not a scripted device");
  const SampleFormat format = std::holds_alternative<std::unique_ptr<DataCallback<float>>>(data) ? SampleFormat::F32
                                                                                                 : SampleFormat::I16;
  std::lock_guard lock(mutex_);
  // Logged as failed before the checks, so refused builds show up too; the lock is held
  // throughout, so back() is still this entry on success.
  builds_.push_back(ScriptedBuild{scripted->script().key, settings, format, false});
  // The handle may be stale, so its key is looked up again and the current entry decides the
  // errors and sizes.
  const auto present = std::find_if(devices_.begin(), devices_.end(),
                                    [&](const ScriptedDevice& d) { return d.key == scripted->script().key; });
  if (present == devices_.end()) return make_error("Device not present");
  const ScriptedDevice& d = *present;
  if (!d.build_error.empty()) return make_error(d.build_error);
  if (settings.buffer_frames && d.refuses_fixed_size) return make_error("Fixed buffer size not supported");

  auto record = std::make_shared<ScriptedStreamRecord>();
  record->device_key = d.key;
  record->settings = settings;
  record->sample_format = format;
  record->period_frames = settings.buffer_frames.value_or(d.default_buffer_frames);
  auto core = std::make_shared<StreamCore>();
  core->record = record;
  core->data = std::move(data);
  core->error = std::move(error);
  builds_.back().succeeded = true;
  streams_.push_back(record);
  std::erase_if(cores_, [](const std::weak_ptr<StreamCore>& w) { return w.expired(); });
  cores_.push_back(core);
  return std::unique_ptr<OutputStream>(std::make_unique<ScriptedStream>(std::move(core), d.play_error));
}

}  // namespace qv
