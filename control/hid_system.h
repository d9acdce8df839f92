// The USB HID device list the controller list draws on. hidapi implements it
// (hidapi_system.h); tests script one. Devices are only listed, never opened. Any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace qv {

struct HidDeviceInfo {
  uint16_t vendor_id = 0;
  uint16_t product_id = 0;
  std::optional<std::string> manufacturer;  // nothing when missing or unreadable
  std::optional<std::string> product;
};

class HidSystem {
 public:
  virtual ~HidSystem() = default;
  // Every HID interface present, in the library's order; nothing when the library fails.
  virtual std::optional<std::vector<HidDeviceInfo>> enumerate() = 0;
};

}  // namespace qv
