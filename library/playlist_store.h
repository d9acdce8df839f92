// Saved playlists as files: the pretty .qvpl text, the file stem a playlist's name maps to, and
// the store of internal playlists in the data folder's "playlists" folder (listing, save, load,
// delete). The store keeps no index: every call reads the folder again. Any thread; no state.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "common/atomic_file.h"
#include "common/bounded_file_read.h"
#include "common/records/playlist_summary.h"
#include "common/records/saved_playlist.h"
#include "common/result.h"
#include "library/track_library.h"

namespace qv {

inline constexpr const char* kPlaylistExtension = ".qvpl";
// A pretty entry takes about 400 bytes, so this holds well over 100 000 tracks.
inline constexpr uint64_t kPlaylistMaxBytes = 64 * kMiB;

// The longest stem a save takes: with a number (" 12"), ".qvpl" and the atomic writer's
// temporary suffix, a file name stays within the file system's 255 bytes.
inline constexpr size_t kMaxPlaylistStemBytes = 255 - 5 - 11 - kAtomicTempSuffixMaxBytes;
inline constexpr const char* kNameTooLong = "Name too long";

// The data folder's "playlists" folder; created by the first save only.
std::filesystem::path library_playlists_dir(const TrackLibrary& library);

// The name trimmed of Unicode white space, every code point other than an ASCII letter, digit,
// space, "_" or "-" replaced by one "_" (an invalid byte counts as one code point), and
// "playlist" when nothing is left. The result never holds a path separator or a dot, and
// passing it through again changes nothing.
std::string playlist_file_stem(std::string_view name);

// The stem followed by ".qvpl".
std::string playlist_file_name(std::string_view name);

// The file's text: two-space indent, one key or element per line, no final newline.
std::string serialize_saved_playlist_payload_pretty(const SavedPlaylistPayload& payload);

// A file's text read as one payload object: nothing but JSON white space around it, a repeated
// key refused, every message ending with its line and column.
Result<SavedPlaylistPayload> deserialize_saved_playlist_payload(std::string_view text);

// A playlist file's whole text as UTF-8, size-checked before it is read. The error is the
// file system's message (or the size cap's, or that the text is not UTF-8).
Result<std::string> read_playlist_text(const std::filesystem::path& path);

// Writes the pretty text through a temporary file in the same folder and a rename, so a failed
// write leaves any earlier file whole. The error is the file system's message.
Status write_playlist_file(const std::filesystem::path& path, const SavedPlaylistPayload& payload);

// Every ".qvpl" file of `dir` that reads as a playlist, under the id that load and delete take
// back to exactly that file (its name without ".qvpl"; names that are not UTF-8 are left out,
// as are unreadable files and non-playlists, without a message), newest `saved_at` first, the
// folder's own order kept among equal texts. No folder: an empty list; a folder that cannot be
// listed: its error.
Result<std::vector<PlaylistSummary>> list_saved_playlists(const std::filesystem::path& dir);

// Creates `dir` with its parents and writes the payload, as received, to the file that holds
// the playlist of exactly that name among its stem's files ("<stem>", "<stem> 2", ...), else to
// the first of them that is free: a save never replaces a playlist of another name. Answers
// the summary of what was written; a name whose stem passes kMaxPlaylistStemBytes is refused
// with "Name too long".
Result<PlaylistSummary> save_internal_playlist(const std::filesystem::path& dir, const SavedPlaylistPayload& payload);

// The payload in the id's file: "<id>.qvpl" when the id is a listed one (a plain file name whose
// file exists), else the file of the id's stem. A missing file answers the system's message, a
// file that is not a playlist the reader's message.
Result<SavedPlaylistPayload> load_internal_playlist(const std::filesystem::path& dir, std::string_view id);

// Removes the file of an id that the listing gives (a ".qvpl" file of exactly that name that
// reads as a playlist); any other id removes nothing, and that is no failure.
Status delete_internal_playlist(const std::filesystem::path& dir, std::string_view id);

}  // namespace qv
