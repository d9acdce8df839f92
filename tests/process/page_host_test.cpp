// The headless program serves its page only on the host name it printed: anyone who knows the
// port alone (and a browser that loads 127.0.0.1 or localhost there) gets nothing, neither the
// page nor the bridge. Test thread only.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "bridge_client.h"
#include "child_process.h"
#include "page_address.h"
#include "program_fixture.h"

namespace qv {
namespace {

TEST_F(HeadlessProgram, AnswersOnlyThePrintedHost) {
  test::Child program;
  ASSERT_TRUE(start(program, "program"));
  const std::string port = std::to_string(port_);
  const std::string label = address_.authority.substr(0, address_.authority.find('.'));
  ASSERT_EQ(address_.authority, label + ".localhost:" + port);
  ASSERT_EQ(label.size(), 32u);
  EXPECT_EQ(label.find_first_not_of("0123456789abcdef"), std::string::npos) << label;
  EXPECT_NE(label, token_);

  const test::HttpReply served = test::http_request(port_, "/index.html", test::HttpMethod::Get, address_.authority);
  EXPECT_EQ(served.status, 200);
  EXPECT_NE(served.body.find("<html"), std::string::npos);

  const std::vector<std::string> other_hosts = {
      "127.0.0.1:" + port, "localhost:" + port, "127.0.0.1", label + ".localhost",
      label + ".localhost:1", "a" + label + ".localhost:" + port, "[::1]:" + port,
  };
  for (const std::string& host : other_hosts) {
    for (const char* target : {"/index.html", "/", "/index.html?window=stage"}) {
      const test::HttpReply refused = test::http_request(port_, target, test::HttpMethod::Get, host);
      EXPECT_EQ(refused.status, 403) << host << target;
      EXPECT_EQ(refused.body, "Forbidden: open the address that the Quorvane program printed\n") << host << target;
    }
    // The token alone opens no bridge either, with or without an Origin of that name.
    int status = 0;
    EXPECT_FALSE(BridgeClient::connect(port_, address_.bridge_target(), host, std::nullopt, &status)) << host;
    EXPECT_EQ(status, 403) << host;
    EXPECT_FALSE(BridgeClient::connect(port_, address_.bridge_target(), host, "http://" + host)) << host;
  }
  // The printed host with another origin's page is refused too; with its own, it is a page.
  EXPECT_FALSE(BridgeClient::connect(port_, address_.bridge_target(), address_.authority, "http://127.0.0.1:" + port));
  EXPECT_FALSE(BridgeClient::connect(port_, address_.bridge_target(), address_.authority, "http://localhost:" + port));
  EXPECT_TRUE(BridgeClient::connect(port_, address_.bridge_target(), address_.authority, address_.origin()));
}

}  // namespace
}  // namespace qv
