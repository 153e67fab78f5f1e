// Whole operations through the Win32 port layer, run under Wine into brindle-devsim on the Linux
// side of the COM port BRINDLE_TEST_PORT. The image to flash is BRINDLE_TEST_IMAGE; the device
// compares what it received with the same file (--expect), and scripts/windows-test.sh checks its
// verdict and its frame count, so the image is judged on the device's side as well as here.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <stdexcept>

#include "base/file_bytes.h"
#include "base/text_format.h"
#include "base/win32_text.h"
#include "protocol/constants.h"
#include "testing/engine_parts.h"
#include "testing/engine_probe.h"
#include "testing/recording_front_end.h"

namespace brindle {
namespace {

using namespace std::chrono_literals;
using testing::Event;
using testing::RecordingFrontEnd;

// An unset variable and an empty one are treated alike: both throw. WindowsOperation reads its
// variables while the fixture is being constructed, so a missing one fails the test with this
// message before any port is touched.
std::string from_environment(const char* variable) {
    const char* value = std::getenv(variable);
    if (value == nullptr || *value == '\0') {
        throw std::runtime_error(std::string(variable) +
                                 " is not set: scripts/windows-test.sh sets it");
    }
    return value;
}

// The texts keep the order in which the events were recorded, repeats included, so a comparison
// with a whole list also checks order and number.
std::vector<std::string> texts_of(const std::vector<Event>& events, const std::string& kind) {
    std::vector<std::string> texts;
    for (const Event& event : events) {
        if (event.kind == kind) {
            texts.push_back(event.text);
        }
    }
    return texts;
}

// The text of the last event of kind, "" when there is none.
std::string last_of(const std::vector<Event>& events, const std::string& kind) {
    const auto texts = texts_of(events, kind);
    return texts.empty() ? "" : texts.back();
}

// Matches whole lines only. A line of which just the beginning is known has to be looked for with
// starts_with, as the test of the missing port does.
bool contains(const std::vector<std::string>& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// Each test gets a fresh front end, with an engine of its own inside it. The usual course is
// run(), then expect_completed(), then checks on the recorded lines and events. The ASSERT macros
// in these helpers leave only the helper, so tests wrap the calls in ASSERT_NO_FATAL_FAILURE to
// stop there too.
class WindowsOperation : public ::testing::Test {
  protected:
    // The timing is replaced before run() starts an operation, so the whole operation goes by the
    // fast values.
    void SetUp() override { testing::EngineProbe(front.engine).timing() = testing::fast_timing(); }

    // Runs an operation on port and waits for the controls to come back.
    void run(OperationKind operation, int rate, const std::string& port,
             const std::string& file = "") {
        // The port is given as a full choice text, such as "COM3 - USB Serial Port (COM3)". The
        // engine has to take the name out of it: expect_completed() looks for "Connected to"
        // followed by the bare name.
        front.set_choices(
            {port + " - USB Serial Port (" + port + ")", LineRate::of(rate), file, operation});
        front.start();
        ASSERT_TRUE(front.wait_for_enable(1, 60s)) << dump();
    }

    // The operation completed, closed the port and gave the controls back, with no red line.
    void expect_completed(int rate) {
        // The events and lines are copied only once the closing line is there, so the checks below
        // look at a finished operation.
        ASSERT_TRUE(front.wait_for_log("Serial port closed", 10s)) << dump();
        const auto events = front.events();
        const auto lines = front.log_lines();
        EXPECT_TRUE(contains(
            lines, "Connected to " + device_port + " at " + std::to_string(rate) + " baud"))
            << dump();
        EXPECT_TRUE(contains(lines, "Bootloader ready to receive commands")) << dump();
        EXPECT_TRUE(contains(lines, "Operation completed successfully!")) << dump();
        EXPECT_EQ(last_of(events, "status"), "Completed");
        // std::to_string writes a double with six decimals, so the text expected here is
        // "100.000000".
        EXPECT_EQ(last_of(events, "progress"), std::to_string(100.0));
        // Nothing may be reported after the controls come back, so the closing line and the final
        // status must precede this event.
        EXPECT_EQ(events.back().kind, "enable") << dump();
        for (const Event& event : events) {
            EXPECT_FALSE(event.kind == "log" && event.tone == "error") << event.text;
        }
    }

    std::string dump() const {
        std::string text = "events:\n";
        for (const Event& event : front.events()) {
            text += "  " + event.kind + " " + event.text + " " + event.tone + "\n";
        }
        return text;
    }

    // Members are initialized in the order they are declared, so both variables are read before
    // the front end is built.
    const std::string device_port = from_environment("BRINDLE_TEST_PORT");
    const std::string image_path = from_environment("BRINDLE_TEST_IMAGE");
    RecordingFrontEnd front;
};

// The parameter is the line rate in baud. The fixture already derives from testing::Test, so only
// the parameter interface is added; TestWithParam would bring in a second Test base.
class Flash : public WindowsOperation, public ::testing::WithParamInterface<int> {};

TEST_P(Flash, SendsEveryPackageAndCompletes) {
    const int rate = GetParam();
    const std::size_t size = static_cast<std::size_t>(examine_path(image_path).size);
    // Rounds up, so a last package that is only partly filled still counts: two full frames and
    // one more byte make 3 packages, exactly two full frames make 2.
    const std::size_t packages = (size + PACKAGE_FRAME - 1) / PACKAGE_FRAME;
    ASSERT_GT(packages, 2U) << "the image should fill a few packages";

    ASSERT_NO_FATAL_FAILURE(run(OperationKind::flash, rate, device_port, image_path));
    ASSERT_NO_FATAL_FAILURE(expect_completed(rate));
    const auto lines = front.log_lines();
    EXPECT_TRUE(contains(
        lines, "Firmware loaded: " + std::filesystem::path(image_path).filename().string()));
    EXPECT_TRUE(contains(lines, "File size: " + with_thousands(size) + " bytes"));
    EXPECT_TRUE(contains(lines, "All packages transferred successfully")) << dump();

    // Progress starts with a count of zero, before any package is done. For 3 packages the list is
    // "0/3", "1/3", "2/3", "3/3", and comparing it whole makes a skipped, repeated or misplaced
    // count fail.
    std::vector<std::string> counts{"0/" + std::to_string(packages)};
    for (std::size_t package = 1; package <= packages; ++package) {
        counts.push_back(std::to_string(package) + "/" + std::to_string(packages));
    }
    EXPECT_EQ(texts_of(front.events(), "packets"), counts);
    // The offset shown last is where the last package begins, not the end of the file: with 3
    // packages it is two frames.
    EXPECT_EQ(last_of(front.events(), "current"), hex_offset((packages - 1) * PACKAGE_FRAME));
}

INSTANTIATE_TEST_SUITE_P(Rates, Flash, ::testing::Values(115200, 921600),
                         [](const auto& info) { return "At" + std::to_string(info.param); });

// No file is passed, so the choices carry an empty path: a reset has to complete without an image.
TEST_F(WindowsOperation, FactoryResetCompletes) {
    ASSERT_NO_FATAL_FAILURE(run(OperationKind::factory_reset, 115200, device_port));
    ASSERT_NO_FATAL_FAILURE(expect_completed(115200));
    const auto lines = front.log_lines();
    EXPECT_TRUE(contains(lines, "Sending factory reset command...")) << dump();
    EXPECT_TRUE(contains(lines, "Factory reset acknowledged")) << dump();
}

// A refused port must still give the controls back, which run() checks. expect_completed() is left
// out because this operation ends without completing.
TEST_F(WindowsOperation, AMissingPortIsReportedWithTheSystemsTextAndAHint) {
    ASSERT_NO_FATAL_FAILURE(run(OperationKind::flash, 115200, "COM99", image_path));
    const auto lines = front.log_lines();
    // Only the beginning of the line is fixed: the hint may go on after "no such port". The line
    // names the port twice, first as the full choice text and then as the bare name that was
    // opened. The system's own wording comes from system_text rather than being written out here.
    const std::string refusal =
        "Failed to connect to COM99 - USB Serial Port (COM99): cannot open "
        "COM99: " +
        system_text(ERROR_FILE_NOT_FOUND) + " (no such port";
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&](const std::string& line) {
        return line.starts_with(refusal);
    })) << dump();
    EXPECT_TRUE(contains(lines, "Failed to connect to serial port")) << dump();
    // Without this line in the log, the operation is seen to have stopped at opening the port,
    // before talking to a device.
    EXPECT_FALSE(contains(lines, "Requesting boot mode...")) << dump();
}

struct FileCase {
    const char* name;
    std::string path;
    // A function rather than a finished text, because the full path depends on BRINDLE_TEST_IMAGE,
    // which is read only when the test runs.
    std::function<std::string(const std::string&)> text_for;  // the log line for the path
};

// googletest finds this by argument-dependent lookup and shows the case's name in its messages
// instead of the bytes of the struct.
void PrintTo(const FileCase& c, std::ostream* out) {
    *out << c.name;
}

class UnreadableFiles : public ::testing::TestWithParam<FileCase> {};

TEST_P(UnreadableFiles, AreRefusedWithTheSystemsText) {
    const std::filesystem::path image(from_environment("BRINDLE_TEST_IMAGE"));
    // Paths are relative to the image's folder; an empty one stands for that folder itself.
    const std::string path = GetParam().path.empty()
                                 ? image.parent_path().string()
                                 : (image.parent_path() / GetParam().path).string();
    RecordingFrontEnd front;
    // One recorder takes both roles the engine asks for. It is declared first, so it outlives the
    // engine that uses it.
    testing::EngineParts engine{front, front};
    EXPECT_FALSE(engine.load_image(path));
    // The whole log is compared, so the refusal must be reported once and with nothing else beside
    // it.
    EXPECT_EQ(front.log_lines(), std::vector<std::string>{GetParam().text_for(path)});
}

INSTANTIATE_TEST_SUITE_P(Cases, UnreadableFiles,
                         ::testing::Values(FileCase{"Missing", "no-such-image.bin",
                                                    [](const std::string& path) {
                                                        return "Unable to read file " + path +
                                                               ": " +
                                                               system_text(ERROR_FILE_NOT_FOUND);
                                                    }},
                                           FileCase{"Folder", "",
                                                    [](const std::string& path) {
                                                        return "Firmware file is not a regular "
                                                               "file: " +
                                                               path + " (a folder)";
                                                    }}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace brindle
