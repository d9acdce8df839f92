// The executable's embedded front end served through the bridge: every file of the front end's
// build, byte for byte, with its content type. Test thread and the bridge's network thread.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>

#include "app/app_config.h"
#include "bridge_client.h"
#include "platform/bridge_server.h"
#include "platform/bridge_token.h"

namespace qv {
namespace {

// Binary mode keeps the bytes as they are on disk. A file that cannot be opened gives an empty
// string, not an error.
std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(EmbeddedAssets, TheBridgeServesEveryBuiltFileByteForByte) {
  const AppConfig config = build_app_context();
  auto server = BridgeServer::start(BridgeOptions{0, make_bridge_token(), config.assets}, [](auto) {});
  ASSERT_TRUE(server.ok()) << server.error();
  const uint16_t port = (*server)->port();
  // Cuts the scheme off the origin; what remains is sent as the authority of each request.
  const std::string authority = (*server)->origin().substr(std::string_view("http://").size());

  const std::filesystem::path dist(embedded_assets_source_dir());
  ASSERT_TRUE(std::filesystem::is_directory(dist)) << dist;
  std::set<std::string> files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dist)) {
    // Builds names in the form of the asset keys, with a leading slash and forward slashes:
    // assets/app.js under dist becomes "/assets/app.js".
    if (entry.is_regular_file()) files.insert("/" + std::filesystem::relative(entry.path(), dist).generic_string());
  }
  std::set<std::string> keys;
  for (const EmbeddedAsset& asset : config.assets) keys.insert(std::string(asset.key));
  // Equal sets rule out both a built file that was not embedded and an embedded asset that the
  // build no longer has.
  EXPECT_EQ(keys, files);
  EXPECT_TRUE(keys.contains("/index.html"));

  const std::map<std::string, std::string> types = {{".html", "text/html; charset=utf-8"},
                                                    {".js", "text/javascript; charset=utf-8"},
                                                    {".css", "text/css; charset=utf-8"}};
  for (const std::string& key : files) {
    const test::HttpReply reply = test::http_request(port, key, test::HttpMethod::Get, authority);
    ASSERT_EQ(reply.status, 200) << key;
    // The leading slash must go, since joining an absolute path would replace dist. Comparing
    // inside EXPECT_TRUE keeps whole files out of the failure message.
    EXPECT_TRUE(reply.body == read_file(dist / key.substr(1))) << key << " differs from the built file";
    // at() throws for an extension missing from the table, so a new kind of built file fails the
    // test until its type is listed.
    EXPECT_EQ(reply.content_type, types.at(std::filesystem::path(key).extension().string())) << key;
  }
}

}  // namespace
}  // namespace qv
