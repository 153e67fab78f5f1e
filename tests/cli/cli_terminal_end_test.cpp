// On a terminal the end of a run is the last thing it shows: the verdict, with several ports the
// table and its summary, and the progress lines never drawn again below them; a narrow terminal
// loses whole fields of a progress line, never part of a number.
#include <sys/ioctl.h>

#include "cli_fixture.h"
#include "devsim/pty_pair.h"
#include "terminal_screen.h"

namespace brindle::testing {
namespace {

struct EndCase {
    std::size_t columns;
    std::size_t ports;
};

void PrintTo(const EndCase& c, std::ostream* out) {
    *out << c.columns << " columns, " << c.ports << " ports";
}

class CliTerminalEnd : public CliTest, public ::testing::WithParamInterface<EndCase> {
  public:
    void TearDown() override {
        CliTest::TearDown();
        devices.clear();
    }

    std::vector<std::unique_ptr<devsim::SimulatedDevice>> devices;
};

TEST_P(CliTerminalEnd, TheVerdictIsTheLastLine) {
    const EndCase& c = GetParam();
    std::vector<std::string> args;
    for (std::size_t i = 0; i < c.ports; ++i) {
        devices.push_back(std::make_unique<devsim::SimulatedDevice>());
        args.insert(args.end(), {"-p", devices.back()->port_path()});
    }
    args.push_back(write_image(test_image(256 * 8)));
    PtyPair terminal;
    winsize size{};
    size.ws_row = 24;
    size.ws_col = static_cast<unsigned short>(c.columns);
    ASSERT_EQ(::ioctl(terminal.master_fd(), TIOCSWINSZ, &size), 0);
    child = std::make_unique<ChildProcess>(BRINDLE_FLASH, args, terminal.master_fd(),
                                           terminal.slave_path());
    ASSERT_EQ(child->wait_for_exit(kRunDeadline), 0) << output();

    std::vector<std::string> screen = screen_after(child->err(), c.columns);
    while (!screen.empty() && screen.back().empty()) {
        screen.pop_back();
    }
    std::string shown;
    for (const std::string& line : screen) {
        shown += line + "\n";
    }
    // The end as written, and as the terminal wraps it at the foot of the screen.
    const std::string err = child->err();
    const std::size_t at = err.rfind("brindle-flash: ");
    ASSERT_NE(at, std::string::npos) << output();
    const std::string verdict = err.substr(at, err.find('\n', at) - at);
    EXPECT_TRUE(verdict.starts_with(c.ports == 1
                                        ? "brindle-flash: firmware flashed into "
                                        : "brindle-flash: " + std::to_string(c.ports) + " of " +
                                              std::to_string(c.ports) + " devices completed"))
        << verdict;
    std::vector<std::string> wrapped;
    for (std::size_t from = 0; from < verdict.size(); from += c.columns) {
        wrapped.push_back(verdict.substr(from, c.columns));
    }
    ASSERT_GE(screen.size(), wrapped.size()) << shown;
    EXPECT_EQ(std::vector<std::string>(screen.end() - static_cast<std::ptrdiff_t>(wrapped.size()),
                                       screen.end()),
              wrapped)
        << shown;
    // Every progress line still on the screen stands above the end, with whole fields only.
    const std::regex drawn(R"((/dev/\S+ )?\[[#-].*)");
    const std::regex whole(R"((/dev/\S+ )?\[[#-]{12}\] +\d+%(  \d+/\d+ pkg)?(  [\d,]+/[\d,]+ B)?)"
                           R"((  [\d.]+ k?B/s)?(  \d+:\d\d left)?)");
    std::size_t bars = 0;
    for (const std::string& line : screen) {
        if (std::regex_match(line, drawn)) {
            ++bars;
            EXPECT_TRUE(std::regex_match(line, whole)) << line << "\n" << shown;
        }
    }
    // One port's bar stays as last drawn; several ports' lines end with their outcomes.
    EXPECT_EQ(bars, c.ports == 1 ? 1U : 0U) << shown;
}

INSTANTIATE_TEST_SUITE_P(Widths, CliTerminalEnd,
                         ::testing::Values(EndCase{50, 1}, EndCase{120, 1}, EndCase{50, 2},
                                           EndCase{120, 2}),
                         [](const ::testing::TestParamInfo<EndCase>& info) {
                             return std::to_string(info.param.columns) + "Columns" +
                                    std::to_string(info.param.ports) + "Ports";
                         });

}  // namespace
}  // namespace brindle::testing
