// SHA-256 against published test vectors.
#include "common/sha256.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "temp_dir.h"

namespace qv {
namespace {

// Published test vectors of the SHA-256 standard, plus a text longer than one 64-byte block.
TEST(Sha256, MatchesKnownDigests) {
  // Sizes are picked around the 64-byte block: 56 bytes leave no room for the padding and length,
  // so they spill into a second block, and 1000 bytes make 15 full blocks plus 40 bytes.
  struct Case {
    std::string input;
    const char* hex;
  };
  const Case cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {std::string(1000, 'a'), "41edece42d63e8d9bf515a9ba6932e1c20cbc9f5a5d134645adb5db1b9737ea3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input.size());
    Result<std::string> hex = sha256_hex(c.input);
    ASSERT_TRUE(hex.ok());
    EXPECT_EQ(*hex, c.hex);
  }
}

// Only the first and last bytes are set, so both ends of the text are checked: byte 31 lands at
// characters 62 and 63. With the nibbles swapped these would read "f0" and "0a".
TEST(Sha256, HexHasHighNibbleFirst) {
  Sha256Digest d{};
  d[0] = 0x0F;
  d[31] = 0xA0;
  const std::string hex = to_hex(d);
  EXPECT_EQ(hex.size(), 64u);
  EXPECT_EQ(hex.substr(0, 2), "0f");
  EXPECT_EQ(hex.substr(62), "a0");
}

TEST(Sha256, FilesAreDigestedAcrossChunkBoundaries) {
  test::TempDir dir;
  const std::string content(200000, 'a');  // three full 64 KiB chunks and a tail
  // The stream is a temporary, so it is flushed and closed at the end of this statement, before
  // the file is read.
  std::ofstream(dir.path() / "f", std::ios::binary) << content;
  Result<std::string> file = sha256_file(dir.path() / "f");
  ASSERT_TRUE(file.ok()) << file.error();
  EXPECT_EQ(*file, *sha256_hex(content));
  Result<std::string> missing = sha256_file(dir.path() / "missing");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), "No such file or directory");
}

}  // namespace
}  // namespace qv
