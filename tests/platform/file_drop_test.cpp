// The file-drop event's text as the page's client reads it.
#include "platform/file_drop.h"

#include <gtest/gtest.h>

namespace qv {
namespace {

TEST(FileDrop, EventTextCarriesTypePathsAndPhysicalPosition) {
  EXPECT_EQ(file_drop_json(FileDrop{FileDropKind::Drop, {"/music/a \"b\".mp3", "/music/ünï.flac"}, 240, 96}),
            R"({"type":"drop","paths":["/music/a \"b\".mp3","/music/ünï.flac"],"position":{"x":240,"y":96}})");
  EXPECT_EQ(file_drop_json(FileDrop{FileDropKind::Enter, {}, 0, 0}),
            R"({"type":"enter","paths":[],"position":{"x":0,"y":0}})");
  EXPECT_EQ(file_drop_json(FileDrop{FileDropKind::Leave, {}, 0, 0}).substr(0, 16), R"({"type":"leave",)");
}

}  // namespace
}  // namespace qv
