// Private connections to the D-Bus session and system buses for the platform's one-off calls
// (keep-awake, real-time priority). Any thread; each caller owns the connection it gets.
#pragma once

#include <gio/gio.h>

#include <optional>
#include <string>

namespace qv {

inline constexpr int kDbusCallTimeoutMs = 2000;

// The bus addresses from the environment or the usual sockets, never from an autolaunched bus;
// none when there is no bus to reach.
std::optional<std::string> session_bus_address();
std::optional<std::string> system_bus_address();

// A private connection to the bus at `address` (it does not end the process when it closes),
// or null. Close and unref it when done.
GDBusConnection* connect_bus(const std::optional<std::string>& address);

// Closes and drops a connection from connect_bus.
void close_bus(GDBusConnection* bus);

}  // namespace qv
