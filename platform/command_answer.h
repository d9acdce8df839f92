// The answer of one command invocation: JSON text, raw bytes or an error text. Built by the
// command's thread (event loop or runtime) and handed to the bridge, which frames it.
#pragma once

#include <string>
#include <utility>

namespace qv {

struct CommandAnswer {
  enum class Kind : unsigned char { Json, Bytes, Error };

  Kind kind = Kind::Json;
  // Json: the value as compact JSON text; Bytes: the raw bytes; Error: the error text.
  std::string body = "null";

  static CommandAnswer json(std::string text) { return {Kind::Json, std::move(text)}; }
  static CommandAnswer null() { return {Kind::Json, "null"}; }
  static CommandAnswer bytes(std::string raw) { return {Kind::Bytes, std::move(raw)}; }
  static CommandAnswer error(std::string text) { return {Kind::Error, std::move(text)}; }

  bool is_error() const { return kind == Kind::Error; }
};

}  // namespace qv
