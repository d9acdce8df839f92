// The model download against a local HTTP server that each test starts: fresh and resumed
// downloads, the announced digest, retries with their pauses (fake clock), a complete part
// file, cancel, and the install into the manifest.
#include "stems/stem_download.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>
#include <functional>
#include <iterator>

#include "common/sha256.h"
#include "http_test_server.h"
#include "onnx_model.h"
#include "temp_dir.h"
#include "wait_for.h"

namespace qv {
namespace {

using State = StemDownloadStatus::State;

// The cast to unsigned char is required: std::toupper has undefined behaviour for a negative char.
// The digest test uses this to announce a hash in the other letter case than sha256_hex writes.
std::string upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// Gives n predictable bytes that repeat every 23: seed 'a' runs from 'a' to 'w' and starts again.
// The content is fixed by its arguments, so a test can compare files byte for byte, and different
// seeds tell an old part file from a new body.
std::string pattern(size_t n, char seed) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>(seed + static_cast<char>(i % 23));
  return s;
}

// Each test supplies a handler for the local server and calls download(), which runs the whole
// download on the calling thread. When it returns, the status, the manifest and the files have
// their final values, so tests check them without waiting. Only a test that must act during a
// transfer needs a second thread.
class StemDownload : public ::testing::Test {
 protected:
  // Serves every request with `handler` and downloads the second catalogue entry from it.
  void download(test::HttpTestServer::Handler handler) {
    // A second call in the same test replaces the server, so requests() afterwards lists only the
    // latest download. The manager, its folder and the recorded pauses carry over from call to
    // call.
    server_ = std::make_unique<test::HttpTestServer>(std::move(handler));
    const std::string base = server_->base_url();
    // The lookup function takes the place of the process environment: it answers one variable with
    // the local server's address and reports every other as unset. The entry is stored in a member
    // because the catalogue itself is a temporary.
    entry_ = stem_model_catalog([&](std::string_view name) -> std::optional<std::string> {
      if (name == kModelBaseUrlVariable) return base;
      return std::nullopt;
    })[1];
    StemDownloadOptions options;
    // The local server speaks plain http, so the first request needs this permission. It does not
    // extend to redirects, which RedirectsAreFollowedOnlyToHttps checks.
    options.allow_plain_http = true;
    options.max_unsized_bytes = max_unsized_bytes_;
    // Pauses are recorded in seconds and return at once, so a run that would wait 2 + 4 + 8
    // seconds takes no such time. The list is not cleared between downloads, so a test must check
    // it before it starts another one.
    options.sleep = [this](std::chrono::seconds d) { pauses_.push_back(static_cast<int>(d.count())); };
    stem_model_download_thread(entry_, *manager_, options);
  }

  // The path is the models folder, then the model id, then the version. Both names have to match
  // the second catalogue entry, or the checks for an absent file would pass without looking in the
  // right place.
  std::filesystem::path folder() const { return manager_->models_dir() / "htdemucs-std-v4" / "4.0.0-onnx"; }
  std::filesystem::path part() const { return folder() / "model.onnx.part"; }
  std::filesystem::path model() const { return folder() / "model.onnx"; }
  // The download ended as Failed with `error`, and left no part file, no model and no record.
  void expect_failed_with_nothing_installed(const std::string& error) {
    const StemDownloadStatus s = manager_->download_status();
    EXPECT_EQ(s.state, State::Failed);
    EXPECT_EQ(s.error, error);
    EXPECT_FALSE(std::filesystem::exists(part()));
    EXPECT_FALSE(std::filesystem::exists(model()));
    // The whole manifest must be empty, not just this model's record, so the helper fits only
    // tests in which nothing has been installed yet.
    EXPECT_TRUE(manager_->manifest().installed.empty());
    EXPECT_EQ(manager_->manifest().active_model_id, std::nullopt);
    EXPECT_FALSE(manager_->capabilities().ai_model_installed);
  }
  void write_part(const std::string& content) {
    // An ofstream creates no folders, and before the first download this one may not exist.
    std::filesystem::create_directories(folder());
    // The stream is a temporary: it is flushed and closed at the end of this statement, so the
    // bytes are on disk before a download looks at them.
    std::ofstream(part(), std::ios::binary) << content;
  }

  // Members are built in this order and destroyed in reverse. The folder has to come before the
  // manager, which is initialised from its path, and it outlives both the manager and the server.
  test::TempDir dir_;
  std::shared_ptr<StemsManager> manager_ = stems_manager_init(dir_.path());
  std::unique_ptr<test::HttpTestServer> server_;
  ModelCatalogEntry entry_;
  std::vector<int> pauses_;
  // Starts at the default of the options, so a test that does not set it runs with the normal
  // limit. download() copies the value on each call, so a change must come before the call.
  uint64_t max_unsized_bytes_ = StemDownloadOptions{}.max_unsized_bytes;
};

TEST_F(StemDownload, AFreshDownloadChecksTheAnnouncedDigestAndInstallsTheModel) {
  const std::string body = test::onnx_model_bytes(3000, 'a');
  const std::string digest = *sha256_hex(body);
  download([&](const test::HttpRequestSeen&) {
    // The digest is sent in quotes and in capitals. The download has to strip the quotes and
    // ignore case, since the status and the manifest are expected to hold the digest as sha256_hex
    // writes it.
    return test::ServedReply{200, {{"X-Linked-Etag", "\"" + upper(digest) + "\""}}, body};
  });
  ASSERT_EQ(server_->requests().size(), 1u);
  EXPECT_EQ(server_->requests()[0].target, "/htdemucs-std-v4/htdemucs_v4.onnx");
  // Without a part file there is nothing to resume, so the request asks for the whole file.
  EXPECT_FALSE(server_->requests()[0].range.has_value());

  const StemDownloadStatus status = manager_->download_status();
  EXPECT_EQ(stem_download_status_json(status), R"({"state":"Installed","model_id":"htdemucs-std-v4","sha256":")" + digest + R"(","verified":true})");
  EXPECT_EQ(test::read_text_file(model()), body);
  EXPECT_FALSE(std::filesystem::exists(part()));

  const ModelManifest manifest = manager_->manifest();
  EXPECT_EQ(manifest.active_model_id, "htdemucs-std-v4");
  const InstalledModelRecord& r = manifest.installed.at("htdemucs-std-v4");
  EXPECT_EQ(r.version, "4.0.0-onnx");
  EXPECT_EQ(r.file_path, model().string());
  EXPECT_EQ(r.sha256, digest);
  EXPECT_EQ(r.size_bytes, 3000u);
  EXPECT_EQ(r.license, "MIT License (Demucs v4 + ONNX Export)");
  // The install time comes from the real clock, so only a lower bound in Unix seconds can be
  // checked.
  EXPECT_GT(r.installed_at_unix, 1700000000u);
  EXPECT_EQ(stems_manager_init(dir_.path())->manifest(), manifest);  // saved
  EXPECT_TRUE(manager_->capabilities().ai_model_installed);
}

TEST_F(StemDownload, APartFileIsResumedWhenTheServerAnswersWithPartialContent) {
  const std::string whole = test::onnx_model_bytes(1500, 'k');
  const std::string head = whole.substr(0, 1000);
  const std::string tail = whole.substr(1000);
  write_part(head);
  // The body arrives in three pieces 300 ms apart, so progress is published and stays a while.
  std::vector<StemDownloadStatus> seen;
  // The flag is the only thing both threads touch without a lock of their own. The list of seen
  // states belongs to the watcher until join() and is read only after it.
  std::atomic<bool> done{false};
  std::thread watcher([&] {
    while (!done) {
      StemDownloadStatus s = manager_->download_status();
      if (s.state == State::Downloading) seen.push_back(s);
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  });
  download([&](const test::HttpRequestSeen&) {
    // Content-Range counts both ends: 1000-1499 is 500 bytes, which the pieces 250 + 200 + 50 add
    // up to. With the 1000 bytes on disk that makes the total of 1500.
    test::ServedReply reply{206, {{"Content-Range", "bytes 1000-1499/1500"}}, tail};
    reply.pieces = {250, 200, 50};
    reply.pause = std::chrono::milliseconds(300);
    return reply;
  });
  // The watcher is stopped and joined before any check. Reading the list earlier would race with
  // it, and destroying a thread that was not joined ends the program.
  done = true;
  watcher.join();
  EXPECT_EQ(server_->requests().at(0).range, "bytes=1000-");
  EXPECT_EQ(test::read_text_file(model()), head + tail);
  EXPECT_EQ(manager_->manifest().installed.at("htdemucs-std-v4").size_bytes, 1500u);
  // Progress counts from the part already on disk. Which chunk brings a report depends on when
  // the chunks arrive against the report interval, which a loaded machine moves.
  ASSERT_FALSE(seen.empty());
  for (const StemDownloadStatus& status : seen) {
    EXPECT_EQ(status.total_bytes, 1500u);
    EXPECT_GT(status.bytes_downloaded, 1000u);
    // Resuming a part file left from before is still the first attempt; only a retry within this
    // download would raise the number.
    EXPECT_EQ(status.attempt, 1u);
  }
  EXPECT_EQ(manager_->download_status().state, State::Installed);
}

// A 200 answer carries the whole file even though a range was asked. The new body is shorter than
// the part file on purpose: appending would give 1700 bytes, and overwriting without truncating
// would leave 300 old bytes after the 700 new ones.
TEST_F(StemDownload, AServerThatIgnoresTheRangeStartsThePartFileAgain) {
  write_part(pattern(1000, 'A'));
  const std::string body = test::onnx_model_bytes(700, 'q');
  download([&](const test::HttpRequestSeen&) { return test::ServedReply{200, {}, body}; });
  EXPECT_EQ(test::read_text_file(model()), body);
}

TEST_F(StemDownload, AWrongDigestFailsAndRemovesThePartFile) {
  const std::string body = pattern(2000, 'b');
  // Sixty-four 'A's are a well-formed digest, so it is compared and not ignored. The error shows
  // it in small letters. The body is no model either, but the digest mismatch is the reason
  // reported.
  const std::string claimed(64, 'A');
  download([&](const test::HttpRequestSeen&) {
    return test::ServedReply{200, {{"x-linked-etag", "\"" + claimed + "\""}}, body};
  });
  const StemDownloadStatus s = manager_->download_status();
  EXPECT_EQ(s.state, State::Failed);
  EXPECT_EQ(s.error, "SHA-256 verification failed! Expected " + std::string(64, 'a') + ", got " + *sha256_hex(body));
  EXPECT_FALSE(std::filesystem::exists(part()));
  EXPECT_FALSE(std::filesystem::exists(model()));
  EXPECT_TRUE(manager_->manifest().installed.empty());
}

TEST_F(StemDownload, DigestsThatAreNotSixtyFourHexDigitsAreIgnored) {
  // The first value is one digit short; the second has the right length but ends in a letter that
  // is not hexadecimal. Both count as no digest at all, so the model installs but is not marked as
  // verified.
  for (const std::string& etag : {std::string(63, 'a'), std::string(63, 'a') + "g"}) {
    download([&](const test::HttpRequestSeen&) {
      return test::ServedReply{200, {{"x-linked-etag", etag}}, test::onnx_model_bytes(64)};
    });
    EXPECT_EQ(manager_->download_status().state, State::Installed) << etag;
    EXPECT_FALSE(manager_->download_status().verified) << "no digest was checked";
  }
}

// Pauses fall between attempts, so four requests make three pauses, each twice the one before, and
// none follows the last failure.
TEST_F(StemDownload, FourFailedRequestsPauseTwoFourEightSecondsAndFail) {
  download([](const test::HttpRequestSeen&) { return test::ServedReply{500, {}, "busy"}; });
  EXPECT_EQ(server_->requests().size(), 4u);
  EXPECT_EQ(pauses_, (std::vector<int>{2, 4, 8}));
  const StemDownloadStatus s = manager_->download_status();
  EXPECT_EQ(s.state, State::Failed);
  EXPECT_EQ(s.error, "HTTP error after 4 attempts: The requested URL returned error: 500");
}

TEST_F(StemDownload, RedirectsAreFollowedOnlyToHttps) {
  // The server points back at itself over plain http, which only the first request may use.
  download([&](const test::HttpRequestSeen& request) {
    // This target would deliver a model that installs, so a redirect that was followed would show
    // up as an Installed state as well as in the request list.
    if (request.target == "/plain") return test::ServedReply{200, {}, test::onnx_model_bytes(64)};
    return test::ServedReply{302, {{"Location", server_->base_url() + "/plain"}}, ""};
  });
  for (const test::HttpRequestSeen& r : server_->requests()) EXPECT_NE(r.target, "/plain");
  // A refused redirect counts as a failed attempt and is retried like a server error, hence four
  // requests.
  EXPECT_EQ(server_->requests().size(), 4u);
  EXPECT_EQ(manager_->download_status().state, State::Failed);
  EXPECT_TRUE(manager_->download_status().error.starts_with("HTTP error after 4 attempts: "))
      << manager_->download_status().error;
}

// Every answer promises 1000 bytes and closes after 10. The first retry asks for byte 10 onwards,
// but the server answers 200 with the body from its start, so no attempt gets beyond 10 bytes. A
// broken transfer is the one failure here that keeps its part file, since those bytes can still be
// resumed.
TEST_F(StemDownload, ABodyCutShortIsResumedFromWhatArrivedThenReportedAsAReadError) {
  download([](const test::HttpRequestSeen&) {
    return test::ServedReply{200, {{"Content-Length", "1000"}}, std::string(10, 'x')};
  });
  const auto requests = server_->requests();
  ASSERT_EQ(requests.size(), 4u);
  EXPECT_FALSE(requests[0].range.has_value());
  EXPECT_EQ(requests[1].range, "bytes=10-");  // a 200 answer starts the part file again
  EXPECT_EQ(manager_->download_status().state, State::Failed);
  EXPECT_TRUE(manager_->download_status().error.starts_with("Stream read error: ")) << manager_->download_status().error;
  EXPECT_TRUE(std::filesystem::exists(part()));  // kept for the next try
}

// With all 1200 bytes on disk the range starts at the end of the file, which a server answers with
// 416. That is not treated as a failure: the digest in the 416 answer is checked against the part
// file, and a single request is enough.
TEST_F(StemDownload, ARangeBeyondACompletePartFileGoesOnToVerification) {
  const std::string whole = test::onnx_model_bytes(1200, 'c');
  write_part(whole);
  download([&](const test::HttpRequestSeen&) {
    return test::ServedReply{416, {{"x-linked-etag", *sha256_hex(whole)}}, ""};
  });
  EXPECT_EQ(manager_->download_status().state, State::Installed) << manager_->download_status().error;
  EXPECT_EQ(test::read_text_file(model()), whole);
  EXPECT_EQ(server_->requests().size(), 1u);
}

TEST_F(StemDownload, ACancelEndsTheDownloadAsCancelled) {
  // The cancel is set before the download begins. Calling the download function directly does not
  // clear it, so it ends before it sends any request. Starting through the manager does clear it,
  // as the next test shows.
  manager_->request_cancel();
  download([](const test::HttpRequestSeen&) { return test::ServedReply{200, {}, "model"}; });
  EXPECT_EQ(stem_download_status_json(manager_->download_status()),
            R"({"state":"Cancelled","model_id":"htdemucs-std-v4"})");
  EXPECT_TRUE(server_->requests().empty());
}

TEST_F(StemDownload, StartingRefusesUnknownIdsAndASecondRunningDownload) {
  Status unknown = stems_manager_start_download(manager_, "x");
  ASSERT_FALSE(unknown.ok());
  EXPECT_EQ(unknown.error(), "Unknown model id: x");
  // A refused id leaves the status untouched; it does not turn into Failed.
  EXPECT_EQ(manager_->download_status().state, State::Idle);

  // Declared before the server, so it is destroyed after it: the handler refers to this flag from
  // the server's side.
  std::atomic<bool> release{false};
  test::HttpTestServer server([&](const test::HttpRequestSeen&) {
    // The answer is held back until the test releases it, so the first download is certain to be
    // running when the second start is tried. The limit of 30 seconds keeps a failing test from
    // hanging.
    test::wait_for([&] { return release.load(); }, std::chrono::seconds(30));
    return test::ServedReply{200, {}, test::onnx_model_bytes(64)};
  });
  ::setenv(kModelBaseUrlVariable, server.base_url().c_str(), 1);
  manager_->request_cancel();  // a start clears an earlier cancel
  ASSERT_TRUE(stems_manager_start_download(manager_, "htdemucs-dml-v4").ok());
  Status second = stems_manager_start_download(manager_, "htdemucs-std-v4");
  ASSERT_FALSE(second.ok());
  EXPECT_EQ(second.error(), "A stem model download is already running");
  release = true;
  // This download runs in the background, so its end has to be polled for. The wait also keeps the
  // local server alive until the transfer is over.
  EXPECT_TRUE(test::wait_for([&] { return manager_->download_status().state == State::Installed; },
                             std::chrono::seconds(30)));
  // The model that was started first is the active one; the refused start changed nothing.
  EXPECT_EQ(manager_->manifest().active_model_id, "htdemucs-dml-v4");
  ::unsetenv(kModelBaseUrlVariable);
}

TEST_F(StemDownload, ABodyThatIsNotTheDeclaredFileInstallsNothingAndLeavesNoPartFile) {
  const std::string whole = pattern(300000, 'm');
  // The first answer of each case is cut at 100 000 of the 300 000 bytes it declares.
  const test::ServedReply cut{200, {{"Content-Length", "300000"}}, whole.substr(0, 100000)};
  test::ServedReply endless{200, {}, pattern(65536, 'e')};
  endless.send_length = false;
  endless.endless = true;
  // The range claims 500 bytes, up to 1500 in total, and the body then never stops. Here the limit
  // comes from the declared total and not from the limit for bodies without a size.
  test::ServedReply endless_range{206, {{"Content-Range", "bytes 1000-1499/1500"}}, pattern(4096, 'r')};
  endless_range.send_length = false;
  endless_range.endless = true;
  struct Case {
    const char* what;
    std::string part;  // the part file before the download
    std::function<test::ServedReply(const test::HttpRequestSeen&)> serve;
    std::string error;
  };
  // In the first two cases the opening request gets the cut answer and only the retry, which
  // carries a range, gets the odd one. A 416 is accepted as completion only when the sizes allow
  // it: here 100000 bytes are on disk and 300000 were declared.
  const Case cases[] = {
      {"a 416 on resuming a part file short of the declared size", "",
       [&](const test::HttpRequestSeen& r) { return r.range ? test::ServedReply{416, {}, ""} : cut; },
       "The server has no bytes after byte 100000 of a file of 300000 bytes"},
      {"a 206 that starts again at byte 0", "",
       [&](const test::HttpRequestSeen& r) {
         // Appending this answer to the 100000 bytes already stored would give a file of 400000
         // bytes with its beginning twice, so the start of the range has to be compared with the
         // byte that was asked for.
         return r.range ? test::ServedReply{206, {{"Content-Range", "bytes 0-299999/300000"}}, whole} : cut;
       },
       "The server answered a range from byte 0 where byte 100000 was asked"},
      {"an endless body with no declared size", "", [&](const test::HttpRequestSeen&) { return endless; },
       "The server sent more than 1048576 bytes for the model file"},
      {"an endless body past its declared total", pattern(1000, 'p'),
       [&](const test::HttpRequestSeen&) { return endless_range; },
       "The server sent more than 1500 bytes for the model file"},
  };
  // 1 << 20 is the 1048576 in the expected message. It keeps the endless body short, as the
  // download stops once the limit is passed.
  max_unsized_bytes_ = 1 << 20;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Only the last case begins with a part file. The others rely on the case before having left
    // none, which expect_failed_with_nothing_installed checks; a leftover would turn their first
    // request into a range request.
    if (!c.part.empty()) write_part(c.part);
    download(c.serve);
    expect_failed_with_nothing_installed(c.error);
  }
}

// Most catalogue entries publish no digest: a body that a model loader would refuse (an empty
// answer, stray bytes without a length, an error page, bytes that only look like a file) is
// never installed, nor kept to be resumed.
TEST_F(StemDownload, ABodyThatIsNoModelInstallsNothing) {
  // The length is given explicitly because the text contains a zero byte, at which a plain C
  // string would end. The eleventh byte is the literal's own terminating zero.
  test::ServedReply junk{200, {}, std::string("\x13\x37junk!\xff\x00\x01", 11)};
  // Without a Content-Length the end of the connection is the end of the body, so the size cannot
  // reveal that something is wrong and only the check of the content can.
  junk.send_length = false;
  struct Case {
    const char* what;
    test::ServedReply reply;
    std::string error;
  };
  // Each of these transfers completes normally, even the model cut to 25 bytes, because the server
  // sends exactly the body it was given. The refusal therefore has to come from reading the file
  // itself.
  const Case cases[] = {
      {"an empty answer", {200, {}, ""}, "The downloaded file is not an ONNX model: it is empty"},
      {"eleven bytes without a length", junk, "The downloaded file is not an ONNX model: it is malformed at byte 0"},
      {"an HTML page", {200, {}, "<html><body>Not here</body></html>\n\n\n\n"},
       "The downloaded file is not an ONNX model: it is malformed at byte 0"},
      {"a protobuf without a graph", {200, {}, std::string("\x08\x08\x42\x02\x10\x11", 6)},
       "The downloaded file is not an ONNX model: it holds no graph"},
      {"a model cut inside its graph", {200, {}, test::onnx_model_bytes(3000).substr(0, 25)},
       "The downloaded file is not an ONNX model: it is malformed at byte 21"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    download([&](const test::HttpRequestSeen&) { return c.reply; });
    expect_failed_with_nothing_installed(c.error);
  }
}

// A model is something to run: its graph has a node that names its operator, an input and an
// output. Each case lacks one of them (the eight bytes are an IR version, an empty operator set
// and a graph holding one stray number); the smallest graph that has them all installs.
TEST_F(StemDownload, OnlyAGraphWithANodeAnInputAndAnOutputInstalls) {
  // The defaults describe a complete model, so each case changes one member and the expected error
  // can only come from that change.
  struct Parts {
    std::string node = test::onnx_node("Identity");
    bool input = true;
    bool output = true;
  };
  // The node is wrapped with its real length, whatever it contains. A node that is broken inside
  // therefore sits in a well-formed graph field, and the error speaks of the graph and gives no
  // byte position in the file.
  auto model_of = [](const Parts& p) {
    std::string graph;
    test::append_bytes_field(graph, test::kOnnxGraphNode, p.node);
    if (p.input) test::append_bytes_field(graph, test::kOnnxGraphInput, test::onnx_value_info("x"));
    if (p.output) test::append_bytes_field(graph, test::kOnnxGraphOutput, test::onnx_value_info("y"));
    return test::onnx_model_around(graph);
  };
  struct Case {
    const char* what;
    std::string body;
    std::string error;
  };
  const std::string not_a_model = "The downloaded file is not an ONNX model: ";
  // Explicit lengths keep all bytes: the first body ends in a zero that a C string would drop,
  // leaving seven bytes. The cut node announces an operator name of 8 letters and holds only 4. A
  // node without an operator name gives the same error as a graph without nodes.
  const Case cases[] = {
      {"eight bytes of an empty graph", std::string("\x08\x07\x3a\x02\x08\x01\x42\x00", 8),
       not_a_model + "its graph has no nodes"},
      {"a node that names no operator", model_of({.node = test::onnx_node("")}),
       not_a_model + "its graph has no nodes"},
      {"no input", model_of({.input = false}), not_a_model + "its graph has no inputs"},
      {"no output", model_of({.output = false}), not_a_model + "its graph has no outputs"},
      {"a node cut inside itself", model_of({.node = std::string("\x22\x08Iden", 6)}),
       not_a_model + "its graph is malformed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    download([&](const test::HttpRequestSeen&) { return test::ServedReply{200, {}, c.body}; });
    expect_failed_with_nothing_installed(c.error);
  }

  // The counterpart to the refusals: with nothing left out the same builder gives a model that
  // installs, so the errors above come from the missing pieces. It also shows that earlier
  // failures do not block a later install.
  const std::string smallest = model_of({});
  download([&](const test::HttpRequestSeen&) { return test::ServedReply{200, {}, smallest}; });
  EXPECT_EQ(manager_->download_status().state, State::Installed) << manager_->download_status().error;
  EXPECT_EQ(test::read_text_file(model()), smallest);
  EXPECT_EQ(manager_->manifest().active_model_id, "htdemucs-std-v4");
  EXPECT_TRUE(manager_->capabilities().ai_model_installed);
}

// The first answer declares 16 002 bytes and is cut short; the resumed answer's total is 3 100.
// Its bytes would finish some other file: the part file goes, and the download starts over.
TEST_F(StemDownload, AResumeWhoseTotalDiffersFromTheFirstAnswerStartsOver) {
  const std::string first = test::onnx_model_bytes(16002, 'o');
  const std::string second = test::onnx_model_bytes(3100, 'n');
  // Requests without a range are counted so that the first gets the old file, cut at 2000 bytes,
  // and the later one gets the new file whole.
  int whole_requests = 0;
  download([&](const test::HttpRequestSeen& r) {
    if (!r.range) {
      if (++whole_requests == 1) return test::ServedReply{200, {{"Content-Length", "16002"}}, first.substr(0, 2000)};
      return test::ServedReply{200, {}, second};
    }
    // The range starts exactly where it was asked to, so only the total gives the change away.
    // Joining the parts would give 2000 old and 1100 new bytes, a mixed file with the right size
    // of 3100.
    return test::ServedReply{206, {{"Content-Range", "bytes 2000-3099/3100"}}, second.substr(2000)};
  });
  const auto requests = server_->requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[1].range, "bytes=2000-");
  // The part file was removed, so the third request asks for the whole file again. Starting over
  // still uses up an attempt and a pause, which is why the pauses below are 2 and 4.
  EXPECT_FALSE(requests[2].range.has_value());
  EXPECT_EQ(manager_->download_status().state, State::Installed) << manager_->download_status().error;
  EXPECT_EQ(test::read_text_file(model()), second);
  EXPECT_EQ(pauses_, (std::vector<int>{2, 4}));

  // Every answer changing its mind: the last attempt's reason is the status.
  download([&](const test::HttpRequestSeen& r) {
    if (!r.range) return test::ServedReply{200, {{"Content-Length", "16002"}}, first.substr(0, 2000)};
    return test::ServedReply{206, {{"Content-Range", "bytes 2000-3099/3100"}}, second.substr(2000)};
  });
  EXPECT_EQ(manager_->download_status().state, State::Failed);
  EXPECT_EQ(manager_->download_status().error, "The server's file changed from 16002 to 3100 bytes during the download");
  EXPECT_FALSE(std::filesystem::exists(part()));
  EXPECT_EQ(test::read_text_file(model()), second);  // the model installed before stays
}

TEST_F(StemDownload, ACancelEndsAStalledTransferAndRemovesThePartFile) {
  // One piece, then a byte a minute: only a cancel that does not wait for data ends it soon.
  std::atomic<bool> ended{false};
  // download() returns only when the transfer is over, so it needs its own thread while the test
  // sends the cancel from this one.
  std::thread downloading([&] {
    test::ServedReply trickle{200, {}, pattern(300000, 't')};
    trickle.pieces = {100000, 1, 1, 1};
    trickle.pause = std::chrono::minutes(1);
    download([&](const test::HttpRequestSeen&) { return trickle; });
    ended = true;
  });
  const bool started = test::wait_for(
      [&] {
        // Until the file exists, file_size reports an error and returns the largest possible
        // value, which would pass the size comparison. The check of the error code is what keeps
        // the wait going.
        std::error_code ec;
        // The part file is written through a buffer: most of the first piece shows.
        return std::filesystem::file_size(part(), ec) >= 50000 && !ec;
      },
      std::chrono::seconds(30));
  manager_->request_cancel();
  // The limit is half of the server's one-minute pause, so a cancel noticed only when the next
  // byte arrives would miss it.
  const bool stopped = test::wait_for([&] { return ended.load(); }, std::chrono::seconds(30));
  // The join comes before the ASSERT below, because a failed ASSERT returns from the test and
  // destroying a thread still running would end the whole program. The cancel is sent even if the
  // transfer never started, so that the thread can finish.
  downloading.join();
  ASSERT_TRUE(started);
  EXPECT_TRUE(stopped) << "the cancel waited for the server's next byte";
  EXPECT_EQ(manager_->download_status().state, State::Cancelled);
  EXPECT_FALSE(std::filesystem::exists(part()));
}

}  // namespace
}  // namespace qv
