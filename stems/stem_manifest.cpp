// Writers and the strict reader of the model manifest.
#include "stems/stem_manifest.h"

#include "common/json_record.h"

namespace qv {

using json::Need;

namespace {

// Each row ties a JSON member name to the struct member it fills. These names must stay equal to
// those write_record puts out, or the program would refuse the manifest it saved itself.
constexpr json::Field<InstalledModelRecord> kRecordFields[] = {
    json::field<&InstalledModelRecord::id>("id"),
    json::field<&InstalledModelRecord::version>("version"),
    json::field<&InstalledModelRecord::file_path>("file_path"),
    json::field<&InstalledModelRecord::sha256>("sha256"),
    json::field<&InstalledModelRecord::size_bytes>("size_bytes"),
    json::field<&InstalledModelRecord::installed_at_unix>("installed_at_unix"),
    json::field<&InstalledModelRecord::license>("license"),
};
// The 7 is the number of rows above and has to change with them.
constexpr json::RecordLayout<InstalledModelRecord> kRecordLayout{"InstalledModelRecord", kRecordFields, 7};

// `installed`: an object whose member names are the keys; a repeated name keeps the later record.
Status read_installed(json::Source source, const json::Value& v, ModelManifest& out) {
  if (!v.is_object()) return json::refuse(source, json::invalid_type(v, "a map"), v.position());
  // Records gather in a local map and reach `out` only after the last one has been read, so a bad
  // record leaves `out.installed` untouched.
  std::map<std::string, InstalledModelRecord> installed;
  for (const json::Member& member : v.members()) {
    InstalledModelRecord record;
    if (Status read = json::read_record(source, member.value, kRecordLayout, record); !read) return read;
    // The map key is the member's name, and later lookups go by that key, not by the record's own
    // id.
    installed.insert_or_assign(member.key, std::move(record));
  }
  out.installed = std::move(installed);
  return {};
}

// A file without "active_model_id" still reads, as a manifest with no active model. "installed"
// needs its own reader because its member names are model ids, not fixed fields.
constexpr json::Field<ModelManifest> kManifestFields[] = {
    json::field<&ModelManifest::active_model_id>("active_model_id", Need::Optional),
    {"installed", Need::Required, read_installed},
};
constexpr json::RecordLayout<ModelManifest> kManifestLayout{"ModelManifest", kManifestFields, 2};

void write_record(json::Writer& w, const InstalledModelRecord& r) {
  w.begin_object();
  w.field("id", r.id);
  w.field("version", r.version);
  w.field("file_path", r.file_path);
  w.field("sha256", r.sha256);
  w.field("size_bytes", r.size_bytes);
  w.field("installed_at_unix", r.installed_at_unix);
  w.field("license", r.license);
  w.end_object();
}

}  // namespace

void write_model_manifest(json::Writer& w, const ModelManifest& manifest) {
  w.begin_object();
  w.field("active_model_id", manifest.active_model_id);
  w.key("installed");
  w.begin_object();
  // std::map iterates in key order, so equal manifests give equal text.
  for (const auto& [id, record] : manifest.installed) {
    w.key(id);
    write_record(w, record);
  }
  w.end_object();
  w.end_object();
}

std::string model_manifest_file_text(const ModelManifest& manifest) {
  std::string out;
  // The second argument selects the pretty form; the command answer below leaves it out and comes
  // out compact.
  json::Writer w(out, true);
  write_model_manifest(w, manifest);
  return out;
}

std::string model_manifest_json(const ModelManifest& manifest) {
  std::string out;
  json::Writer w(out);
  write_model_manifest(w, manifest);
  return out;
}

Result<ModelManifest> deserialize_model_manifest(std::string_view text) {
  // The parser has to hand repeated keys on, because the readers treat them differently: a
  // repeated record field is refused, while a repeated model id in `installed` replaces the
  // earlier record.
  Result<json::Value> parsed = json::parse(text, json::ParseOptions{.keep_duplicate_keys = true});
  if (!parsed) return std::move(parsed).take_error();
  return json::read_record(json::Source::Text, *parsed, kManifestLayout);
}

}  // namespace qv
