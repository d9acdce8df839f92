// The model download on libcurl. One easy handle per attempt; the body streams straight into
// the part file from curl's write callback on the download thread.
#include "analysis/stem_download.h"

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

#include "common/json.h"
#include "common/sha256.h"
#include "common/thread_name.h"

namespace qv {
namespace {

using Clock = std::chrono::steady_clock;

constexpr int kAttempts = 4;
constexpr auto kReportInterval = std::chrono::milliseconds(200);
constexpr long kChunkBytes = 65536;
constexpr const char* kCancelled = "Cancelled by user";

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
  // Any other value, such as a shorter hash or a weak tag starting with W/, gives no digest rather
  // than an error. The result is lowercased because the later comparison with the file's hash is
  // an exact string match.
  if (value.size() != 64) return std::nullopt;
  std::string digest;
  for (char c : value) {
    if (!std::isxdigit(static_cast<unsigned char>(c))) return std::nullopt;
    digest += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return digest;
}

// Accepts only digits from end to end after one optional plus sign, which from_chars would refuse
// by itself. "12ab", an empty value and a number too large for 64 bits all give nullopt, and
// start_body then falls back on the catalogue's size.
std::optional<uint64_t> parse_length(std::string_view value) {
  if (!value.empty() && value.front() == '+') value.remove_prefix(1);
  uint64_t n = 0;
  const auto r = std::from_chars(value.data(), value.data() + value.size(), n);
  if (r.ec != std::errc() || r.ptr != value.data() + value.size() || value.empty()) return std::nullopt;
  return n;
}

// A missing or unreadable file counts as 0 bytes, which makes run_attempt ask for the whole model
// without a range.
uint64_t file_length(const std::filesystem::path& path) {
  std::error_code ec;
  const uint64_t size = std::filesystem::file_size(path, ec);
  return ec ? 0 : size;
}

// How one attempt ended.
struct AttemptEnd {
  enum class Kind { Complete, RequestFailed, ReadFailed, Fatal } kind = Kind::Complete;
  std::string error;
};

// The state of one attempt, shared with curl's callbacks.
struct Transfer {
  const ModelCatalogEntry& entry;
  StemsManager& manager;
  const std::filesystem::path& part_path;
  // Refers to the string in download_and_install, so a digest learned from one attempt's headers
  // still holds for the next.
  std::string& expected_digest;
  uint64_t offset = 0;
  uint32_t attempt = 0;

  // The final response's status line and headers (a redirect starts them afresh).
  long status = 0;
  std::optional<std::string> content_length;
  std::optional<std::string> linked_etag;

  bool body_started = false;
  bool skip_body = false;  // an error status, or a 416 for a part file that is already whole
  FILE* file = nullptr;
  std::string fatal;  // a file error or a cancel: no further attempt
  uint64_t downloaded = 0;
  uint64_t total = 0;
  uint64_t since_report = 0;
  Clock::time_point last_report{};

  // The object lives for one pass of the retry loop, so the file is closed before the next attempt
  // measures the part file, and before the finished file is hashed and renamed.
  ~Transfer() {
    if (file) fclose(file);
  }

  // Runs once per attempt, when the final response's headers are all in (the first body
  // bytes, or the end of a response without a body). False stops the transfer.
  bool start_body() {
    body_started = true;
    if (status == 416 && offset > 0) {
      skip_body = true;  // the server has nothing after our offset: the part file is whole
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
    const uint64_t body_length = length.value_or(entry.approx_size_bytes);
    if (manager.cancel_requested()) {
      fatal = kCancelled;
      return false;
    }
    // Appending is right only when the server honoured the range. A 200 answer carries the model
    // from byte 0, so the file is truncated and the count starts again.
    const bool resume = status == 206 && offset > 0;
    file = fopen(part_path.c_str(), resume ? "ab" : "wb");
    if (!file) {
      fatal = std::strerror(errno);
      return false;
    }
    // A 206 answer's length covers just the remaining bytes: with 300 on disk and 700 announced,
    // total is 1000 and downloaded starts at 300.
    total = resume ? body_length + offset : body_length;
    downloaded = resume ? offset : 0;
    last_report = Clock::now();
    return true;
  }

  bool on_chunk(const char* data, size_t size) {
    if (!body_started && !start_body()) return false;
    // The bytes of an error page are accepted and dropped, so that the transfer ends normally and
    // run_attempt can judge the status; the part file is not opened.
    if (skip_body) return true;
    if (fwrite(data, 1, size, file) != size) {
      fatal = std::strerror(errno);
      return false;
    }
    downloaded += size;
    since_report += size;
    const auto now = Clock::now();
    // The interval also keeps the divisor below at 0.2 s or more. The speed is in MiB per second
    // over the bytes since the last report: 2097152 bytes in 0.25 s give 8.0.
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
      linked_etag.reset();
      const size_t space = line.find(' ');
      if (space != std::string_view::npos) {
        std::string_view code = line.substr(space + 1, 3);
        // For "HTTP/1.1 206 Partial Content" the three characters after the first space are 206; a
        // code that cannot be parsed leaves status at 0.
        std::from_chars(code.data(), code.data() + code.size(), status);
      }
      return;
    }
    const size_t colon = line.find(':');
    if (colon == std::string_view::npos) return;
    const std::string_view name = trim(line.substr(0, colon));
    const std::string_view value = trim(line.substr(colon + 1));
    if (iequals(name, "content-length")) content_length = std::string(value);
    if (iequals(name, "x-linked-etag")) linked_etag = std::string(value);
  }
};

size_t write_callback(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  // Returning the error value makes curl_easy_perform stop with a general write error; the real
  // reason travels in the transfer's fatal text.
  return t->on_chunk(data, size * count) ? size * count : CURL_WRITEFUNC_ERROR;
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
  // Redirects must lead to https even when the first address was allowed plain http.
  curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  curl_easy_setopt(h, CURLOPT_BUFFERSIZE, kChunkBytes);
  // A server that stops sending ends the attempt instead of holding the thread for ever.
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, 30L);
  curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, 60L);
  curl_easy_setopt(h, CURLOPT_USERAGENT, "Quorvane");
  const std::string range = std::to_string(t.offset) + "-";
  // An open-ended range: "300-" asks for everything from byte 300 on, the first byte not yet on
  // disk.
  if (t.offset > 0) curl_easy_setopt(h, CURLOPT_RANGE, range.c_str());
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, write_callback);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &t);
  curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, header_callback);
  curl_easy_setopt(h, CURLOPT_HEADERDATA, &t);

  const CURLcode code = curl_easy_perform(h);
  // Checked before curl's own code, because a callback that stopped the transfer shows up there
  // only as a write error.
  if (!t.fatal.empty()) return {AttemptEnd::Kind::Fatal, t.fatal};
  if (code != CURLE_OK) {
    std::string text = error[0] != '\0' ? std::string(error) : std::string(curl_easy_strerror(code));
    return {t.body_started && !t.skip_body ? AttemptEnd::Kind::ReadFailed : AttemptEnd::Kind::RequestFailed,
            std::move(text)};
  }
  // A response without a body never reached the write callback.
  if (!t.body_started && !t.start_body()) return {AttemptEnd::Kind::Fatal, t.fatal};
  // Curl is not told to fail on HTTP errors, so a 404 or a 500 arrives here with CURLE_OK. Both
  // are tried again like a lost connection, while a 416 to a resumed request goes on to the
  // hashing.
  if (t.status >= 400 && !(t.status == 416 && t.offset > 0)) {
    return {AttemptEnd::Kind::RequestFailed, "The requested URL returned error: " + std::to_string(t.status)};
  }
  // Flushed here because the destructor ignores what fclose returns; a full disk has to be noticed
  // before the file is hashed.
  if (t.file && fflush(t.file) != 0) return {AttemptEnd::Kind::Fatal, std::strerror(errno)};
  return {AttemptEnd::Kind::Complete, ""};
}

// The whole download up to the install; an error text ends it.
Status download_and_install(const ModelCatalogEntry& entry, StemsManager& manager, const StemDownloadOptions& options) {
  const std::filesystem::path folder = manager.models_dir() / entry.id / entry.version;
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec) return make_error(ec.message());
  const std::filesystem::path part_path = folder / "model.onnx.part";
  const std::filesystem::path final_path = folder / "model.onnx";
  std::string expected_digest = entry.expected_sha256;

  // The loop has no end condition: it leaves by break once the file is complete, or by returning
  // an error. The cancel flag is read at the top, so a cancel made during the pause takes effect
  // as soon as the sleep returns.
  for (int attempt = 1;; ++attempt) {
    if (manager.cancel_requested()) return make_error(kCancelled);
    Transfer t{entry, manager, part_path, expected_digest};
    t.offset = file_length(part_path);
    t.attempt = static_cast<uint32_t>(attempt);
    AttemptEnd end = run_attempt(t, options);
    if (end.kind == AttemptEnd::Kind::Complete) break;
    if (end.kind == AttemptEnd::Kind::Fatal) return make_error(end.error);
    if (attempt == kAttempts) {
      if (end.kind == AttemptEnd::Kind::ReadFailed) return make_error("Stream read error: " + end.error);
      return make_error("HTTP error after " + std::to_string(kAttempts) + " attempts: " + end.error);
    }
    options.sleep(std::chrono::seconds(1 << attempt));  // 2, 4, then 8 s
  }

  manager.publish_status(StemDownloadStatus::verifying(entry.id));
  Result<std::string> digest = sha256_file(part_path);
  if (!digest) return std::move(digest).take_error();
  if (!expected_digest.empty() && expected_digest != *digest) {
    // The part file must go: if it stayed, its full length would be the next download's offset, a
    // 416 answer would count it as whole, and the same bytes would fail again.
    std::filesystem::remove(part_path, ec);
    return make_error("SHA-256 verification failed! Expected " + expected_digest + ", got " + *digest);
  }

  std::filesystem::remove(final_path, ec);  // a failure shows in the rename
  std::filesystem::rename(part_path, final_path, ec);
  if (ec) return make_error(ec.message());
  const uint64_t size = file_length(final_path);
  const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since_epoch).count();

  InstalledModelRecord record{entry.id,  entry.version, json::to_valid_utf8(final_path.string()), *digest, size,
                              seconds > 0 ? static_cast<uint64_t>(seconds) : 0, entry.license};
  // The installed status is published only after the manager has taken the record, so a save that
  // fails is reported as a failure even though the model file is already in place.
  if (Status saved = manager.install_model(std::move(record)); !saved) return saved;
  manager.publish_status(StemDownloadStatus::installed(entry.id, *digest));
  return {};
}

}  // namespace

void stem_model_download_thread(const ModelCatalogEntry& entry, StemsManager& manager,
                                const StemDownloadOptions& options) {
  Status done = download_and_install(entry, manager, options);
  if (done) return;
  // The flag decides, not the error text, so a different error that ends the download after a
  // cancel request is still shown as cancelled.
  if (manager.cancel_requested()) {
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
  // Cleared only once this call holds the download slot; any earlier, it could wipe out a cancel
  // meant for the download already running.
  manager->clear_cancel();

  static const bool curl_ready = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
  (void)curl_ready;

  std::thread thread;
  // Built before the entry is moved out of found in the capture below, after which its id can no
  // longer be relied on.
  const std::string name = "quorvane-model-dl-" + found->id;
  // The thread is detached, so the closure owns what it uses: the shared pointer keeps the manager
  // alive, and entry and options are its own objects.
  const bool started = start_named_thread(thread, name, [manager, entry = std::move(*found), options] {
    stem_model_download_thread(entry, *manager, options);
    // Released last, after the final status, so that no other download opens the part file while
    // this one still uses it.
    manager->end_download();
  });
  if (!started) {
    // The closure never ran, so its end_download will not run either; without this call the slot
    // would stay taken and later downloads would be refused.
    manager->end_download();
    return make_error(std::strerror(EAGAIN));
  }
  thread.detach();
  return {};
}

}  // namespace qv
