// SHA-256 through libcrypto's one-shot EVP digest; the only failure it can report is an
// allocation failure inside the library, which still travels up as a value.
#include "common/sha256.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>

namespace qv {

// Hashes memory in one library call and files through a streaming context, giving raw bytes or hex
// text. The text overloads end in this span version, so its failure message reaches their callers
// unchanged. The file path keeps its own context because it never holds the whole content. Both
// routes also treat a digest length other than 32 as a failure.
Result<Sha256Digest> sha256(std::span<const uint8_t> bytes) {
  Sha256Digest digest{};
  unsigned int length = 0;
  if (EVP_Digest(bytes.data(), bytes.size(), digest.data(), &length, EVP_sha256(), nullptr) != 1 ||
      length != digest.size()) {
    return make_error("SHA-256 digest failed");
  }
  return digest;
}

Result<Sha256Digest> sha256(std::string_view bytes) {
  return sha256(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
}

std::string to_hex(const Sha256Digest& digest) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(digest.size() * 2);
  for (uint8_t b : digest) {
    // Byte 0x3C gives '3' (0x3C >> 4 = 3), then 'c' (0x3C & 0xF = 12).
    out += kHex[b >> 4];
    out += kHex[b & 0xF];
  }
  return out;
}

Result<std::string> sha256_hex(std::string_view bytes) {
  Result<Sha256Digest> digest = sha256(bytes);
  if (!digest) return std::move(digest).take_error();
  return to_hex(*digest);
}

Result<std::string> sha256_file(const std::filesystem::path& path) {
  // O_NONBLOCK keeps the open from hanging when the path is a FIFO without a writer; O_CLOEXEC
  // keeps the descriptor out of programs the process executes.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return make_error(std::strerror(errno));
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX*)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr) != 1) return make_error("SHA-256 digest failed");
  std::vector<uint8_t> chunk(64 * 1024);
  for (;;) {
    const ssize_t n = ::read(fd, chunk.data(), chunk.size());
    if (n < 0) {
      // Interrupted before any byte arrived, so nothing has been hashed and the read is simply
      // repeated.
      if (errno == EINTR) continue;
      return make_error(std::strerror(errno));
    }
    // Zero means end of file; an empty file gets here at once and yields the digest of no bytes.
    if (n == 0) break;
    if (EVP_DigestUpdate(ctx.get(), chunk.data(), static_cast<size_t>(n)) != 1) {
      return make_error("SHA-256 digest failed");
    }
  }
  Sha256Digest digest{};
  unsigned int length = 0;
  if (EVP_DigestFinal_ex(ctx.get(), digest.data(), &length) != 1 || length != digest.size()) {
    return make_error("SHA-256 digest failed");
  }
  return to_hex(digest);
}

}  // namespace qv
