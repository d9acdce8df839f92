// The stem commands through the command table (gates, catalogue, capabilities, manifest, active
// model, deletion) and end to end on the real bridge of the headless application, with a model
// downloaded from a local HTTP server.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>
#include <iterator>

#include "app/application.h"
#include "app/command_table.h"
#include "command_fixture.h"
#include "common/sha256.h"
#include "headless_program.h"
#include "http_test_server.h"
#include "onnx_model.h"
#include "stems/stems_manager.h"
#include "temp_dir.h"
#include "wait_for.h"

namespace qv {
namespace {

// Binary mode keeps the bytes as they are on disk, so the manifest can be compared newline by
// newline. A file that cannot be opened reads as an empty string, which shows up as a failed
// comparison.
std::string read_text(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The keys in the order in which each catalogue entry must write them; they are compared by
// position, so a moved key fails as surely as a missing one.
constexpr const char* kCatalogKeys[] = {"id",           "name",         "version",         "description",
                                        "license",      "source_repo",  "download_url",    "expected_sha256",
                                        "approx_size_bytes", "ort_min_version", "supports_directml"};

// Runs commands straight through the command table, without a bridge. Each test gets a fresh
// fixture, so the manager is absent until the test itself puts one into the state.
class StemCommands : public test::CommandFixture {
 protected:
  std::string run(const std::string& name, const std::string& args) { return answer_text(command_table(), name, args); }

  test::TempDir dir_;
};

TEST_F(StemCommands, BeforeTheManagerExistsOnlyTheCatalogueAndCancelAnswer) {
  // Each of these carries well-formed arguments, so a refusal can only come from the missing
  // manager and not from the argument check.
  const char* gated[][2] = {{"get_stem_capabilities", "{}"},
                            {"get_stem_model_manifest", "{}"},
                            {"set_active_stem_model", R"({"modelId":null})"},
                            {"delete_stem_model", R"({"modelId":"x"})"},
                            {"get_stem_download_status", "{}"},
                            {"start_stem_model_download", R"({"modelId":"x"})"}};
  for (const auto& c : gated) EXPECT_EQ(run(c[0], c[1]), "error: Stems 2.0 manager is still initializing") << c[0];
  EXPECT_EQ(run("cancel_stem_model_download", "{}"), "null");
  // Arguments are checked before the gate.
  EXPECT_EQ(run("delete_stem_model", "{}"),
            "error: invalid args `modelId` for command `delete_stem_model`: command delete_stem_model missing "
            "required key modelId");

  const std::string catalog = run("list_stem_model_catalog", "{}");
  Result<json::Value> parsed = json::parse(catalog);
  ASSERT_TRUE(parsed.ok()) << catalog;
  ASSERT_EQ(parsed->items().size(), 2u);
  EXPECT_EQ(parsed->items()[0].find("id")->as_string(), "htdemucs-dml-v4");
  EXPECT_EQ(parsed->items()[1].find("id")->as_string(), "htdemucs-std-v4");
  for (const json::Value& entry : parsed->items()) {
    // Asserted before the loop, which indexes the members by position and would run past the end
    // of a shorter entry.
    ASSERT_EQ(entry.members().size(), std::size(kCatalogKeys));
    for (size_t i = 0; i < std::size(kCatalogKeys); ++i) EXPECT_EQ(entry.members()[i].key, kCatalogKeys[i]);
  }
  // Searched in the raw text because parsing would hide how the size is written: as plain digits,
  // with no exponent or fraction.
  EXPECT_NE(catalog.find(R"("approx_size_bytes":174000000,"ort_min_version":"1.18.0","supports_directml":true})"),
            std::string::npos);
}

TEST_F(StemCommands, AFreshManagerAnswersItsTextsAndWritesTheEmptyManifest) {
  state().stems_manager.set(stems_manager_init(dir_.path()));
  // Pasted into the expected JSON below without escaping, which holds only while the temporary
  // path contains no quotes or backslashes.
  const std::string models = (dir_.path() / "models").string();
  // The raw strings need the `j` delimiter because the separator's name ends in `)"`, which would
  // close a plain one early.
  EXPECT_EQ(run("get_stem_capabilities", "{}"),
            R"j({"built_in_separator_name":"Quorvane Basic Algorithmic Separator (Multi-Band + Mid/Side)",)j"
            R"j("built_in_quality_note":"Runs immediately offline with zero downloads using frequency crossovers and Mid/Side center extraction. Install HTDemucs ONNX for neural AI vocal/drum/instrument separation.",)j"
            R"j("ai_model_installed":false,"active_model_id":null,"directml_supported":false,)j"
            R"j("execution_backend":"Built-In Algorithmic (Multi-Band & Mid-Side HPSS)","models_dir":")j" +
                models + "\"}");
  EXPECT_EQ(run("get_stem_model_manifest", "{}"), R"({"active_model_id":null,"installed":{}})");
  EXPECT_EQ(run("get_stem_download_status", "{}"), R"({"state":"Idle"})");
  // The queries above answer without writing anything; the manifest file first appears with the
  // change below.
  EXPECT_FALSE(std::filesystem::exists(dir_.path() / "models" / "manifest.json"));

  // Clearing an active model that is already null still saves the manifest.
  EXPECT_EQ(run("set_active_stem_model", R"({"modelId":null})"), "null");
  EXPECT_EQ(read_text(dir_.path() / "models" / "manifest.json"), "{\n  \"active_model_id\": null,\n  \"installed\": {}\n}");
  EXPECT_EQ(run("set_active_stem_model", R"({"modelId":"zz"})"), "error: Model 'zz' is not installed locally");
  // Deleting an unknown id succeeds, while activating one is an error, so a repeated deletion does
  // no harm.
  EXPECT_EQ(run("delete_stem_model", R"({"modelId":"zz"})"), "null");
  EXPECT_EQ(run("set_active_stem_model", R"({"modelId":7})"),
            "error: invalid args `modelId` for command `set_active_stem_model`: invalid type: integer `7`, expected a "
            "string");
}

// Models a and b live in the models folder, c is listed in the manifest but its file lies outside.
// The order of deletions matters: c goes first, so that b is the only candidate left when the
// active a is deleted.
TEST_F(StemCommands, DeletingMovesTheActiveModelAndNeverLeavesTheModelsFolder) {
  const auto models = dir_.path() / "models";
  const auto outside = dir_.path() / "elsewhere";
  std::filesystem::create_directories(outside);
  std::ofstream(outside / "model.onnx") << "keep";
  ModelManifest m;
  for (const char* id : {"a", "b"}) {
    std::filesystem::create_directories(models / id / "1");
    std::ofstream(models / id / "1" / "model.onnx") << id;
    // The digest "x" is not that of the file, yet the entries are accepted on load: a listed model
    // is not hashed again here.
    m.installed[id] = {id, "1", (models / id / "1" / "model.onnx").string(), "x", 1, 1, "L"};
  }
  m.installed["c"] = {"c", "1", (outside / "model.onnx").string(), "x", 1, 1, "L"};
  m.active_model_id = "a";
  // The temporary stream closes at the end of this statement, so the manifest is complete on disk
  // before the manager is created and reads it.
  std::ofstream(models / "manifest.json") << model_manifest_file_text(m);
  state().stems_manager.set(stems_manager_init(dir_.path()));

  EXPECT_EQ(run("delete_stem_model", R"({"modelId":"c"})"), "null");
  // Only the manifest entry of c goes; the empty manifest at the end shows that it did.
  EXPECT_TRUE(std::filesystem::exists(outside / "model.onnx"));
  EXPECT_EQ(run("delete_stem_model", R"({"modelId":"a"})"), "null");
  EXPECT_FALSE(std::filesystem::exists(models / "a" / "1"));
  EXPECT_NE(run("get_stem_model_manifest", "{}").find(R"({"active_model_id":"b",)"), std::string::npos);
  EXPECT_EQ(run("delete_stem_model", R"({"modelId":"b"})"), "null");
  // With no model left to take over, the active id falls back to null.
  EXPECT_EQ(run("get_stem_model_manifest", "{}"), R"({"active_model_id":null,"installed":{}})");
}

// The headless application on its real bridge; models come from a local server.
class StemsThroughTheBridge : public ::testing::Test {
 protected:
  void TearDown() override {
    // The program stops before the variable is removed, since changing the environment while other
    // threads may read it is not safe.
    program_.reset();
    ::unsetenv(kModelBaseUrlVariable);
  }

  void start_application() {
    // Names not listed here read as unset. The model server's address is not among them: the test
    // sets it in the real process environment.
    auto env = [dir = dir_.path()](std::string_view name) -> std::optional<std::string> {
      if (name == "LOCALAPPDATA") return dir.string();
      // A socket path that does not exist, so the test never plays through a sound server of the
      // machine.
      if (name == "PULSE_SERVER") return "unix:/nonexistent";
      return std::nullopt;
    };
    program_ = std::make_unique<test::HeadlessProgram>(env);
    ASSERT_TRUE(program_->started());
  }

  // The text of the reply to one invocation, without its id.
  std::string invoke(const std::string& cmd, const std::string& args) {
    return program_->invoke(cmd, args, {}, std::chrono::seconds(30));
  }

  // Declared before the program so that it is destroyed after it: the folder must outlast whatever
  // still writes there.
  test::TempDir dir_;
  std::unique_ptr<test::HeadlessProgram> program_;
};

TEST_F(StemsThroughTheBridge, AModelDownloadedFromTheCatalogueBecomesTheActiveInstalledModel) {
  // The 4096 bytes come back as `size_bytes` in the manifest checked below.
  const std::string body = test::onnx_model_bytes(4096, 'm');
  const std::string digest = *sha256_hex(body);
  // The handler borrows `body` and `digest` by reference, so both are declared before the server
  // and outlive it. It gives the same reply for every path, so the requested target is checked
  // separately.
  test::HttpTestServer server([&](const test::HttpRequestSeen&) {
    return test::ServedReply{200, {{"x-linked-etag", "\"" + digest + "\""}}, body};
  });
  ::setenv(kModelBaseUrlVariable, server.base_url().c_str(), 1);
  start_application();
  // The program fills in the manager some time after it starts; until then the commands below
  // would be refused as still initializing.
  ASSERT_TRUE(test::wait_for([&] { return program_->app().handle().state()->stems_manager.filled(); }, std::chrono::seconds(30)));

  EXPECT_EQ(invoke("start_stem_model_download", R"({"modelId":"x"})"), R"("err":"Unknown model id: x")");
  // This answer means only that the download was accepted; its outcome has to be polled from the
  // status.
  EXPECT_EQ(invoke("start_stem_model_download", R"({"modelId":"htdemucs-dml-v4"})"), R"("ok":null)");
  std::string status;
  ASSERT_TRUE(test::wait_for(
      [&] {
        status = invoke("get_stem_download_status", "{}");
        // Failure ends the wait too, so a failed download shows its own status in the comparison
        // below instead of running into the timeout.
        return status.find("Installed") != std::string::npos || status.find("Failed") != std::string::npos;
      },
      std::chrono::seconds(30)));
  EXPECT_EQ(status, R"("ok":{"state":"Installed","model_id":"htdemucs-dml-v4","sha256":")" + digest + R"(","verified":true})");
  EXPECT_EQ(server.requests().at(0).target, "/htdemucs-dml-v4/htdemucs_v4_dml.onnx");

  // Nothing has called `set_active_stem_model`: installing the first model made it active.
  const std::string caps = invoke("get_stem_capabilities", "{}");
  EXPECT_NE(caps.find(R"("ai_model_installed":true,"active_model_id":"htdemucs-dml-v4",)"), std::string::npos) << caps;
  EXPECT_NE(caps.find(R"("execution_backend":"Model Installed (Ready for ORT DirectML Runtime) + Algorithmic Fallback")"),
            std::string::npos)
      << caps;
  // Here the models folder sits under `Quorvane` in the data directory, then comes one folder for
  // the id and one for the version.
  const std::string model_file = (dir_.path() / "Quorvane" / "models" / "htdemucs-dml-v4" / "4.0.1-dml" / "model.onnx").string();
  const std::string manifest = invoke("get_stem_model_manifest", "{}");
  EXPECT_NE(manifest.find(R"("file_path":")" + model_file + R"(","sha256":")" + digest + R"(","size_bytes":4096,)"),
            std::string::npos)
      << manifest;
  // Cancelling after the download has finished is still answered as a success.
  EXPECT_EQ(invoke("cancel_stem_model_download", "{}"), R"("ok":null)");
  // 29 is the length of the expected prefix, up to the closing quote of the first id.
  EXPECT_EQ(invoke("list_stem_model_catalog", "{}").substr(0, 29), R"("ok":[{"id":"htdemucs-dml-v4")");
}

}  // namespace
}  // namespace qv
