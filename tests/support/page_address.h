// The page address a program prints (or its bridge answers), read whole: its host and port as
// the page's origin has them, and its token. Tests connect to the program as a page of that
// origin would, so they hold whatever host name the run chose. Test thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qv::test {

struct PageAddress {
  std::string authority;  // "host:port", the Host header of every request
  uint16_t port = 0;      // what to connect to on 127.0.0.1
  std::string token;
  std::string origin() const { return "http://" + authority; }
  std::string bridge_target() const { return "/bridge?t=" + token; }
};

// "http://HOST:PORT/index.html[?…]#t=TOKEN" with a 32-digit lower-case hex token; nothing for any
// other text (a line with more around it, another path, no port).
inline std::optional<PageAddress> read_page_address(std::string_view url) {
  constexpr std::string_view kScheme = "http://";
  if (!url.starts_with(kScheme)) return std::nullopt;
  url.remove_prefix(kScheme.size());
  const size_t slash = url.find('/');
  if (slash == std::string_view::npos) return std::nullopt;
  PageAddress address;
  address.authority = std::string(url.substr(0, slash));
  const size_t colon = address.authority.rfind(':');
  if (colon == std::string::npos || colon == 0) return std::nullopt;
  const std::string port = address.authority.substr(colon + 1);
  if (port.empty() || port.size() > 5 || port.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
  const unsigned long number = std::stoul(port);
  if (number == 0 || number > 65535) return std::nullopt;
  address.port = static_cast<uint16_t>(number);

  std::string_view rest = url.substr(slash);
  const size_t hash = rest.find('#');
  if (hash == std::string_view::npos) return std::nullopt;
  const std::string_view path = rest.substr(0, rest.find('?') < hash ? rest.find('?') : hash);
  if (path != "/index.html") return std::nullopt;
  const std::string_view fragment = rest.substr(hash + 1);
  if (!fragment.starts_with("t=")) return std::nullopt;
  address.token = std::string(fragment.substr(2));
  if (address.token.size() != 32 || address.token.find_first_not_of("0123456789abcdef") != std::string::npos) {
    return std::nullopt;
  }
  return address;
}

}  // namespace qv::test
