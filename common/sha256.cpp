// SHA-256 through libcrypto's one-shot EVP digest; the only failure it can report is an
// allocation failure inside the library, which still travels up as a value.
#include "common/sha256.h"

#include <openssl/evp.h>

namespace qv {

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

}  // namespace qv
