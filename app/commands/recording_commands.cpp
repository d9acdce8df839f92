// Mix recording command. The command opens the file and queues the engine commands; the render
// feeds the writer and the engine completes the file (audio/recording/wav_recorder.h), and a
// stop answers only once the file is complete, or with the reason it could not be.
#include "app/commands/recording_commands.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "audio/recording/recording_repair.h"
#include "audio/recording/wav_recorder.h"
#include "audio/rezore.h"
#include "common/atomic_file.h"
#include "common/json.h"
#include "library/track_library.h"

namespace qv::cmd {
namespace {

constexpr uint32_t kLowestRecordingRate = 44100;
// The render takes a stop within one cycle and the writer drains every 10 ms; a stop still not
// done after this means an engine that no longer renders.
constexpr std::chrono::milliseconds kCompletionWait{10000};

// A tag as one CUE value: no quote may end it early and no line break may split its line.
std::string cue_value(const std::string& tag) {
  std::string out;
  out.reserve(tag.size());
  for (char c : tag) {
    if (c == '"') continue;
    out += (c == '\n' || c == '\r') ? ' ' : c;
  }
  return out;
}

CommandAnswer text_answer(const std::string& text) {
  std::string out;
  json::append_escaped(out, json::to_valid_utf8(text));
  return CommandAnswer::json(std::move(out));
}

// The first name "<stem>.wav" / "_1", "_2", ... for which neither the WAV nor its CUE sheet
// exists yet: an earlier recording, or a start within the same second, is never overwritten.
std::filesystem::path free_recording_path(const std::filesystem::path& folder, const std::string& stem) {
  for (int n = 0;; ++n) {
    std::filesystem::path wav = folder / (n == 0 ? stem : stem + "_" + std::to_string(n));
    wav += ".wav";
    std::error_code ec;
    const bool taken = std::filesystem::exists(wav, ec) ||
                       std::filesystem::exists(std::filesystem::path(wav).replace_extension(".cue"), ec);
    if (!taken || n >= 9999) return wav;
  }
}

// "m:ss" or "h:mm:ss", as a recording's length reads on a clock.
std::string clock_text(double seconds) {
  const int64_t whole = seconds > 0.0 ? static_cast<int64_t>(seconds) : 0;
  char text[32];
  if (whole >= 3600) {
    std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", static_cast<long long>(whole / 3600),
                  static_cast<long long>(whole / 60 % 60), static_cast<long long>(whole % 60));
  } else {
    std::snprintf(text, sizeof text, "%lld:%02lld", static_cast<long long>(whole / 60),
                  static_cast<long long>(whole % 60));
  }
  return text;
}

// A recording that ended by itself (its disk stayed full): REC is already off in the engine;
// the command's record forgets it, every page hears it at once, and the log keeps a line.
RecordingStoppedHandler announce_recording_stop(const CommandContext& ctx) {
  // Weak: the writer lives inside the engine, which the state holds.
  return [app = ctx.app, weak_state = std::weak_ptr<AppState>(ctx.state)](const RecordingStopped& stopped) {
    if (const std::shared_ptr<AppState> state = weak_state.lock()) (void)state->forget_recording(stopped.path);
    const std::string path = json::to_valid_utf8(stopped.path.string());
    std::fprintf(stderr, "[Quorvane Recording] %s stopped: %s; %s kept\n", path.c_str(), stopped.reason.c_str(),
                 clock_text(stopped.kept_seconds).c_str());
    std::string payload;
    json::Writer out(payload);
    out.begin_object();
    out.field("path", path);
    out.field("reason", stopped.reason);
    out.field("kept_seconds", stopped.kept_seconds);
    out.end_object();
    app.emit(kRecordingStoppedEvent, std::move(payload));
  };
}

// A disk that refuses a running recording: every page hears it at once and as its time runs,
// so the DJ can free room before the recording has to stop; the log keeps its start and end.
RecordingHoldHandler announce_recording_hold(const CommandContext& ctx) {
  return [app = ctx.app, logged = false](const RecordingHold& hold) mutable {
    const std::string path = json::to_valid_utf8(hold.path.string());
    if (hold.written) {
      std::fprintf(stderr, "[Quorvane Recording] %s: the disk has room again; the held audio was written\n", path.c_str());
      logged = false;
    } else if (!logged) {
      std::fprintf(stderr, "[Quorvane Recording] %s: the disk is full; holding the recording in memory, %u s left\n",
                   path.c_str(), hold.seconds_left);
      logged = true;
    }
    std::string payload;
    json::Writer out(payload);
    out.begin_object();
    out.field("path", path);
    out.field("held_seconds", hold.held_seconds);
    out.field("seconds_left", static_cast<int64_t>(hold.seconds_left));
    out.field("written", hold.written);
    out.end_object();
    app.emit(kRecordingDiskFullEvent, std::move(payload));
  };
}

CommandAnswer stop_recording(const CommandContext& ctx, const AppState::Recording& running) {
  RezoreCommand stop;
  stop.kind = static_cast<uint8_t>(RezoreCommandKind::StopRecording);
  if (Status sent = rezore_send_command(*ctx.engine, stop); !sent) return CommandAnswer::error(sent.error());
  ctx.state->set_recording(std::nullopt);
  // The answer waits for the file: "Saved" only once its header is written and it is on disk.
  const std::string path = json::to_valid_utf8(running.path.string());
  const std::optional<RecordingFinish> done = running.outcome->wait_for(kCompletionWait);
  if (!done) {
    return CommandAnswer::error("The mix recording " + path +
                                " is not finished yet: the audio engine has not stopped it");
  }
  if (!done->status) {
    // What the file keeps, where a file is left to keep anything.
    std::error_code ec;
    const std::string kept = std::filesystem::is_regular_file(running.path, ec)
                                 ? ". The file keeps its first " + clock_text(done->kept_seconds)
                                 : "";
    const char* what = done->ended_early ? " had already stopped: " : " could not be completed: ";
    return CommandAnswer::error("The mix recording " + path + what + done->status.error() + kept);
  }
  return text_answer("Saved mix recording: " + path);
}

CommandAnswer start_recording(const CommandContext& ctx, int64_t now_seconds) {
  const std::filesystem::path folder = ctx.library->data_dir() / kRecordingsFolderName;
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec) return CommandAnswer::error(ec.message());

  const int64_t stamp = std::max<int64_t>(now_seconds, 0);
  const std::string stem = "Quorvane_Mix_" + std::to_string(stamp);
  // The render tells the writer its real rate before the first frame; this is the best guess.
  const uint32_t rate = std::max(audio_rezore_current_config(*ctx.engine).sample_rate, kLowestRecordingRate);
  Result<WavRecorder*> created = WavRecorder::create(free_recording_path(folder, stem), rate, announce_recording_stop(ctx),
                                                        announce_recording_hold(ctx));
  if (!created) return CommandAnswer::error(created.error());
  WavRecorder* writer = *created;
  const std::filesystem::path wav_path = writer->path();

  DeckTrackSlots& decks = ctx.state->deck_tracks;
  // Held until the command is queued, so the sheet names the track deck 0 holds at the start.
  std::lock_guard lock(decks.mutex);
  const TrackRecord* deck0 = decks.tracks[0] ? &*decks.tracks[0] : nullptr;
  const std::string cue = recording_cue_sheet(stamp, wav_path.filename().string(), deck0);
  // A recording without its sheet is still a recording: a failed write is not an error.
  (void)write_file_atomic(std::filesystem::path(wav_path).replace_extension(".cue"), cue);
  AppState::Recording recording{wav_path, writer->outcome()};
  // A refused command finishes the writer: an empty WAV file stays beside its sheet, and no
  // recording runs for the next toggle to stop.
  if (Status sent = rezore_send_command(*ctx.engine, make_start_recording_command(writer)); !sent) {
    return CommandAnswer::error(sent.error());
  }
  ctx.state->set_recording(std::move(recording));
  return text_answer("Recording started: " + wav_path.string());
}

}  // namespace

std::string recording_cue_sheet(int64_t stamp, const std::string& wav_name, const TrackRecord* deck0_track) {
  std::string cue = "TITLE \"Quorvane Live Mix " + std::to_string(stamp) + "\"\n";
  cue += "FILE \"" + cue_value(wav_name) + "\" WAVE\n";
  if (deck0_track) {
    cue += "  TRACK 01 AUDIO\n";
    cue += "    TITLE \"" + cue_value(deck0_track->title) + "\"\n";
    cue += "    PERFORMER \"" + cue_value(deck0_track->artist) + "\"\n";
    cue += "    INDEX 01 00:00:00\n";
  }
  return cue;
}

CommandAnswer toggle_recording_at(const CommandContext& ctx, int64_t now_seconds) {
  // The decision is the command's own record, taken one toggle at a time: the render's
  // RecordingActive changes only at its next cycle, so two quick toggles read from it would
  // both have started a recording.
  std::lock_guard toggle(ctx.state->recording_toggle_mutex);
  if (std::optional<AppState::Recording> running = ctx.state->recording()) return stop_recording(ctx, *running);
  return start_recording(ctx, now_seconds);
}

boost::asio::awaitable<CommandAnswer> toggle_recording(CommandContext ctx) {
  // A stop waits for the writer to complete the file: not on the event loop thread.
  auto toggle = [ctx] {
    const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
    return toggle_recording_at(ctx, std::chrono::duration_cast<std::chrono::seconds>(since_epoch).count());
  };
  co_return co_await ctx.blocking(std::move(toggle));
}

}  // namespace qv::cmd
