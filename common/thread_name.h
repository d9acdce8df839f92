// Thread names: code and logs use the full name ("quorvane-audio-gc"); Linux keeps at most
// 15 bytes per thread name, so the OS gets a short form from one table.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <thread>

namespace qv {

// The OS form of a full thread name: "quorvane-audio-gc" -> "qv-audio-gc",
// "quorvane-stem-deck-2" -> "qv-stem-deck-2"; an unknown name is cut to 15 bytes.
std::string short_thread_name(std::string_view full_name);

// Names the calling thread (OS name from the table; the full name is kept for current_thread_name()).
void name_current_thread(std::string_view full_name);

// The full name given to this thread by name_current_thread, or "" for an unnamed thread.
const std::string& current_thread_name();

// Starts a detached-or-joinable named thread. A thread that cannot start answers false
// (std::thread throws std::system_error then; no exception leaves this function).
bool start_named_thread(std::thread& out, std::string full_name, std::function<void()> body);

}  // namespace qv
