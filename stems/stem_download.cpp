// The model download on libcurl. One easy handle per attempt; the body streams straight into
// the part file from curl's write callback on the download thread.
#include "stems/stem_download.h"

#include <curl/curl.h>
#include <stdio.h>

#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <utility>

#include "common/json.h"
#include "common/sha256.h"
#include "common/thread_name.h"
#include "stems/onnx_model_check.h"

namespace qv {
namespace {

using Clock = std::chrono::steady_clock;

constexpr int kAttempts = 4;
constexpr auto kReportInterval = std::chrono::milliseconds(200);
constexpr long kChunkBytes = 65536;
constexpr const char* kCancelled = "Cancelled by user";
constexpr const char* kPartFileName = "model.onnx.part";

bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  }
  return true;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n')) s.remove_suffix(1);
  return s;
}

// The digest a server announces: 64 hex digits once surrounding double quotes are gone.
std::optional<std::string> linked_etag_digest(std::string_view value) {
  while (!value.empty() && value.front() == '"') value.remove_prefix(1);
  while (!value.empty() && value.back() == '"') value.remove_suffix(1);
  if (value.size() != 64) return std::nullopt;
  std::string digest;
  for (char c : value) {
    if (!std::isxdigit(static_cast<unsigned char>(c))) return std::nullopt;
    digest += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return digest;
}

std::optional<uint64_t> parse_length(std::string_view value) {
  if (!value.empty() && value.front() == '+') value.remove_prefix(1);
  uint64_t n = 0;
  const auto r = std::from_chars(value.data(), value.data() + value.size(), n);
  if (r.ec != std::errc() || r.ptr != value.data() + value.size() || value.empty()) return std::nullopt;
  return n;
}

// "bytes FIRST-LAST/TOTAL" of a 206 (TOTAL may be "*"), or "bytes */TOTAL" of a 416.
struct ContentRange {
  std::optional<uint64_t> first;  // none for "*"
  std::optional<uint64_t> total;  // none for "*"
};

std::optional<ContentRange> parse_content_range(std::string_view value) {
  if (!value.starts_with("bytes ")) return std::nullopt;
  value = trim(value.substr(6));
  const size_t slash = value.find('/');
  if (slash == std::string_view::npos) return std::nullopt;
  const std::string_view span = value.substr(0, slash);
  const std::string_view total = value.substr(slash + 1);
  ContentRange range;
  if (span != "*") {
    const size_t dash = span.find('-');
    if (dash == std::string_view::npos) return std::nullopt;
    range.first = parse_length(span.substr(0, dash));
    if (!range.first || !parse_length(span.substr(dash + 1))) return std::nullopt;
  }
  if (total != "*") {
    range.total = parse_length(total);
    if (!range.total) return std::nullopt;
  }
  return range;
}

uint64_t file_length(const std::filesystem::path& path) {
  std::error_code ec;
  const uint64_t size = std::filesystem::file_size(path, ec);
  return ec ? 0 : size;
}

// How one attempt ended. NotAPrefix: the server's answer shows that the part file is not the
// start of the file it serves (a 416 short of the declared size, a 206 from another offset):
// the part file is deleted and the next attempt starts from byte 0.
struct AttemptEnd {
  enum class Kind { Complete, RequestFailed, ReadFailed, NotAPrefix, Fatal } kind = Kind::Complete;
  std::string error;
};

// What the server said about the whole file's size, kept across the attempts of one download:
// a 200's Content-Length, or the total of a 206's or a 416's Content-Range.
struct DeclaredSize {
  std::optional<uint64_t> total;
};

// The state of one attempt, shared with curl's callbacks.
struct Transfer {
  const ModelCatalogEntry& entry;
  StemsManager& manager;
  const std::filesystem::path& part_path;
  std::string& expected_digest;
  DeclaredSize& declared;
  const StemDownloadOptions& options;
  uint64_t offset = 0;
  uint32_t attempt = 0;

  // The final response's status line and headers (a redirect starts them afresh).
  long status = 0;
  std::optional<std::string> content_length;
  std::optional<std::string> content_range;
  std::optional<std::string> linked_etag;

  bool body_started = false;
  bool skip_body = false;  // an error status, or a 416 for a part file that is already whole
  FILE* file = nullptr;
  std::string fatal;  // a file error, a body too large, or a cancel: no further attempt
  bool part_is_bad = false;  // with `fatal` or `not_a_prefix`: the part file must go
  std::string not_a_prefix;
  uint64_t downloaded = 0;
  uint64_t total = 0;
  uint64_t most = 0;  // the part file's largest believable length
  uint64_t since_report = 0;
  Clock::time_point last_report{};

  ~Transfer() {
    if (file) fclose(file);
  }

  // Runs once per attempt, when the final response's headers are all in (the first body
  // bytes, or the end of a response without a body). False stops the transfer.
  bool start_body() {
    body_started = true;
    std::optional<ContentRange> range = content_range ? parse_content_range(*content_range) : std::nullopt;
    if (status == 416 && offset > 0) {
      // Nothing after our offset: whole only when the part file is as long as the file.
      if (range && range->total && !same_file(*range->total)) return false;
      if (range && range->total) declared.total = range->total;
      if (declared.total && *declared.total != offset) {
        return refuse_part("The server has no bytes after byte " + std::to_string(offset) + " of a file of " +
                           std::to_string(*declared.total) + " bytes");
      }
      skip_body = true;
      return true;
    }
    if (status >= 400) {
      skip_body = true;
      return true;
    }
    if (expected_digest.empty() && linked_etag) {
      if (auto digest = linked_etag_digest(*linked_etag)) expected_digest = *digest;
    }
    std::optional<uint64_t> length = content_length ? parse_length(*content_length) : std::nullopt;
    const bool partial = status == 206;
    if (partial) {
      // A 206 must say where its bytes start: appended anywhere but at our offset they would
      // make a file that only looks whole.
      if (!range || range->first != offset) {
        return refuse_part("The server answered a range from byte " +
                           (range && range->first ? std::to_string(*range->first) : std::string("(none)")) +
                           " where byte " + std::to_string(offset) + " was asked");
      }
      if (range->total && !same_file(*range->total)) return false;
      if (range->total) declared.total = range->total;
    } else {
      declared.total = length;  // a whole new body: only its own length counts
    }
    if (manager.cancel_requested()) {
      fatal = kCancelled;
      return false;
    }
    const bool resume = partial && offset > 0;
    file = fopen(part_path.c_str(), resume ? "ab" : "wb");
    if (!file) {
      fatal = std::strerror(errno);
      return false;
    }
    downloaded = resume ? offset : 0;
    if (declared.total) {
      total = *declared.total;
    } else {
      total = length ? *length + downloaded : entry.approx_size_bytes;
    }
    most = declared.total ? *declared.total : options.max_unsized_bytes;
    if (length) most = std::min(most, downloaded + *length);
    last_report = Clock::now();
    return true;
  }

  // Whether a resumed answer's total is the size the first answer declared: a server whose file
  // changed in between would have its new bytes appended to the old file's start.
  bool same_file(uint64_t total) {
    if (!declared.total || *declared.total == total) return true;
    return refuse_part("The server's file changed from " + std::to_string(*declared.total) + " to " +
                       std::to_string(total) + " bytes during the download");
  }

  // The part file is not the start of the served file: this attempt ends, the file goes.
  bool refuse_part(std::string why) {
    not_a_prefix = std::move(why);
    part_is_bad = true;
    return false;
  }

  bool on_chunk(const char* data, size_t size) {
    if (!body_started && !start_body()) return false;
    if (skip_body) return true;
    if (downloaded > most || size > most - downloaded) {
      // An endless body would fill the disk; one past its declared size is not the file.
      fatal = "The server sent more than " + std::to_string(most) + " bytes for the model file";
      part_is_bad = true;
      return false;
    }
    if (fwrite(data, 1, size, file) != size) {
      fatal = std::strerror(errno);
      return false;
    }
    downloaded += size;
    since_report += size;
    const auto now = Clock::now();
    if (now - last_report >= kReportInterval) {
      const double seconds = std::chrono::duration<double>(now - last_report).count();
      const auto speed = static_cast<float>(static_cast<double>(since_report) / 1048576.0 / seconds);
      manager.publish_status(StemDownloadStatus::downloading(entry.id, downloaded, total, speed, attempt));
      last_report = now;
      since_report = 0;
    }
    if (manager.cancel_requested()) {
      fatal = kCancelled;
      return false;
    }
    return true;
  }

  void on_header(std::string_view line) {
    line = trim(line);
    if (line.starts_with("HTTP/")) {
      // A new response (after a redirect or an interim answer): forget the previous one's headers.
      status = 0;
      content_length.reset();
      content_range.reset();
      linked_etag.reset();
      const size_t space = line.find(' ');
      if (space != std::string_view::npos) {
        std::string_view code = line.substr(space + 1, 3);
        std::from_chars(code.data(), code.data() + code.size(), status);
      }
      return;
    }
    const size_t colon = line.find(':');
    if (colon == std::string_view::npos) return;
    const std::string_view name = trim(line.substr(0, colon));
    const std::string_view value = trim(line.substr(colon + 1));
    if (iequals(name, "content-length")) content_length = std::string(value);
    if (iequals(name, "content-range")) content_range = std::string(value);
    if (iequals(name, "x-linked-etag")) linked_etag = std::string(value);
  }
};

size_t write_callback(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  return t->on_chunk(data, size * count) ? size * count : CURL_WRITEFUNC_ERROR;
}

// Called about once a second even while no byte arrives, so a cancel ends a stalled transfer.
int progress_callback(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  return static_cast<Transfer*>(user)->manager.cancel_requested() ? 1 : 0;
}

size_t header_callback(char* data, size_t size, size_t count, void* user) {
  static_cast<Transfer*>(user)->on_header(std::string_view(data, size * count));
  return size * count;
}

AttemptEnd run_attempt(Transfer& t, const StemDownloadOptions& options) {
  std::unique_ptr<CURL, void (*)(CURL*)> curl(curl_easy_init(), curl_easy_cleanup);
  if (!curl) return {AttemptEnd::Kind::RequestFailed, "could not create an HTTP client"};
  char error[CURL_ERROR_SIZE] = {0};
  CURL* h = curl.get();
  curl_easy_setopt(h, CURLOPT_URL, t.entry.download_url.c_str());
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, error);
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(h, CURLOPT_MAXREDIRS, 10L);
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, options.allow_plain_http ? "http,https" : "https");
  curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  curl_easy_setopt(h, CURLOPT_BUFFERSIZE, kChunkBytes);
  // A server that stops sending ends the attempt instead of holding the thread for ever.
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, 30L);
  curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, 60L);
  curl_easy_setopt(h, CURLOPT_USERAGENT, "Quorvane");
  const std::string range = std::to_string(t.offset) + "-";
  if (t.offset > 0) curl_easy_setopt(h, CURLOPT_RANGE, range.c_str());
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, write_callback);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &t);
  curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, header_callback);
  curl_easy_setopt(h, CURLOPT_HEADERDATA, &t);
  curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, progress_callback);
  curl_easy_setopt(h, CURLOPT_XFERINFODATA, &t);

  const CURLcode code = curl_easy_perform(h);
  if (code == CURLE_ABORTED_BY_CALLBACK && t.fatal.empty()) t.fatal = kCancelled;
  if (!t.not_a_prefix.empty()) return {AttemptEnd::Kind::NotAPrefix, t.not_a_prefix};
  if (!t.fatal.empty()) return {AttemptEnd::Kind::Fatal, t.fatal};
  if (code != CURLE_OK) {
    std::string text = error[0] != '\0' ? std::string(error) : std::string(curl_easy_strerror(code));
    return {t.body_started && !t.skip_body ? AttemptEnd::Kind::ReadFailed : AttemptEnd::Kind::RequestFailed,
            std::move(text)};
  }
  // A response without a body never reached the write callback.
  if (!t.body_started && !t.start_body()) {
    if (!t.not_a_prefix.empty()) return {AttemptEnd::Kind::NotAPrefix, t.not_a_prefix};
    return {AttemptEnd::Kind::Fatal, t.fatal};
  }
  if (t.status >= 400 && !(t.status == 416 && t.offset > 0)) {
    return {AttemptEnd::Kind::RequestFailed, "The requested URL returned error: " + std::to_string(t.status)};
  }
  if (t.file && fflush(t.file) != 0) return {AttemptEnd::Kind::Fatal, std::strerror(errno)};
  // A body that ended before its declared size is resumed like one cut off by an error.
  if (!t.skip_body && t.declared.total && t.downloaded != *t.declared.total) {
    return {AttemptEnd::Kind::ReadFailed, "the body ended at byte " + std::to_string(t.downloaded) + " of " +
                                              std::to_string(*t.declared.total)};
  }
  return {AttemptEnd::Kind::Complete, ""};
}

// The whole download up to the install; an error text ends it.
Status download_and_install(const ModelCatalogEntry& entry, StemsManager& manager, const StemDownloadOptions& options) {
  const std::filesystem::path folder = manager.models_dir() / entry.id / entry.version;
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec) return make_error(ec.message());
  const std::filesystem::path part_path = folder / kPartFileName;
  const std::filesystem::path final_path = folder / "model.onnx";
  std::string expected_digest = entry.expected_sha256;
  DeclaredSize declared;

  for (int attempt = 1;; ++attempt) {
    if (manager.cancel_requested()) return make_error(kCancelled);
    Transfer t{entry, manager, part_path, expected_digest, declared, options};
    t.offset = file_length(part_path);
    t.attempt = static_cast<uint32_t>(attempt);
    AttemptEnd end = run_attempt(t, options);
    if (t.part_is_bad) {
      if (t.file) fclose(std::exchange(t.file, nullptr));
      std::filesystem::remove(part_path, ec);
    }
    if (end.kind == AttemptEnd::Kind::Complete) break;
    if (end.kind == AttemptEnd::Kind::Fatal) return make_error(end.error);
    if (attempt == kAttempts) {
      if (end.kind == AttemptEnd::Kind::ReadFailed) return make_error("Stream read error: " + end.error);
      if (end.kind == AttemptEnd::Kind::NotAPrefix) return make_error(end.error);
      return make_error("HTTP error after " + std::to_string(kAttempts) + " attempts: " + end.error);
    }
    options.sleep(std::chrono::seconds(1 << attempt));  // 2, 4, then 8 s
  }

  manager.publish_status(StemDownloadStatus::verifying(entry.id));
  Result<std::string> digest = sha256_file(part_path);
  if (!digest) return std::move(digest).take_error();
  if (!expected_digest.empty() && expected_digest != *digest) {
    std::filesystem::remove(part_path, ec);
    return make_error("SHA-256 verification failed! Expected " + expected_digest + ", got " + *digest);
  }
  // Most models have no published digest: what the loader would refuse (an error page, an
  // empty answer) is never installed as the active model, nor kept to be resumed.
  if (Status model = check_onnx_model_file(part_path); !model) {
    std::filesystem::remove(part_path, ec);
    return model;
  }

  std::filesystem::remove(final_path, ec);  // a failure shows in the rename
  std::filesystem::rename(part_path, final_path, ec);
  if (ec) return make_error(ec.message());
  const uint64_t size = file_length(final_path);
  const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since_epoch).count();

  InstalledModelRecord record{entry.id,  entry.version, json::to_valid_utf8(final_path.string()), *digest, size,
                              seconds > 0 ? static_cast<uint64_t>(seconds) : 0, entry.license};
  if (Status saved = manager.install_model(std::move(record)); !saved) return saved;
  manager.publish_status(StemDownloadStatus::installed(entry.id, *digest, !expected_digest.empty()));
  return {};
}

}  // namespace

void stem_model_download_thread(const ModelCatalogEntry& entry, StemsManager& manager,
                                const StemDownloadOptions& options) {
  Status done = download_and_install(entry, manager, options);
  if (done) return;
  if (manager.cancel_requested()) {
    // A cancelled download is not resumed later: its part file goes with it.
    std::error_code ec;
    std::filesystem::remove(manager.models_dir() / entry.id / entry.version / kPartFileName, ec);
    manager.publish_status(StemDownloadStatus::cancelled(entry.id));
  } else {
    manager.publish_status(StemDownloadStatus::failed(entry.id, done.error()));
  }
}

Status stems_manager_start_download(const std::shared_ptr<StemsManager>& manager, std::string_view model_id,
                                    StemDownloadOptions options) {
  std::optional<ModelCatalogEntry> found;
  const Environment env = process_environment();
  for (ModelCatalogEntry& e : stem_model_catalog(env)) {
    if (e.id == model_id) {
      found = std::move(e);
      break;
    }
  }
  if (!found) return make_error("Unknown model id: " + std::string(model_id));
  if (env) {
    if (std::optional<std::string> base = env(kModelBaseUrlVariable); base && !base->empty()) {
      options.allow_plain_http = true;
    }
  }
  // Two downloads would write the same part file and race for the manifest.
  if (!manager->try_begin_download()) return make_error("A stem model download is already running");
  manager->clear_cancel();

  static const bool curl_ready = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
  (void)curl_ready;

  std::thread thread;
  const std::string name = "quorvane-model-dl-" + found->id;
  const bool started = start_named_thread(thread, name, [manager, entry = std::move(*found), options] {
    stem_model_download_thread(entry, *manager, options);
    manager->end_download();
  });
  if (!started) {
    manager->end_download();
    return make_error(std::strerror(EAGAIN));
  }
  thread.detach();
  return {};
}

}  // namespace qv
