// SHA-256 digests on OpenSSL's libcrypto: the track digest that names waveform and stem caches,
// and the check of downloaded model files. Any thread; no state is kept between calls.
#pragma once

#include <array>
#include <filesystem>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "common/result.h"

namespace qv {

using Sha256Digest = std::array<uint8_t, 32>;

Result<Sha256Digest> sha256(std::span<const uint8_t> bytes);
Result<Sha256Digest> sha256(std::string_view bytes);

// 64 lower-case hex digits, high nibble first.
std::string to_hex(const Sha256Digest& digest);

// The digest of `bytes` as 64 lower-case hex digits.
Result<std::string> sha256_hex(std::string_view bytes);

// The digest of a file's content as 64 lower-case hex digits, read in 64 KiB chunks (model
// files run to hundreds of megabytes). An open or read error answers the system's text.
Result<std::string> sha256_file(const std::filesystem::path& path);

}  // namespace qv
