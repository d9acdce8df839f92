// One get_gig_health_status: the power supply folder read (a laptop's mains and battery, in a
// temporary folder so every machine reads the same), the engine's flags and the record's JSON.
// Reports µs per call.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <memory>

#include "app/commands/booth_commands.h"
#include "audio/rezore.h"
#include "support/resting_engine.h"

namespace {

void BM_GigHealth(benchmark::State& state) {
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / "qv_gig_health_bench";
  std::filesystem::create_directories(dir / "AC");
  std::filesystem::create_directories(dir / "BAT0");
  std::ofstream(dir / "AC" / "type") << "Mains\n";
  std::ofstream(dir / "AC" / "online") << "0\n";
  std::ofstream(dir / "BAT0" / "type") << "Battery\n";
  std::ofstream(dir / "BAT0" / "capacity") << "37\n";
  ::setenv("QUORVANE_POWER_SUPPLY_DIR", dir.c_str(), 1);

  qv::AppHandle app(qv::AppServices{});
  app.manage(std::make_shared<qv::AppState>(qv::starting_init_progress()));
  app.state()->audio_rezore.set(qv::bench::resting_engine(1));
  qv::CommandContext ctx{app, app.state(), app.state()->audio_rezore.get(), {}, {}, {}};
  for (auto _ : state) {
    qv::CommandAnswer a = qv::cmd::get_gig_health_status(ctx);
    benchmark::DoNotOptimize(a.body.data());
  }
  // Battery, fallback and governor: each warning holds one dash.
  const std::string body = qv::cmd::get_gig_health_status(ctx).body;
  state.counters["warnings"] = static_cast<double>(std::count(body.begin(), body.end(), '\xE2'));
  ::unsetenv("QUORVANE_POWER_SUPPLY_DIR");
  std::filesystem::remove_all(dir);
}
BENCHMARK(BM_GigHealth)->Unit(benchmark::kMicrosecond);

}  // namespace
