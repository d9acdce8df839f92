// Reading and framing bridge messages with the program's JSON layer.
#include "platform/bridge_messages.h"

#include <charconv>

namespace qv {

namespace {

// Skips a JSON string starting at its opening quote; npos when it does not end.
size_t skip_string(std::string_view text, size_t at) {
  for (size_t i = at + 1; i < text.size(); ++i) {
    // A backslash takes the next character with it, so the escaped quote in "a\"b" does not end
    // the string. A backslash that ends the text steps past it, and the result is npos.
    if (text[i] == '\\') ++i;
    else if (text[i] == '"') return i + 1;
  }
  return std::string_view::npos;
}

size_t skip_space(std::string_view text, size_t at) {
  while (at < text.size() && (text[at] == ' ' || text[at] == '\t' || text[at] == '\n' || text[at] == '\r')) ++at;
  return at;
}

// The top-level "id" of a message the JSON reader refused (nested too deep, a number out of
// range elsewhere), so that its sender still gets an answer. Members are skipped by counting
// brackets, never by recursion: depth is what the reader may have refused.
std::optional<uint64_t> id_of_unreadable(std::string_view text) {
  size_t at = skip_space(text, 0);
  if (at >= text.size() || text[at] != '{') return std::nullopt;
  ++at;
  for (;;) {
    at = skip_space(text, at);
    if (at >= text.size() || text[at] != '"') return std::nullopt;
    const size_t key_end = skip_string(text, at);
    if (key_end == std::string_view::npos) return std::nullopt;
    // key_end is one past the closing quote, so the length drops both quotes: for "id" opening at
    // 1, key_end is 5 and the key is the 2 characters from 2. Escapes in a key are not decoded.
    const std::string_view key = text.substr(at + 1, key_end - at - 2);
    at = skip_space(text, key_end);
    if (at >= text.size() || text[at] != ':') return std::nullopt;
    at = skip_space(text, at + 1);
    if (key == "id") {
      uint64_t id = 0;
      const auto [end, ec] = std::from_chars(text.data() + at, text.data() + text.size(), id);
      const size_t after = skip_space(text, static_cast<size_t>(end - text.data()));
      // from_chars stops at the first non-digit, so the character after the number decides: 1.5
      // stops at the point and is refused, not answered as id 1. A minus sign, a quoted id or a
      // value past 64 bits sets ec.
      if (ec != std::errc() || after >= text.size() || (text[after] != ',' && text[after] != '}')) return std::nullopt;
      return id;
    }
    // Skip the value: strings whole, brackets counted, up to the comma that ends it.
    int depth = 0;
    // In {"a":[1,2],"id":7} the comma between 1 and 2 is passed at depth 1; the one after the
    // bracket, at depth 0, ends the value.
    while (at < text.size() && !(depth == 0 && (text[at] == ',' || text[at] == '}'))) {
      if (text[at] == '"') {
        at = skip_string(text, at);
        if (at == std::string_view::npos) return std::nullopt;
        continue;
      }
      if (text[at] == '{' || text[at] == '[') ++depth;
      if (text[at] == '}' || text[at] == ']') --depth;
      ++at;
    }
    // A closing brace at depth 0 ends the message itself, with no id found.
    if (at >= text.size() || text[at] == '}') return std::nullopt;
    ++at;
  }
}

}  // namespace

PageMessage read_page_message(std::string_view text) {
  Result<json::Value> parsed = json::parse(text);
  if (!parsed) return BadPageMessage{id_of_unreadable(text), "message is not JSON: " + parsed.error()};
  const json::Value& message = *parsed;
  if (!message.is_object()) return BadPageMessage{std::nullopt, "message is not an object"};

  // Looked at before the id: a message with both is taken as an event, and its id is never
  // answered.
  if (const json::Value* event = message.find("event")) {
    if (!event->is_string()) return BadPageMessage{std::nullopt, "event name is not a string"};
    const json::Value* payload = message.find("payload");
    return PageEmit{event->as_string(), payload ? json::to_string(*payload) : "null"};
  }

  const json::Value* id = message.find("id");
  if (!id || !id->is_number() || id->number_kind() != json::Value::NumberKind::Unsigned) {
    return BadPageMessage{std::nullopt, "message has no unsigned integer id"};
  }
  const json::Value* command = message.find("cmd");
  if (!command || !command->is_string()) {
    // From here the id is known, so the refusal can be sent back to the caller.
    return BadPageMessage{id->as_u64(), "message has no command name"};
  }
  const json::Value* args = message.find("args");
  return PageCall{id->as_u64(), command->as_string(), args ? *args : json::Value::object({})};
}

bool is_relayed_page_event(std::string_view name) {
  return name == "quorvane://stage-state" || name == "quorvane://stage-request-sync";
}

std::string answer_text_frame(uint64_t id, const CommandAnswer& answer) {
  std::string out;
  out.reserve(answer.body.size() + 32);
  out += "{\"id\":";
  out += std::to_string(id);
  if (answer.kind == CommandAnswer::Kind::Error) {
    out += ",\"err\":";
    json::append_escaped(out, answer.body);
  } else {
    out += ",\"ok\":";
    // Goes in unescaped, so the body must already be valid JSON; error text is escaped above.
    out += answer.body;
  }
  out += '}';
  return out;
}

std::string answer_binary_frame(uint64_t id, std::string_view bytes) {
  std::string out(8 + bytes.size(), '\0');
  // Lowest byte first whatever the host's byte order: id 258 (0x0102) gives the bytes 2, 1 and six
  // zeros.
  for (int i = 0; i < 8; ++i) out[static_cast<size_t>(i)] = static_cast<char>((id >> (8 * i)) & 0xFF);
  out.replace(8, bytes.size(), bytes);
  return out;
}

std::string event_frame(std::string_view name, std::string_view payload_json) {
  std::string out;
  // The fixed text is 21 characters and the name's quotes 2, so 24 is enough unless the name needs
  // escapes.
  out.reserve(name.size() + payload_json.size() + 24);
  out += "{\"event\":";
  json::append_escaped(out, name);
  out += ",\"payload\":";
  out += payload_json;
  out += '}';
  return out;
}

std::string run_frame(std::string_view run_identity, bool desktop_window) {
  // Built as finished JSON, because event_frame inserts its payload as it stands.
  std::string payload = "{\"run\":";
  json::append_escaped(payload, run_identity);
  payload += desktop_window ? ",\"desktop\":true}" : ",\"desktop\":false}";
  return event_frame(kRunEvent, payload);
}

}  // namespace qv
