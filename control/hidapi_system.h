// HID listing on hidapi (hidraw). Initialised at the first listing and never shut down; one
// process-wide lock serialises initialisation and enumeration. Any thread.
#pragma once

#include "control/hid_system.h"

namespace qv {

class HidapiSystem final : public HidSystem {
 public:
  std::optional<std::vector<HidDeviceInfo>> enumerate() override;
};

}  // namespace qv
