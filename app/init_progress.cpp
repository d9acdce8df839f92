// The progress record's JSON form (any thread).
#include "app/init_progress.h"

namespace qv {

// Builds the first progress record and turns a record into JSON, either into a caller's writer or
// as a text of its own, which goes through that same writer form.
InitProgress starting_init_progress() {
  return InitProgress{5, "Starting Quorvane Rezore", "Preparing workspace...", false, std::nullopt};
}

void write_init_progress(json::Writer& writer, const InitProgress& progress) {
  writer.begin_object();
  writer.field("percent", progress.percent);
  writer.field("stage", progress.stage);
  writer.field("detail", progress.detail);
  writer.field("ready", progress.ready);
  writer.key("error");
  // The key is written either way; a null pointer tells the writer there is no error.
  writer.optional_string(progress.error ? &*progress.error : nullptr);
  writer.end_object();
}

std::string serialize_init_progress(const InitProgress& progress) {
  std::string out;
  json::Writer writer(out);
  write_init_progress(writer, progress);
  return out;
}

}  // namespace qv
