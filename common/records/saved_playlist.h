// SavedPlaylistPayload and SavedPlaylistEntry: an autoplay playlist as it travels between the
// front end, the command table and playlist files, with its writers and readers. Used on the
// thread of the command or task that reads or answers a playlist; nothing here keeps state.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json.h"
#include "common/json_record.h"
#include "common/result.h"

namespace qv {

struct SavedPlaylistEntry {
  std::optional<std::string> relative_path;  // relative to the payload's base_folder
  std::string original_path;
  std::string file_name;
  std::string title;
  std::string artist;
  std::string album;
  std::string genre;
  double duration_sec = 0.0;
  double bpm = 0.0;
  std::string camelot_key;
};

struct SavedPlaylistPayload {
  uint32_t version = 0;  // as the saving side wrote it; kept, never checked
  std::string name;
  std::string base_folder;
  std::string saved_at;  // as the saving side wrote it; never interpreted
  std::vector<SavedPlaylistEntry> entries;
};

// ---------------------------------------------------------------- writers

// Append compact JSON: all five payload keys and all ten entry keys, in field order.
void serialize_saved_playlist_payload(const SavedPlaylistPayload& payload, std::string& out);
void serialize_saved_playlist_entry(const SavedPlaylistEntry& entry, std::string& out);

// The same through a Writer: a pretty Writer gives the playlist file's form.
void write_saved_playlist_payload(json::Writer& writer, const SavedPlaylistPayload& payload);
void write_saved_playlist_entry(json::Writer& writer, const SavedPlaylistEntry& entry);

// ---------------------------------------------------------------- readers

// A JSON text holding an array of entries (object or array form each), read with text rules:
// a key given twice is refused and every message ends with its line and column.
Result<std::vector<SavedPlaylistEntry>> deserialize_saved_playlist_entry(std::string_view text);

// An already parsed value, which must be an array of entries; messages carry no position.
Result<std::vector<SavedPlaylistEntry>> deserialize_saved_playlist_entry_value(const json::Value& entries);

// The payload in argument `arg_name` of a command's arguments, or the command bridge's
// argument error: "invalid args `{}` for command `{}`: {}" around the reader's message.
Result<SavedPlaylistPayload> deserialize_saved_playlist_payload_value(const json::Value& args,
                                                                      std::string_view arg_name,
                                                                      std::string_view command);

// Building blocks for other readers of these records (the playlist file reader reads its
// parsed text with Source::Text and Forms::ObjectOnly).
Result<SavedPlaylistPayload> read_saved_playlist_payload(json::Source source, const json::Value& v,
                                                         json::Forms forms = json::Forms::ObjectOrArray);
Result<std::vector<SavedPlaylistEntry>> read_saved_playlist_entries(json::Source source, const json::Value& v);
// One entry, object or array form (also what reads each element of a list of entries).
Status read_value(json::Source source, const json::Value& v, SavedPlaylistEntry& out);

}  // namespace qv
