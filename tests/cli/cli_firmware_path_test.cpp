// Whatever firmware path a user gives brindle-flash: the reason, exit status 2, a JSON result to
// end with, no frame on the line and a small peak memory.
#include <sys/resource.h>
#include <unistd.h>

#include "cli_fixture.h"
#include "line/exit_codes.h"
#include "tests/support/json_line.h"
#include "tests/support/odd_paths.h"

namespace brindle::testing {
namespace {

constexpr const char* kSetpriv = "/usr/bin/setpriv";

std::string last_line(const std::string& text) {
    const auto end = text.find_last_not_of('\n');
    if (end == std::string::npos) {
        return "";
    }
    const auto start = text.rfind('\n', end);
    return text.substr(start == std::string::npos ? 0 : start + 1, end - start);
}

struct PathCase {
    const char* name;
    const std::string OddPaths::*path;
    std::string refusal;  // the red line that says why; "{path}" stands for the path
    bool read_by_worker;  // refused when the operation reads the file, not by Start's check
};

void PrintTo(const PathCase& c, std::ostream* out) {
    *out << c.name;
}

class CliFirmwarePath : public CliTest, public ::testing::WithParamInterface<PathCase> {
  protected:
    // brindle-flash with args, as nobody when unprivileged is set (root enters any folder).
    int run_as(const std::vector<std::string>& args, bool unprivileged) {
        if (!unprivileged) {
            return run_to_end(args);
        }
        std::vector<std::string> wrapped = {"--reuid=" + std::to_string(kNobody),
                                            "--regid=" + std::to_string(kNobody), "--clear-groups",
                                            "--", BRINDLE_FLASH};
        wrapped.insert(wrapped.end(), args.begin(), args.end());
        child = std::make_unique<ChildProcess>(kSetpriv, wrapped);
        const auto status = child->wait_for_exit(kRunDeadline);
        EXPECT_TRUE(status) << "brindle-flash did not exit\n" << output();
        return status.value_or(-1);
    }
};

TEST_P(CliFirmwarePath, IsRefusedWithTheReasonAndExitStatusTwo) {
    const PathCase& c = GetParam();
    const OddPaths paths;
    const std::string path = paths.*c.path;
    std::string refusal = c.refusal;
    refusal.replace(refusal.find("{path}"), 6, path);
    const std::string message = "cannot use the firmware file: " + refusal;
    start_device();

    const bool unprivileged = c.path == &OddPaths::locked && ::geteuid() == 0;
    if (unprivileged && (::access(kSetpriv, X_OK) != 0 || run_as({"--version"}, true) != 0)) {
        GTEST_SKIP() << "runs as root and cannot start brindle-flash as another user: " << output();
    }

    // The peak of a run refused at once, for the others to be measured against.
    ASSERT_EQ(run_to_end({"-p", device->port_path(), paths.empty}), to_int(ExitCode::BadInput));
    const std::uint64_t baseline = peak_resident_bytes(RUSAGE_CHILDREN);

    EXPECT_EQ(run_as({"--json", "-p", device->port_path(), path}, unprivileged),
              to_int(ExitCode::BadInput))
        << output();
    EXPECT_EQ(last_line(child->err()), "brindle-flash: " + message) << output();
    if (c.read_by_worker) {
        EXPECT_TRUE(logged_in_order(
            {"Starting firmware flash...", refusal, "Failed to read firmware file"}));
    } else {
        EXPECT_TRUE(logged_in_order({refusal}));
    }
    // The port's result ends its objects; the run's summary may follow it.
    std::string out = child->out();
    if (const auto summary = JsonLine::read(last_line(out));
        summary && summary->text("type") == "summary") {
        EXPECT_EQ(summary->number("exit_code"), 2);
        out.erase(out.find_last_not_of('\n'));
        out.erase(out.rfind('\n') + 1);
    }
    const auto result = JsonLine::read(last_line(out));
    ASSERT_TRUE(result) << output();
    EXPECT_EQ(result->text("type"), "result");
    EXPECT_EQ(result->text("outcome"), "bad_input");
    EXPECT_EQ(result->number("exit_code"), 2);
    EXPECT_EQ(result->text("message"), message);

    // Quiet: the reason alone.
    EXPECT_EQ(run_as({"-q", "-p", device->port_path(), path}, unprivileged),
              to_int(ExitCode::BadInput));
    EXPECT_EQ(child->err(), "brindle-flash: " + message + "\n");

    EXPECT_TRUE(device->frames().empty());
    const std::uint64_t growth = peak_resident_bytes(RUSAGE_CHILDREN) - baseline;
    EXPECT_LE(growth, kSmallGrowth) << "the peak grew by " << growth << " bytes";
}

const char* const kTooLarge =
    "Firmware file is too large: {path} has 16,776,961 bytes; the bootloader takes at most "
    "16,776,960 bytes (65,535 packages)";

INSTANTIATE_TEST_SUITE_P(
    Paths, CliFirmwarePath,
    ::testing::Values(
        PathCase{"SymbolicLinkLoop", &OddPaths::loop,
                 "Unable to check file {path}: Too many levels of symbolic links", false},
        PathCase{"NameTooLong", &OddPaths::too_long,
                 "Unable to check file {path}: File name too long", false},
        PathCase{"FolderNotToBeEntered", &OddPaths::locked,
                 "Unable to check file {path}: Permission denied", false},
        PathCase{"Folder", &OddPaths::folder,
                 "Firmware file is not a regular file: {path} (a folder)", true},
        // No writer ever opens the FIFO: opening it to read would wait for one for ever.
        PathCase{"Fifo", &OddPaths::fifo, "Firmware file is not a regular file: {path} (a FIFO)",
                 true},
        PathCase{"DevZero", &OddPaths::device,
                 "Firmware file is not a regular file: {path} (a character device)", true},
        PathCase{"EmptyFile", &OddPaths::empty, "Firmware file is empty: {path}", true},
        PathCase{"OneByteTooLargeSparse", &OddPaths::huge, kTooLarge, true}),
    [](const ::testing::TestParamInfo<PathCase>& info) { return info.param.name; });

}  // namespace
}  // namespace brindle::testing
