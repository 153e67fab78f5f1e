// Where a station looks for devices: links to pseudo-terminals made and removed in a folder of the
// test's own stand for devices plugged into a fixture and pulled out again, since the system lists
// no pseudo-terminal.
#include "line/port_watch.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>

#include "devsim/pty_pair.h"
#include "testing/temp_folder.h"

namespace brindle {
namespace {

using Names = std::vector<std::string>;

// The names a look found present, in its order.
Names names(const std::vector<station::SeenPort>& seen) {
    // Drops instance and serial number, so that a test can compare a look with a plain list of
    // names.
    Names found;
    for (const station::SeenPort& port : seen) {
        found.push_back(port.name);
    }
    return found;
}

// Gives each test a folder and pseudo-terminals of its own. A test plugs devices, links them under
// names its selectors match, then calls look(), which sees the state of that moment.
class PortWatchTest : public ::testing::Test {
  public:
    // A device plugged in: a pseudo-terminal of its own.
    const std::string& plug() {
        // The pair stays open until the test ends, so its path remains valid after its link is
        // gone. Holding it by pointer keeps it in place when the vector grows, and with it the
        // string returned here.
        devices_.push_back(std::make_unique<PtyPair>());
        return devices_.back()->slave_path();
    }

    // The fixture's name for the device at path: a link in the test's folder, made anew.
    std::string link(const std::string& name, const std::string& path) {
        const std::filesystem::path at = folder_.path() / name;
        // create_symlink fails on a name that exists, so an old link goes first; removing a
        // missing one is no error.
        std::filesystem::remove(at);
        std::filesystem::create_symlink(path, at);
        return at.string();
    }

    // Removes the link alone; the pseudo-terminal behind it stays open.
    void unlink(const std::string& name) { std::filesystem::remove(folder_.path() / name); }

    std::string pattern(const std::string& glob) const { return folder_.path_of(glob); }
    std::string path_of(const std::string& name) const { return folder_.path_of(name); }

    // The list is captured by value, so it lives as long as the watch that calls the function.
    static PortWatch watch(Names selectors, std::vector<PortRecord> listed = {}) {
        return PortWatch(std::move(selectors), [listed] { return listed; });
    }

  private:
    testing::TempFolder folder_;
    std::vector<std::unique_ptr<PtyPair>> devices_;
};

// One watch looks four times while links come and go, finding 0, 1, 3 and then 2 ports. present()
// is asked after look() and gives the count of that latest look.
TEST_F(PortWatchTest, EachLookFindsThePortsPresentThen) {
    PortWatch ports = watch({pattern("usb-fixture-*")});
    EXPECT_EQ(names(ports.look()), Names{});
    const std::string first = link("usb-fixture-1", plug());
    EXPECT_EQ(names(ports.look()), Names{first});
    const std::string second = link("usb-fixture-2", plug());
    const std::string third = link("usb-fixture-3", plug());
    // The parentheses keep the macro from splitting its arguments at the commas inside the braces.
    EXPECT_EQ(names(ports.look()), (Names{first, second, third}));
    EXPECT_EQ(ports.present(), 3U);
    unlink("usb-fixture-2");
    EXPECT_EQ(names(ports.look()), (Names{first, third}));
    EXPECT_EQ(ports.present(), 2U);
}

// The name stays the same throughout, so only instance can tell a replaced device from one left
// alone. The first pseudo-terminal is still open when the second is made, so the two are certain
// to be different devices.
TEST_F(PortWatchTest, APortMadeAnewIsAnotherInstanceAndOneLeftAloneIsTheSame) {
    PortWatch ports = watch({pattern("usb-*")});
    const std::string fixture = link("usb-fixture", plug());
    const auto before = ports.look();
    ASSERT_EQ(names(before), Names{fixture});
    EXPECT_EQ(ports.look().at(0).instance, before.at(0).instance);
    // Unplugged and another plugged in faster than the station looks.
    link("usb-fixture", plug());
    const auto after = ports.look();
    ASSERT_EQ(names(after), Names{fixture});
    EXPECT_NE(after.at(0).instance, before.at(0).instance);
    // A pseudo-terminal is listed by no system: it names no USB serial number.
    EXPECT_EQ(after.at(0).usb_serial, "");
}

TEST_F(PortWatchTest, APortFoundThroughTheSystemsListNamesItsUsbSerialNumber) {
    const std::string device = plug();
    // The listed record points at a real pseudo-terminal, because a listed port must also be
    // present to be found.
    PortWatch ports = watch({"usb:0403:6001:all"}, {{device, "", "", "", 0x0403, 0x6001, "A1"}});
    const auto seen = ports.look();
    ASSERT_EQ(names(seen), Names{device});
    EXPECT_EQ(seen.at(0).usb_serial, "A1");
}

// The path and the link lead to one device. The path's selector comes first, so its name is kept
// and the link adds no second port.
TEST_F(PortWatchTest, OneDeviceUnderTwoNamesIsOnePortByItsFirstName) {
    const std::string device = plug();
    const std::string by_id = link("usb-fixture", device);
    PortWatch ports = watch({device, pattern("usb-*")});
    EXPECT_EQ(names(ports.look()), Names{device});
    EXPECT_EQ(ports.present(), 1U);
}

// The pattern matches four entries, but the file, the folder and the dangling link are left out,
// as is the missing path. Only the linked pseudo-terminal remains from the pattern.
TEST_F(PortWatchTest, OnlySerialDevicesArePorts) {
    std::ofstream(path_of("usb-file")) << "not a device";
    std::filesystem::create_directory(path_of("usb-folder"));
    link("usb-dangling", path_of("nothing-here"));
    const std::string port = link("usb-port", plug());
    PortWatch ports = watch({pattern("usb-*"), path_of("missing"), "/dev/null"});
    // /dev/null is a character device, as a serial line is: opening it says it is not one.
    EXPECT_EQ(names(ports.look()), (Names{port, "/dev/null"}));
}

// The selector is a choice text: the part from " - " on is dropped and the path before it is
// watched.
TEST_F(PortWatchTest, APathWithoutWildcardsIsWatchedAsItIs) {
    const std::string device = plug();
    PortWatch ports = watch({device + " - Simulated device"});
    EXPECT_EQ(names(ports.look()), Names{device});
}

// Unlike select_ports, which refuses "usb:0403:6001" when several ports match, a watch takes it as
// a filter and finds both first and second. /dev/ttyUSB99 is in the list but not among the
// devices, so it must not appear, whether chosen by id or by serial number.
TEST_F(PortWatchTest, IdentitiesMatchEveryListedPortHoweverManyTheyAskFor) {
    const std::string first = plug();
    const std::string second = plug();
    const std::string other = plug();
    const std::vector<PortRecord> listed = {
        {first, "FT232R USB UART", "FTDI", "", 0x0403, 0x6001, "A1"},
        {second, "FT232R USB UART", "FTDI", "", 0x0403, 0x6001, "B2"},
        {other, "Pico", "", "", 0x2E8A, 0x000A, "E661"},
        {"/dev/ttyUSB99", "FT232R USB UART", "FTDI", "", 0x0403, 0x6001, "C3"},
    };
    struct Row {
        const char* name;
        Names selectors;
        Names appear;
    };
    // A new watch for each row keeps one row's look from affecting the next. The last row names
    // other before first, the reverse of the list, to show that the selectors set the order.
    for (const Row& row : {
             Row{"EveryPortOfAUsbId", {"usb:0403:6001:all"}, {first, second}},
             Row{"OneAsked", {"usb:0403:6001"}, {first, second}},
             Row{"SerialNumber", {"serial:B2"}, {second}},
             Row{"NoneListedYet", {"usb:1a86:7523:all"}, {}},
             Row{"ListedButGone", {"serial:C3"}, {}},
             Row{"InTheSelectorsOrder", {"serial:E661", "serial:A1"}, {other, first}},
         }) {
        PortWatch ports = watch(row.selectors, listed);
        EXPECT_EQ(names(ports.look()), row.appear) << row.name;
    }
}

// Counts calls to the list function. A path and a pattern make none; two identities in one watch
// share a single call. All three selectors of the second watch lead to the same device, so it
// appears once.
TEST_F(PortWatchTest, TheSystemIsListedOnlyWhenASelectorNeedsItAndOnceALook) {
    const std::string device = plug();
    int lists = 0;
    const auto counted = [&] {
        ++lists;
        return std::vector<PortRecord>{{device, "", "", "", 0x0403, 0x6001, "A1"}};
    };
    PortWatch by_path({device, pattern("usb-*")}, counted);
    by_path.look();
    EXPECT_EQ(lists, 0);
    PortWatch by_identity({"usb:0403:6001:all", "serial:A1", device}, counted);
    EXPECT_EQ(names(by_identity.look()), Names{device});
    EXPECT_EQ(lists, 1);
}

// check() returns an empty text when the selectors will do and otherwise the reason. It needs no
// devices, hence a plain TEST. The malformed id stands behind a valid pattern, so checking must go
// on past the first selector. A server address is refused here although select_ports accepts it.
TEST(PortWatchCheck, RefusesMalformedIdentitiesAndServersAndTakesEveryOtherSelector) {
    EXPECT_EQ(PortWatch::check({"usb:0403:6001:all", "serial:A1", "/dev/serial/by-id/usb-*",
                                "/dev/ttyUSB0", "usb:0403:6001", "usb:0403:6001:2"}),
              "");
    EXPECT_NE(PortWatch::check({"/dev/ttyUSB*", "usb:04g3:6001"}).find("is not usb:VID:PID"),
              std::string::npos);
    EXPECT_NE(PortWatch::check({"serial:"}).find("names no serial number"), std::string::npos);
    EXPECT_NE(PortWatch::check({"rfc2217://bench:4001"}).find("a serial server's port"),
              std::string::npos);
}

}  // namespace
}  // namespace brindle
