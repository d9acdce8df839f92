// Writers and readers of the saved playlist records. The reading rules (which keys are
// required, which positions may be left off) live in the two field tables below.
#include "common/records/saved_playlist.h"

namespace qv {

using json::Need;

namespace {

// Object form: the path may be missing or null, the four names are required, the rest
// default. Array form: the first five values (path included, as null or text) are required.
constexpr json::Field<SavedPlaylistEntry> kEntryFields[] = {
    json::field<&SavedPlaylistEntry::relative_path>("relative_path", Need::Optional),
    json::field<&SavedPlaylistEntry::original_path>("original_path"),
    json::field<&SavedPlaylistEntry::file_name>("file_name"),
    json::field<&SavedPlaylistEntry::title>("title"),
    json::field<&SavedPlaylistEntry::artist>("artist"),
    json::field<&SavedPlaylistEntry::album>("album", Need::Optional),
    json::field<&SavedPlaylistEntry::genre>("genre", Need::Optional),
    json::field<&SavedPlaylistEntry::duration_sec>("duration_sec", Need::Optional),
    json::field<&SavedPlaylistEntry::bpm>("bpm", Need::Optional),
    json::field<&SavedPlaylistEntry::camelot_key>("camelot_key", Need::Optional),
};
// The 5 counts leading rows of the table, so the array form depends on row order: a new field
// placed among the first five shifts the meaning of every later position. relative_path is one of
// the five although the object form may omit it, because an array cannot skip its first position.
constexpr json::RecordLayout<SavedPlaylistEntry> kEntryLayout{"SavedPlaylistEntry", kEntryFields, 5};

// No row is marked Optional, so an object that lacks any of these keys is refused, "entries"
// included.
constexpr json::Field<SavedPlaylistPayload> kPayloadFields[] = {
    json::field<&SavedPlaylistPayload::version>("version"),
    json::field<&SavedPlaylistPayload::name>("name"),
    json::field<&SavedPlaylistPayload::base_folder>("base_folder"),
    json::field<&SavedPlaylistPayload::saved_at>("saved_at"),
    json::field<&SavedPlaylistPayload::entries>("entries"),
};
// Here 5 is the whole table, so the array form has no tail to leave off. For example,
// [1,"Set","Music","",[]] fills version, name, base_folder, saved_at and entries in that order.
constexpr json::RecordLayout<SavedPlaylistPayload> kPayloadLayout{"SavedPlaylistPayload", kPayloadFields, 5};

}  // namespace

// ---------------------------------------------------------------- writers

void write_saved_playlist_entry(json::Writer& w, const SavedPlaylistEntry& e) {
  // Key names must stay equal to those in kEntryFields, or a written entry no longer reads back.
  // playlist_entry_resolution_least_size also depends on this writer: it takes the bare size from
  // its output and adds the text lengths itself, so a new text field belongs in that sum too.
  w.begin_object();
  // An entry without a relative path still writes the key, with null as its value, which the
  // reader accepts as no path.
  w.field("relative_path", e.relative_path);
  w.field("original_path", e.original_path);
  w.field("file_name", e.file_name);
  w.field("title", e.title);
  w.field("artist", e.artist);
  w.field("album", e.album);
  w.field("genre", e.genre);
  w.field("duration_sec", e.duration_sec);
  w.field("bpm", e.bpm);
  w.field("camelot_key", e.camelot_key);
  w.end_object();
}

void write_saved_playlist_payload(json::Writer& w, const SavedPlaylistPayload& p) {
  w.begin_object();
  w.field("version", p.version);
  w.field("name", p.name);
  w.field("base_folder", p.base_folder);
  w.field("saved_at", p.saved_at);
  // The entries share this Writer instead of being serialized apart, so a pretty Writer lays them
  // out along with the payload.
  w.key("entries");
  w.begin_array();
  for (const SavedPlaylistEntry& e : p.entries) write_saved_playlist_entry(w, e);
  w.end_array();
  w.end_object();
}

void serialize_saved_playlist_payload(const SavedPlaylistPayload& payload, std::string& out) {
  json::Writer w(out);
  write_saved_playlist_payload(w, payload);
}

void serialize_saved_playlist_entry(const SavedPlaylistEntry& entry, std::string& out) {
  json::Writer w(out);
  write_saved_playlist_entry(w, entry);
}

// ---------------------------------------------------------------- readers

Status read_value(json::Source source, const json::Value& v, SavedPlaylistEntry& out) {
  return json::read_record(source, v, kEntryLayout, out);
}

Result<std::vector<SavedPlaylistEntry>> read_saved_playlist_entries(json::Source source, const json::Value& v) {
  return json::read_as<std::vector<SavedPlaylistEntry>>(source, v);
}

Result<SavedPlaylistPayload> read_saved_playlist_payload(json::Source source, const json::Value& v,
                                                         json::Forms forms) {
  return json::read_record(source, v, kPayloadLayout, forms);
}

Result<std::vector<SavedPlaylistEntry>> deserialize_saved_playlist_entry(std::string_view text) {
  // Every occurrence of a key is kept so that a repeated one can be refused.
  Result<json::Value> parsed = json::parse(text, json::ParseOptions{.keep_duplicate_keys = true});
  // A text that does not parse returns the parser's own error, before any entry is read.
  if (!parsed) return std::move(parsed).take_error();
  // Source::Text completes the duplicate check: the parser lets a repeated key through, and the
  // reader refuses it under the text rules.
  return read_saved_playlist_entries(json::Source::Text, *parsed);
}

Result<std::vector<SavedPlaylistEntry>> deserialize_saved_playlist_entry_value(const json::Value& entries) {
  return read_saved_playlist_entries(json::Source::Value, entries);
}

Result<SavedPlaylistPayload> deserialize_saved_playlist_payload_value(const json::Value& args,
                                                                      std::string_view arg_name,
                                                                      std::string_view command) {
  Result<const json::Value*> arg = json::find_argument(args, arg_name, command);
  // This error goes back unwrapped, since find_argument was already given the argument and command
  // names.
  if (!arg) return std::move(arg).take_error();
  Result<SavedPlaylistPayload> payload = read_saved_playlist_payload(json::Source::Value, **arg);
  // The record reader knows neither name, so its message is wrapped here with both.
  if (!payload) return json::argument_error(arg_name, command, payload.error());
  return payload;
}

}  // namespace qv
