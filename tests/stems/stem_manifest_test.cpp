// The model manifest file: its exact pretty text and the strict reader's accept/refuse rules.
#include "stems/stem_manifest.h"

#include <gtest/gtest.h>

namespace qv {
namespace {

// The seven members of a valid record without the braces around them, so that a test can append
// one more member before it closes the object.
constexpr const char* kRecordBody =
    R"("id": "m1", "version": "1.0", "file_path": "/d/models/m1/1.0/model.onnx", "sha256": "ab", "size_bytes": 5, "installed_at_unix": 1700000000, "license": "MIT")";

// Puts any JSON text in the place of the record for "m1", so the same frame serves records written
// as objects, as arrays and with mistakes.
std::string manifest_with_record(const std::string& record) {
  return R"({"active_model_id": "m1", "installed": {"m1": )" + record + "}}";
}

TEST(ModelManifestFile, EmptyManifestIsTheFortyEightByteText) {
  const std::string text = model_manifest_file_text(ModelManifest{});
  EXPECT_EQ(text, "{\n  \"active_model_id\": null,\n  \"installed\": {}\n}");
  // The lines take 2 + 27 + 18 + 1 bytes, line breaks included; there is none after the closing
  // brace.
  EXPECT_EQ(text.size(), 48u);
}

TEST(ModelManifestFile, RecordsArePrettyPrintedInFieldOrderAndReadBack) {
  ModelManifest m;
  m.active_model_id = "m1";
  // The path holds a letter outside ASCII and quotation marks: the letter is written as it is,
  // while the quotes must be escaped.
  m.installed["m1"] = {"m1", "1.0", "/data/models/m1/1.0/Künstler \"x\"/model.onnx", "ab", 5, 1700000000, "MIT"};
  const std::string text = model_manifest_file_text(m);
  EXPECT_EQ(text,
            "{\n"
            "  \"active_model_id\": \"m1\",\n"
            "  \"installed\": {\n"
            "    \"m1\": {\n"
            "      \"id\": \"m1\",\n"
            "      \"version\": \"1.0\",\n"
            "      \"file_path\": \"/data/models/m1/1.0/Künstler \\\"x\\\"/model.onnx\",\n"
            "      \"sha256\": \"ab\",\n"
            "      \"size_bytes\": 5,\n"
            "      \"installed_at_unix\": 1700000000,\n"
            "      \"license\": \"MIT\"\n"
            "    }\n"
            "  }\n"
            "}");
  auto back = deserialize_model_manifest(text);
  ASSERT_TRUE(back.ok()) << back.error();
  EXPECT_EQ(*back, m);
  // The compact form keeps the same field order without any spaces; its beginning is enough to
  // show that.
  EXPECT_EQ(model_manifest_json(m).substr(0, 45), R"({"active_model_id":"m1","installed":{"m1":{"i)");
}

TEST(ModelManifestFile, RefusesWhatTheFormatDoesNotAllow) {
  const std::string ok_record = std::string("{") + kRecordBody + "}";
  // Each text differs from an accepted one in a single point, so a refusal shows that this very
  // rule is enforced. A key repeated in the outer object or in a record is refused, unlike a model
  // id repeated inside `installed`, which the next test accepts.
  const struct {
    const char* name;
    std::string text;
  } cases[] = {
      {"byte-order mark", "\xEF\xBB\xBF{\"installed\": {}}"},
      {"text after the object", "{\"installed\": {}} x"},
      {"no installed", "{\"active_model_id\": null}"},
      {"outer key twice", "{\"installed\": {}, \"installed\": {}}"},
      {"record key twice", manifest_with_record(std::string("{") + kRecordBody + R"(, "license": "again"})")},
      {"missing license", manifest_with_record(
                              R"({"id": "m1", "version": "1.0", "file_path": "/p", "sha256": "ab", "size_bytes": 5, "installed_at_unix": 1})")},
      {"size 1.5", manifest_with_record(
                       R"({"id": "m1", "version": "1.0", "file_path": "/p", "sha256": "ab", "size_bytes": 1.5, "installed_at_unix": 1, "license": "MIT"})")},
      {"size -1", manifest_with_record(
                      R"({"id": "m1", "version": "1.0", "file_path": "/p", "sha256": "ab", "size_bytes": -1, "installed_at_unix": 1, "license": "MIT"})")},
      {"six-value record", manifest_with_record(R"(["m1", "1.0", "/p", "ab", 5, 1])")},
      {"installed not an object", "{\"installed\": []}"},
      {"active id a number", "{\"active_model_id\": 3, \"installed\": {}}"},
      {"one-value array", "[null]"},
  };
  for (const auto& c : cases) EXPECT_FALSE(deserialize_model_manifest(c.text).ok()) << c.name;

  auto missing = deserialize_model_manifest(manifest_with_record(R"({"id": "m1"})"));
  ASSERT_FALSE(missing.ok());
  // Only the id is given, so the error names the next field in order, the version. The position
  // that follows in the message is left out of the comparison.
  EXPECT_EQ(missing.error().substr(0, 25), "missing field `version` a");
  auto short_array = deserialize_model_manifest(manifest_with_record(R"(["m1", "1.0", "/p", "ab", 5, 1])"));
  ASSERT_FALSE(short_array.ok());
  EXPECT_NE(short_array.error().find("struct InstalledModelRecord with 7 elements"), std::string::npos)
      << short_array.error();
  // This is valid JSON of the wrong kind. At the top level the reader takes an object or an array,
  // so a bare true has to be refused by type.
  auto wrong_kind = deserialize_model_manifest("true");
  ASSERT_FALSE(wrong_kind.ok());
  EXPECT_NE(wrong_kind.error().find("expected struct ModelManifest"), std::string::npos) << wrong_kind.error();
}

TEST(ModelManifestFile, ReadsArrayFormsExtraKeysAndRepeatedModelIds) {
  // In the array form the values are matched by position, in the order of the record's fields, and
  // all seven must be there.
  auto array_record = deserialize_model_manifest(manifest_with_record(R"(["m1", "1.0", "/p", "ab", 5, 1, "MIT"])"));
  ASSERT_TRUE(array_record.ok()) << array_record.error();
  EXPECT_EQ(array_record->installed.at("m1").license, "MIT");
  EXPECT_EQ(array_record->installed.at("m1").installed_at_unix, 1u);

  // An unknown key is skipped, so a manifest with additional fields can still be read.
  auto extra = deserialize_model_manifest(
      manifest_with_record(std::string("{") + kRecordBody + R"(, "description": "ignored"})"));
  ASSERT_TRUE(extra.ok()) << extra.error();
  EXPECT_EQ(extra->installed.at("m1").size_bytes, 5u);

  // A model id twice inside `installed`: the later record wins. A member name that differs
  // from its record's id keeps the member name.
  auto repeated = deserialize_model_manifest(
      R"({"installed": {"m1": ["m1", "1", "/a", "x", 1, 1, "L"], "m1": ["m1", "2", "/b", "y", 2, 2, "L"], "other": ["m9", "3", "/c", "z", 3, 3, "L"]}})");
  ASSERT_TRUE(repeated.ok()) << repeated.error();
  EXPECT_FALSE(repeated->active_model_id.has_value());
  ASSERT_EQ(repeated->installed.size(), 2u);
  EXPECT_EQ(repeated->installed.at("m1").version, "2");
  EXPECT_EQ(repeated->installed.at("other").id, "m9");

  // White space around the object is allowed, in contrast to the stray text refused above.
  auto bare = deserialize_model_manifest(" {\"installed\": {}}\n");
  ASSERT_TRUE(bare.ok()) << bare.error();
  EXPECT_EQ(*bare, ModelManifest{});

  // The outer object has an array form too: the active id, then the installed models. The size is
  // 2^64 - 1, the largest 64-bit value, and would not survive a reader that passes numbers through
  // a double.
  auto pair = deserialize_model_manifest(R"(["m1", {"m1": ["m1", "1", "/a", "x", 18446744073709551615, 1, "L"]}])");
  ASSERT_TRUE(pair.ok()) << pair.error();
  EXPECT_EQ(pair->active_model_id, "m1");
  EXPECT_EQ(pair->installed.at("m1").size_bytes, 18446744073709551615u);
}

}  // namespace
}  // namespace qv
