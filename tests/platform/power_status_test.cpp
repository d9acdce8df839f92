// Power status from a made-up power supply folder: which supplies mean mains power, which
// battery's charge counts, and the readings that fall back to mains at 100 %.
#include "platform/power_status.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>

#include "temp_dir.h"

namespace qv {
namespace {

// One supply folder per entry, each holding the given attribute files.
using Supplies = std::map<std::string, std::map<std::string, std::string>>;

// Values are written with a trailing newline, as sysfs attributes have, so the reader under test
// has to cope with it. An attribute left out of the map gets no file at all, which is how the "no
// capacity file" case is made.
void write_supplies(const std::filesystem::path& dir, const Supplies& supplies) {
  for (const auto& [name, attributes] : supplies) {
    std::filesystem::create_directories(dir / name);
    // The temporary stream is closed at the end of the statement, so the text is on disk before
    // power_status_in reads the folder.
    for (const auto& [attribute, value] : attributes) std::ofstream(dir / name / attribute) << value << "\n";
  }
}

TEST(PowerStatus, ReadsMainsAndTheFirstBatteryOfTheFolder) {
  struct Case {
    const char* what;
    Supplies supplies;
    bool on_ac;
    int percent;
  };
  // Without a mains or USB entry, a battery alone means battery power, even when its charge is
  // unreadable: 255 is outside 0 to 100 and gives 100. With no battery that counts, the answer is
  // mains at 100, although the desktop case has its AC supply at online 0. Supplies is a sorted
  // map, so BAT0 is created before BAT1 whatever the order written here.
  const Case cases[] = {
      {"on battery", {{"AC", {{"type", "Mains"}, {"online", "0"}}}, {"BAT0", {{"type", "Battery"}, {"capacity", "37"}}}},
       false, 37},
      {"charging", {{"AC", {{"type", "Mains"}, {"online", "1"}}}, {"BAT0", {{"type", "Battery"}, {"capacity", "80"}}}},
       true, 80},
      {"USB-C power", {{"ucsi", {{"type", "USB"}, {"online", "1"}}}, {"BAT0", {{"type", "Battery"}, {"capacity", "5"}}}},
       true, 5},
      {"a charge the kernel cannot tell", {{"BAT0", {{"type", "Battery"}, {"capacity", "255"}}}}, false, 100},
      {"no capacity file", {{"BAT0", {{"type", "Battery"}}}}, false, 100},
      {"the first battery by name", {{"BAT1", {{"type", "Battery"}, {"capacity", "90"}}},
                                    {"BAT0", {{"type", "Battery"}, {"capacity", "12"}}}},
       false, 12},
      {"a desktop without battery", {{"AC", {{"type", "Mains"}, {"online", "0"}}}}, true, 100},
      {"a mouse's battery is not the computer's",
       {{"hidpp_battery_0", {{"type", "Battery"}, {"scope", "Device"}, {"capacity", "20"}}}}, true, 100},
  };
  for (const Case& c : cases) {
    // A new folder for each case keeps the supplies of one case out of the next.
    test::TempDir dir;
    write_supplies(dir.path(), c.supplies);
    const PowerStatus s = power_status_in(dir.path());
    EXPECT_EQ(s.on_ac_power, c.on_ac) << c.what;
    EXPECT_EQ(s.battery_percent, c.percent) << c.what;
  }
}

TEST(PowerStatus, AnUnreadableFolderIsMainsAtFullCharge) {
  const PowerStatus s = power_status_in("/nonexistent/power_supply");
  EXPECT_TRUE(s.on_ac_power);
  EXPECT_EQ(s.battery_percent, 100);
}

}  // namespace
}  // namespace qv
