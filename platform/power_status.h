// Mains power and battery charge, read from the kernel's power supply folder
// (/sys/class/power_supply, or QUORVANE_POWER_SUPPLY_DIR). Any thread; every call reads afresh.
#pragma once

#include <cstdint>
#include <filesystem>

namespace qv {

struct PowerStatus {
  bool on_ac_power = true;
  uint8_t battery_percent = 100;  // 0..100
};

// On mains when a supply of type Mains or USB is online, or when no battery is listed (a
// peripheral's battery, scope Device, does not count). The battery percent is the first
// battery's capacity (by supply name) capped at 100; an unknown charge reads 100. A
// folder that cannot be read gives mains power at 100 %.
PowerStatus power_status_in(const std::filesystem::path& supply_dir);

// The same on the system's folder, or the one QUORVANE_POWER_SUPPLY_DIR names.
PowerStatus power_status();

}  // namespace qv
