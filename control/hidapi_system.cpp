// hidapi behind HidSystem: device strings arrive as wide characters and leave as UTF-8.
#include "control/hidapi_system.h"

#include <hidapi/hidapi.h>

#include <mutex>

namespace qv {
namespace {

std::mutex& hid_mutex() {
  static std::mutex mutex;
  return mutex;
}
bool hid_ready = false;  // under hid_mutex(); a failed initialisation is tried again next time

void append_utf8(std::string& out, char32_t c) {
  if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = 0xFFFD;
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

std::optional<std::string> utf8_of(const wchar_t* text) {
  if (text == nullptr) return std::nullopt;
  std::string out;
  for (const wchar_t* p = text; *p != 0; ++p) append_utf8(out, static_cast<char32_t>(*p));
  return out;
}

}  // namespace

std::optional<std::vector<HidDeviceInfo>> HidapiSystem::enumerate() {
  std::lock_guard lock(hid_mutex());
  if (!hid_ready) {
    if (hid_init() != 0) return std::nullopt;
    hid_ready = true;
  }
  std::vector<HidDeviceInfo> devices;
  // Vendor and product 0: every device. An empty list and a failure both come back as null.
  hid_device_info* list = hid_enumerate(0, 0);
  for (const hid_device_info* d = list; d != nullptr; d = d->next) {
    devices.push_back(HidDeviceInfo{d->vendor_id, d->product_id, utf8_of(d->manufacturer_string),
                                    utf8_of(d->product_string)});
  }
  hid_free_enumeration(list);
  return devices;
}

}  // namespace qv
