// Set-up (event loop thread) and the start-up thread's body.
#include "app/startup.h"

#include <cstdio>
#include <thread>

#include "app/app_config.h"
#include "app/background_analysis.h"
#include "app/data_folder.h"
#include "app/init_progress_report.h"
#include "app/param_watch.h"
#include "app/starter_pack.h"
#include "app/telemetry_emitter.h"
#include "audio/recording/recording_repair.h"
#include "audio/rezore.h"
#include "audio/sampler/pad_synth.h"
#include "common/atomic_file.h"
#include "common/disk_full.h"
#include "common/thread_name.h"
#include "control/controller_manager.h"
#include "library/cache_paths.h"
#include "library/library_folders.h"
#include "library/track_library.h"
#include "library/track_lookup.h"
#include "platform/audio_output/pulse_output_service.h"
#include "stems/stems_manager.h"

namespace qv {

void setup_app(const AppHandle& app, const Environment& env) {
  setup_app(app, env, [](std::function<void()> body) {
    std::thread thread;
    if (start_named_thread(thread, "quorvane-startup-init", std::move(body))) thread.detach();
  });
}

void setup_app(const AppHandle& app, const Environment& env, const StartupLauncher& launch) {
  std::filesystem::path data_folder = choose_data_folder(env);

  // Stored only: the first progress event comes from the start-up thread's first step.
  auto state = std::make_shared<AppState>(starting_init_progress(), data_folder);
  app.manage(std::move(state));

  // No main window (the configuration may lack it): set-up goes on without a title.
  if (app.windows().has_window(kMainWindowLabel)) {
    (void)app.windows().set_title(kMainWindowLabel, kMainWindowTitle);  // an error here is ignored
  }

  launch([app, data_folder = std::move(data_folder)] {
    // The engine opens the same sound system that lists the devices.
    startup_init_thread(app, data_folder, app.output());
  });
}

namespace {

// Everything after a failed library step is never started; the record says why, and on a full
// disk it says that first, with the folder that needs room (the call that failed may have named
// an I/O error instead). The log keeps the same line.
void report_startup_error(const AppHandle& app, const std::filesystem::path& data_folder, std::string error) {
  if (disk_full_message(error) || disk_left_without_room(data_folder)) {
    // A step that said so already loses its own opening words: they come once, with the folder.
    const std::string said = std::string(kDiskFullText) + ": ";
    if (error.rfind(said, 0) == 0) error.erase(0, said.size());
    error = std::string(kDiskFullText) + ": " + data_folder.string() + " has no room left (" + error +
            "). Free some space on that disk and retry.";
  }
  std::fprintf(stderr, "[Quorvane] The start failed: %s\n", error.c_str());
  set_init_progress(app, 100, "Startup Error", "Failed to open Quorvane track database", false, std::move(error));
}

// Rows name only files that are there: cache paths whose file has gone are forgotten (the
// track is analysed or separated again), and missing starter files are made again. A failure
// here costs a slower load, never the start.
void check_cache_and_starter_files(TrackLibrary& library) {
  if (Result<uint64_t> forgotten = library_forget_missing_cache_files(library); !forgotten) {
    std::fprintf(stderr, "[Quorvane] The cache paths could not be checked: %s\n", forgotten.error().c_str());
  } else if (*forgotten > 0) {
    std::fprintf(stderr, "[Quorvane] %llu cache path(s) named files that are gone and were forgotten\n",
                 static_cast<unsigned long long>(*forgotten));
  }
  if (Status restored = restore_starter_files(library); !restored) {
    std::fprintf(stderr, "[Quorvane] A starter track's file could not be made again: %s\n", restored.error().c_str());
  }
}

// Cache folders, database and track count. Null (with the error reported) on a failure.
std::shared_ptr<TrackLibrary> prepare_library(const AppHandle& app, const std::filesystem::path& data_folder,
                                              const std::filesystem::path& stems_folder) {
  set_library_init_progress(app, 12, "Preparing waveform & demo cache directories...");
  const LibraryFolders folders = library_folders(data_folder);
  if (Status created = create_library_folders(folders); !created) {
    report_startup_error(app, data_folder, created.error());
    return nullptr;
  }

  set_library_init_progress(app, 20, "Opening SQLite WAL library & FTS5 search index...");
  Result<std::shared_ptr<TrackLibrary>> library =
      open_track_library(folders.data_dir, folders.waveform_dir, folders.demo_tracks_dir);
  if (!library) {
    report_startup_error(app, data_folder, library.error());
    return nullptr;
  }
  Result<int64_t> count = library_track_count(**library);
  if (!count) {
    report_startup_error(app, data_folder, count.error());
    return nullptr;
  }
  if (*count > 0) {
    set_library_init_progress(app, 48, "Indexed " + std::to_string(*count) + " track(s) in library");
    check_cache_and_starter_files(**library);
  } else if (Status seeded = seed_starter_pack(app, **library, stems_folder); !seeded) {
    // What was inserted before the failure stays; the next start finds tracks and does not seed.
    report_startup_error(app, data_folder, seeded.error());
    return nullptr;
  }
  return std::move(library).value();
}

// One program runs per data folder, so nothing found here is another's work in progress: a
// crash left it. Temporary files of atomic writes go; unfinished recordings get their sizes.
void recover_after_crash(const std::filesystem::path& data_folder) {
  (void)remove_atomic_write_leftovers(data_folder);
  for (const std::filesystem::path& wav : repair_unfinished_recordings(data_folder / kRecordingsFolderName)) {
    std::fprintf(stderr, "[Quorvane] The unfinished mix recording %s was given its sizes\n", wav.c_str());
  }
}

void load_sampler_pads(AudioRezore& engine) {
  uint32_t slot = 0;
  for (SynthesizedPad& pad : synthesize_sampler_pads()) {
    // A full ring leaves that pad silent; the sound goes with the refused command.
    (void)rezore_send_command(engine, make_load_sampler_pad_command(slot++, std::move(pad.sample)));
  }
}

}  // namespace

void startup_init_thread(AppHandle app, std::filesystem::path data_folder, std::shared_ptr<OutputService> output) {
  std::shared_ptr<AppState> state = app.state();
  if (!state) return;

  set_init_progress(app, 8, "Initializing Stems 2.0", "Loading DirectML ONNX & cache directories...", false);
  // Before any component makes a folder in it; a failure shows at the library's step.
  (void)create_data_folder(data_folder);
  recover_after_crash(data_folder);
  std::shared_ptr<StemsManager> stems = stems_manager_init(data_folder);
  state->stems_manager.set(stems);

  std::shared_ptr<TrackLibrary> library = prepare_library(app, data_folder, stems->stems_dir());
  if (!library) return;
  set_library_init_progress(app, 52, "Track library & crates ready");
  state->track_library.set(library);

  set_init_progress(app, 60, "Starting Audio Rezore", "Opening PulseAudio audio output...", false);
  if (!output) output = std::make_shared<PulseOutputService>();
  std::shared_ptr<AudioRezore> engine = audio_rezore_start(std::move(output));
  state->audio_rezore.set(engine);

  set_init_progress(app, 74, "Loading Performance Sampler", "Synthesizing 16-slot procedural DJ sampler banks...",
                    false);
  load_sampler_pads(*engine);

  set_init_progress(app, 84, "Connecting Controllers", "Scanning USB MIDI / HID DJ controllers & saved mappings...",
                    false);
  std::shared_ptr<ControllerManager> controllers = controller_manager_new(engine_link(engine));
  // A refused file keeps the defaults and is moved aside (and logged) there.
  (void)load_midi_mappings(*controllers->rules, data_folder / kMidiMappingsFileName);
  state->controller_manager.set(controllers);
  state->connected_controllers.install([controllers] { return controllers->enumerate_hardware_controllers().size(); });

  set_init_progress(app, 90, "Starting Telemetry Stream", "Launching 120Hz WebGL2 telemetry publisher...", false);
  (void)start_telemetry_emitter(app, engine, stems);  // a thread that cannot start is left out
  (void)start_param_watch(app, engine->params);  // without it a page reads them at start-up only

  set_init_progress(app, 92, "Rezore Online", "Loading crates, tracks & waveform index...", true);

  // Tracks still holding quick-import placeholders (an analysis cut short by the end of an
  // earlier run) are analysed now; a failure here leaves them for the next start.
  (void)queue_unanalysed_tracks(app, *engine, library);
}

}  // namespace qv
