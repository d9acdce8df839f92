// The starter pack: on a first start with an empty library, four synthesised tracks with their
// WAV and LRC files, stem caches, three demo crates and four hot cues each. Start-up thread
// only, before the library is visible to commands.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string_view>

#include "analysis/starter_synthesis.h"
#include "app/app_handle.h"
#include "common/result.h"
#include "library/track_library.h"

namespace qv {

inline constexpr size_t kStarterTrackCount = 4;

// The four rows, in seeding order.
std::span<const StarterTrackRecipe, kStarterTrackCount> starter_pack_table();

// The frame of a hot cue `beats` beats into a track: rate × 60 / bpm frames per beat, rounded
// half away from zero; a negative or NaN result gives 0.
uint64_t starter_cue_frame(double beats, uint32_t sample_rate, double bpm);

// Interleaved 16-bit PCM of a stereo track with its header: each sample clamped to ±1, times
// 32767, truncated toward zero.
std::vector<uint8_t> pcm16_wav_bytes(const DecodedAudio& audio);

// Makes again the WAV and LRC files of starter rows whose files have gone (a disk that was
// full, a folder cleaned by hand): the rows keep working. Answers the first write error.
Status restore_starter_files(TrackLibrary& library);

// Seeds the library. `stems_folder` is the stems manager's stem cache folder. The tracks are
// prepared all four at once, on threads of the seeding's own. Reports the progress steps 25, 31, 37
// and 43 %, each while that track is awaited; answers the error of a crate insert, an analysis, a
// track insert or a cue upsert, which ends start-up. A track whose audio file cannot be written
// whole is left out (logged); one whose lyrics or stem cache file cannot be is stored without it.
Status seed_starter_pack(const AppHandle& app, TrackLibrary& library, const std::filesystem::path& stems_folder);

}  // namespace qv
