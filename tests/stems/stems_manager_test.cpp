// The stems manager: folders, the manifest it loads and saves, the active model, deletion
// (only inside the models folder), and the capabilities texts.
#include "stems/stems_manager.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "temp_dir.h"

namespace qv {
namespace {

// Runs the manager against a folder of its own in each fixture test and checks three things: the
// manifest in memory, the text saved on disk, and which folders remain. A usual test writes a
// model file with install_file, records it with install_model, changes the state through
// set_active_model or delete_model, then reads the result back. The manager loads its manifest
// when it is made, so a prepared or damaged one has to be on disk before stems_manager_init. The
// catalog test stands apart: it needs no folder and passes in its own variable lookup. This
// constant is compared byte for byte, so layout changes in the saved text fail the tests too.
constexpr const char* kEmptyManifest = "{\n  \"active_model_id\": null,\n  \"installed\": {}\n}";

// GoogleTest builds a new fixture object for each TEST_F, so dir_ and everything installed in it
// belong to one test alone.
class StemsManagerTest : public ::testing::Test {
 protected:
  // A model as the download installs it: <models>/<id>/<version>/model.onnx.
  InstalledModelRecord install_file(const std::string& id) {
    // The folder name and the version in the returned record must stay the same text, since the
    // deletion test looks for models/a/1.0 by name.
    const auto folder = dir_.path() / "models" / id / "1.0";
    std::filesystem::create_directories(folder);
    std::ofstream(folder / "model.onnx") << "weights";
    return {id, "1.0", (folder / "model.onnx").string(), std::string(64, 'a'), 7, 1700000000, "MIT"};
  }

  test::TempDir dir_;
};

TEST_F(StemsManagerTest, StartsWithItsFoldersAndAnEmptyManifest) {
  auto manager = stems_manager_init(dir_.path());
  EXPECT_EQ(manager->models_dir(), dir_.path() / "models");
  EXPECT_EQ(manager->stems_dir(), dir_.path() / "cache" / "stems");
  EXPECT_TRUE(std::filesystem::is_directory(manager->models_dir()));
  EXPECT_TRUE(std::filesystem::is_directory(manager->stems_dir()));
  EXPECT_EQ(manager->manifest(), ModelManifest{});
  EXPECT_EQ(manager->download_status().state, StemDownloadStatus::State::Idle);
  EXPECT_FALSE(manager->busy());
  EXPECT_FALSE(manager->cancel_requested());
}

TEST_F(StemsManagerTest, CapabilitiesFollowTheActiveModelAndItsFile) {
  auto manager = stems_manager_init(dir_.path());
  // The whole text is compared, so key order and spacing count. The path is pasted in unescaped: a
  // temporary folder with a quote or backslash in its name would make this expected text invalid
  // JSON.
  const std::string expected =
      R"j({"built_in_separator_name":"Quorvane Basic Algorithmic Separator (Multi-Band + Mid/Side)",)j"
      R"j("built_in_quality_note":"Runs immediately offline with zero downloads using frequency crossovers and Mid/Side center extraction. Install HTDemucs ONNX for neural AI vocal/drum/instrument separation.",)j"
      R"j("ai_model_installed":false,"active_model_id":null,"directml_supported":false,)j"
      R"j("execution_backend":"Built-In Algorithmic (Multi-Band & Mid-Side HPSS)","models_dir":")j" +
      (dir_.path() / "models").string() + "\"}";
  EXPECT_EQ(stem_capabilities_json(manager->capabilities()), expected);

  const InstalledModelRecord record = install_file("m1");
  // Installing also activates: no set_active_model call follows, yet the active id below is m1.
  ASSERT_TRUE(manager->install_model(record).ok());
  StemCapabilities caps = manager->capabilities();
  EXPECT_TRUE(caps.ai_model_installed);
  EXPECT_EQ(caps.active_model_id, "m1");
  EXPECT_EQ(caps.execution_backend, "Model Installed (Ready for ORT DirectML Runtime) + Algorithmic Fallback");

  std::filesystem::remove(record.file_path);  // removed behind the program's back
  // The same manager notices the loss without a reload. Only the installed flag and the backend
  // text fall back; the active id stays, because the manifest still names m1.
  caps = manager->capabilities();
  EXPECT_FALSE(caps.ai_model_installed);
  EXPECT_EQ(caps.active_model_id, "m1");
  EXPECT_EQ(caps.execution_backend, "Built-In Algorithmic (Multi-Band & Mid-Side HPSS)");
}

TEST_F(StemsManagerTest, SettingTheActiveModelChecksTheIdAndSaves) {
  auto manager = stems_manager_init(dir_.path());
  // Clearing the active model when none is set still writes the file, which gives the exact text
  // of an empty manifest.
  ASSERT_TRUE(manager->set_active_model(std::nullopt).ok());
  EXPECT_EQ(test::read_text_file(manager->manifest_path()), kEmptyManifest);

  Status refused = manager->set_active_model("zz");
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), "Model 'zz' is not installed locally");

  // The install makes m1 active, so the clearing on the next line has something to clear.
  ASSERT_TRUE(manager->install_model(install_file("m1")).ok());
  ASSERT_TRUE(manager->set_active_model(std::nullopt).ok());
  EXPECT_FALSE(manager->manifest().active_model_id.has_value());
  ASSERT_TRUE(manager->set_active_model("m1").ok());

  // A new manager reads what the old one saved.
  auto reread = stems_manager_init(dir_.path());
  // Compares whole manifests, so the installed record must survive the round trip through the file
  // as well as the active id.
  EXPECT_EQ(reread->manifest(), manager->manifest());
}

TEST_F(StemsManagerTest, DeletingMovesTheActiveModelAndRemovesOnlyFoldersInsideModels) {
  auto manager = stems_manager_init(dir_.path());
  const InstalledModelRecord a = install_file("a");
  const InstalledModelRecord b = install_file("b");
  // The order matters: the latest install becomes active, so b goes first and a second. Deleting a
  // then has to hand the active role to b, the one model left.
  ASSERT_TRUE(manager->install_model(b).ok());
  ASSERT_TRUE(manager->install_model(a).ok());  // active: a

  ASSERT_TRUE(manager->delete_model("a").ok());
  EXPECT_EQ(manager->manifest().active_model_id, "b");
  EXPECT_FALSE(std::filesystem::exists(dir_.path() / "models" / "a" / "1.0"));
  EXPECT_TRUE(std::filesystem::exists(dir_.path() / "models" / "a"));  // the id's folder stays

  // With no model left to take over, the active id becomes empty instead of keeping the deleted
  // one.
  ASSERT_TRUE(manager->delete_model("b").ok());
  EXPECT_FALSE(manager->manifest().active_model_id.has_value());
  EXPECT_TRUE(manager->manifest().installed.empty());

  // Not installed: no error, the manifest is saved unchanged.
  std::filesystem::remove(manager->manifest_path());
  // The manifest file was removed just before, so finding it again proves that this call saved
  // even though it had nothing to delete.
  ASSERT_TRUE(manager->delete_model("nothing").ok());
  EXPECT_EQ(test::read_text_file(manager->manifest_path()), kEmptyManifest);
}

TEST_F(StemsManagerTest, AManifestPathOutsideModelsDeletesNoFolder) {
  const auto outside = dir_.path() / "precious";
  std::filesystem::create_directories(outside);
  std::ofstream(outside / "model.onnx") << "not ours";
  std::filesystem::create_directories(dir_.path() / "models");
  std::ofstream(dir_.path() / "models" / "direct.onnx") << "x";  // models/ itself is never removed
  // Three paths that must not lead to a removal: evil lies plainly outside; dotdot begins with the
  // models folder as text but resolves to precious; flat lies directly in models, so its parent
  // folder is models itself.
  ModelManifest m;
  m.installed["evil"] = {"evil", "1", (outside / "model.onnx").string(), "x", 1, 1, "L"};
  m.installed["dotdot"] = {"dotdot", "1", (dir_.path() / "models" / ".." / "precious" / "model.onnx").string(), "x", 1, 1, "L"};
  m.installed["flat"] = {"flat", "1", (dir_.path() / "models" / "direct.onnx").string(), "x", 1, 1, "L"};
  // The temporary stream closes at the end of this statement, so the full text is on disk before
  // the manager reads it.
  std::ofstream(dir_.path() / "models" / "manifest.json") << model_manifest_file_text(m);

  auto manager = stems_manager_init(dir_.path());
  // Guards the test's meaning: deleting an unknown id also succeeds, so if loading had dropped
  // these records the checks below would pass without testing anything.
  ASSERT_EQ(manager->manifest().installed.size(), 3u);
  for (const char* id : {"evil", "dotdot", "flat"}) ASSERT_TRUE(manager->delete_model(id).ok()) << id;
  EXPECT_TRUE(manager->manifest().installed.empty());
  EXPECT_TRUE(std::filesystem::exists(outside / "model.onnx"));
  EXPECT_TRUE(std::filesystem::exists(dir_.path() / "models" / "direct.onnx"));
}

TEST_F(StemsManagerTest, ARefusedManifestIsKeptAsideBeforeTheFirstSave) {
  std::filesystem::create_directories(dir_.path() / "models");
  // The key "installed" appears twice, which is enough for the whole manifest to be refused; the
  // manager then starts from an empty one.
  const std::string damaged = "{\"installed\": {}, \"installed\": {}}";
  std::ofstream(dir_.path() / "models" / "manifest.json") << damaged;
  auto manager = stems_manager_init(dir_.path());
  EXPECT_EQ(manager->manifest(), ModelManifest{});
  EXPECT_EQ(test::read_text_file(manager->manifest_path()), damaged);  // untouched until a save

  // Any save would do; this one changes nothing in the empty manifest, so the new file's text is
  // known exactly.
  ASSERT_TRUE(manager->set_active_model(std::nullopt).ok());
  EXPECT_EQ(test::read_text_file(dir_.path() / "models" / "manifest.json.bad"), damaged);
  EXPECT_EQ(test::read_text_file(manager->manifest_path()), kEmptyManifest);
}

TEST_F(StemsManagerTest, AFailedSaveKeepsTheChangeInMemory) {
  auto manager = stems_manager_init(dir_.path());
  ASSERT_TRUE(manager->install_model(install_file("m1")).ok());
  // Takes away the folder that holds the manifest, so the next save has nowhere to write.
  std::filesystem::remove_all(manager->models_dir());
  Status saved = manager->set_active_model(std::nullopt);
  ASSERT_FALSE(saved.ok());
  EXPECT_EQ(saved.error(), "No such file or directory");
  // The failed save is reported but not rolled back: m1 was active after the install and is
  // cleared in memory all the same.
  EXPECT_FALSE(manager->manifest().active_model_id.has_value());
}

TEST(StemModelCatalog, TwoEntriesWhoseDownloadsTheBaseUrlCanRedirect) {
  // The lookup answers nothing for every name, so the default addresses are tested whatever the
  // environment of the test run holds.
  const auto entries = stem_model_catalog([](std::string_view) { return std::nullopt; });
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].id, "htdemucs-dml-v4");
  EXPECT_EQ(entries[1].id, "htdemucs-std-v4");
  for (const ModelCatalogEntry& e : entries) {
    EXPECT_TRUE(e.download_url.starts_with("https://")) << e.download_url;
    EXPECT_TRUE(e.download_url.ends_with(".onnx")) << e.download_url;
    EXPECT_TRUE(e.expected_sha256.empty());
  }
  const auto local = stem_model_catalog([](std::string_view name) -> std::optional<std::string> {
    if (name == kModelBaseUrlVariable) return "http://127.0.0.1:5555/";
    return std::nullopt;
  });
  // The base given above ends in a slash and the result has just one there; the model's id and its
  // file name follow it.
  EXPECT_EQ(local[1].download_url, "http://127.0.0.1:5555/htdemucs-std-v4/htdemucs_v4.onnx");
}

}  // namespace
}  // namespace qv
