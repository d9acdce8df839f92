// Reading and framing bridge messages with the program's JSON layer.
#include "platform/bridge_messages.h"

namespace qv {

PageMessage read_page_message(std::string_view text) {
  Result<json::Value> parsed = json::parse(text);
  if (!parsed) return BadPageMessage{std::nullopt, "message is not JSON: " + parsed.error()};
  const json::Value& message = *parsed;
  if (!message.is_object()) return BadPageMessage{std::nullopt, "message is not an object"};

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
    out += answer.body;
  }
  out += '}';
  return out;
}

std::string answer_binary_frame(uint64_t id, std::string_view bytes) {
  std::string out(8 + bytes.size(), '\0');
  for (int i = 0; i < 8; ++i) out[static_cast<size_t>(i)] = static_cast<char>((id >> (8 * i)) & 0xFF);
  out.replace(8, bytes.size(), bytes);
  return out;
}

std::string event_frame(std::string_view name, std::string_view payload_json) {
  std::string out;
  out.reserve(name.size() + payload_json.size() + 24);
  out += "{\"event\":";
  json::append_escaped(out, name);
  out += ",\"payload\":";
  out += payload_json;
  out += '}';
  return out;
}

}  // namespace qv
