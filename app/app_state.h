// AppState: the one shared state of the process. Set-up creates it with every component slot
// empty; the start-up thread fills the slots; commands on the event loop and the runtime read
// them. Each field carries its own synchronisation; the record is never replaced as a whole.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "app/autoplay_drive.h"
#include "app/display_settings.h"
#include "app/init_progress.h"
#include "app/set_once_slot.h"
#include "common/records/track_record.h"
#include "control/quorscript.h"

namespace qv {

// Components owned by their subsystems; the slots only hold references to them.
class AudioRezore;
class TrackLibrary;
class StemsManager;
class ControllerManager;
class RecordingOutcome;

inline constexpr size_t kDeckTrackSlots = 4;

// The record of the track each deck holds, if any. One mutex for all four.
struct DeckTrackSlots {
  mutable std::mutex mutex;
  std::array<std::optional<TrackRecord>, kDeckTrackSlots> tracks;
  // The load generation of each deck's last LoadTrack sent: the deck's stems must carry it.
  // Taken and sent under `mutex`, so the ring sees a deck's generations in rising order.
  std::array<uint32_t, kDeckTrackSlots> load_generations{};
};

// How many hardware controllers are connected, as the controller manager counts them. The
// manager installs its count when it is ready; until then the count is 0. Any thread.
class ControllerCount {
 public:
  void install(std::function<size_t()> count) {
    std::lock_guard lock(mutex_);
    count_ = std::move(count);
  }
  size_t operator()() const {
    std::function<size_t()> count;
    {
      std::lock_guard lock(mutex_);
      count = count_;
    }
    return count ? count() : 0;
  }

 private:
  mutable std::mutex mutex_;
  std::function<size_t()> count_;
};

class AppState {
 public:
  // `data_folder`: where the page's display settings are kept; none without one.
  explicit AppState(InitProgress progress, const std::filesystem::path& data_folder = {})
      : display_settings(data_folder.empty()
                             ? nullptr
                             : std::make_unique<DisplaySettingsFile>(data_folder / kDisplaySettingsFileName)),
        init_progress_(std::move(progress)) {}
  AppState(const AppState&) = delete;
  AppState& operator=(const AppState&) = delete;

  // A copy taken under the record's mutex.
  InitProgress init_progress() const {
    std::lock_guard lock(init_progress_mutex_);
    return init_progress_;
  }
  void replace_init_progress(InitProgress progress) {
    std::lock_guard lock(init_progress_mutex_);
    init_progress_ = std::move(progress);
  }

  // The page's display settings, from the first moment (no component needed).
  const std::unique_ptr<DisplaySettingsFile> display_settings;

  DeckTrackSlots deck_tracks;
  // Whether the session checkpoint is this run's own (a page of it saved, or dismissed the
  // previous run's): then there is no previous set to offer for restore.
  std::atomic<bool> checkpoint_saved_this_run{false};

  SetOnceSlot<AudioRezore> audio_rezore;
  SetOnceSlot<TrackLibrary> track_library;
  SetOnceSlot<StemsManager> stems_manager;
  SetOnceSlot<ControllerManager> controller_manager;
  ControllerCount connected_controllers;

  // The mix recording in progress, as the command started it: its file and how that file ends.
  struct Recording {
    std::filesystem::path path;
    std::shared_ptr<const RecordingOutcome> outcome;
  };
  std::optional<Recording> recording() const {
    std::lock_guard lock(recording_mutex_);
    return recording_;
  }
  std::optional<std::filesystem::path> recording_path() const {
    std::lock_guard lock(recording_mutex_);
    return recording_ ? std::optional(recording_->path) : std::nullopt;
  }
  void set_recording(std::optional<Recording> recording) {
    std::lock_guard lock(recording_mutex_);
    recording_ = std::move(recording);
  }
  // Forgets the recording when it is still the one at `path` (it ended by itself); false when
  // a stop or a newer start came first.
  bool forget_recording(const std::filesystem::path& path) {
    std::lock_guard lock(recording_mutex_);
    if (!recording_ || recording_->path != path) return false;
    recording_.reset();
    return true;
  }
  // Held for the whole of one toggle of the recording, so toggles run one after the other.
  std::mutex recording_toggle_mutex;

  // Which page drives autoplay.
  AutoplayDrive autoplay_drive;

  // The QuorScript console's variables; MIDI connections keep their own.
  ConsoleVariables console_variables;

 private:
  mutable std::mutex init_progress_mutex_;
  InitProgress init_progress_;
  mutable std::mutex recording_mutex_;
  std::optional<Recording> recording_;
};

}  // namespace qv
