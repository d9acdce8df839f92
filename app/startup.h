// Set-up and the start-up thread. set-up runs once on the event loop's thread before it
// delivers events; the start-up thread ("quorvane-startup-init") then fills AppState's slots.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>

#include "app/app_handle.h"
#include "platform/audio_output/output_service.h"
#include "platform/environment.h"

namespace qv {

// Chooses the data folder, stores the 5 % progress record (no event), registers AppState with
// every slot empty, titles the main window and starts the start-up thread. Never fails.
void setup_app(const AppHandle& app, const Environment& env);

// The same with the start-up thread's launch in the caller's hands: `launch` receives the
// thread's body. Tests hold the body back to see what set-up alone does.
using StartupLauncher = std::function<void(std::function<void()> body)>;
void setup_app(const AppHandle& app, const Environment& env, const StartupLauncher& launch);

// Body of "quorvane-startup-init": runs the steps in order, reporting each one's progress
// before its work and filling each slot as its component comes into being. `output` is the
// audio output service the engine opens (PulseAudio in the program; a scripted one in tests).
void startup_init_thread(AppHandle app, std::filesystem::path data_folder,
                         std::shared_ptr<OutputService> output = nullptr);

}  // namespace qv
