// The bridge's message shapes. Page to program: {"id":n,"cmd":"name","args":{…}}, a page's
// own event {"event":"name","payload":…}, and the telemetry acknowledgement below. Program to page: {"id":n,"ok":value},
// {"id":n,"err":"text"}, {"event":"name","payload":…} and, for raw bytes, a binary frame of
// the 8-byte little-endian id followed by the bytes. Used on the bridge's network thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "common/json.h"
#include "platform/command_answer.h"

namespace qv {

struct PageCall {
  uint64_t id = 0;
  std::string command;
  json::Value args;  // the page's arguments object; an empty object when it sent none
};

struct PageEmit {
  std::string event;
  std::string payload_json;  // compact text of the payload
};

struct BadPageMessage {
  std::optional<uint64_t> id;  // present when the message carried a readable id
  std::string reason;
};

using PageMessage = std::variant<PageCall, PageEmit, BadPageMessage>;

PageMessage read_page_message(std::string_view text);

// A page that sends this once for each telemetry frame it has read is sent its next telemetry
// frame only then: telemetry then never waits in the page's socket, where nothing can replace it
// with a newer frame. A page that never sends it gets every frame as soon as its socket takes it.
inline constexpr std::string_view kTelemetryAck = R"({"ack":"telemetry"})";

// The first message on every page connection:
// {"event":"quorvane://run","payload":{"run":"…","desktop":true|false}}, the identity of this run
// (32 lower-case hex digits, new at every start) and whether it has a desktop window of its own.
// Only a page that holds the token hears it, and the page never sends it, so a page that
// reconnects can tell its own run from anything else that answers on the port; a page that hears
// its run is gone can say whether a restarted program will have opened a window.
inline constexpr std::string_view kRunEvent = "quorvane://run";

// The events a page may send to every page; anything else from a page is not relayed.
bool is_relayed_page_event(std::string_view name);

// Text frame of a JSON or error answer (not for raw bytes).
std::string answer_text_frame(uint64_t id, const CommandAnswer& answer);
// Binary frame of a raw-byte answer.
std::string answer_binary_frame(uint64_t id, std::string_view bytes);
std::string event_frame(std::string_view name, std::string_view payload_json);
// The first frame of every page connection: the run event with the run's identity.
std::string run_frame(std::string_view run_identity, bool desktop_window);

}  // namespace qv
