// An engine wired to a simulated device over a real pseudo-terminal.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <regex>

#include "devsim/simulated_device.h"
#include "protocol/frames.h"
#include "testing/engine_probe.h"
#include "testing/recording_front_end.h"
#include "testing/temp_folder.h"

namespace brindle::testing {

using namespace std::chrono_literals;
using devsim::Frame;
using devsim::FrameKind;

// Image bytes that a terminal in cooked mode would change or swallow, among all others.
inline std::vector<std::uint8_t> awkward_image(std::size_t size) {
    static constexpr std::uint8_t kAwkward[] = {0x03, 0x0A, 0x0D, 0x11, 0x13, 0x7F, 0x00, 0xFF};
    std::vector<std::uint8_t> image(size);
    for (std::size_t i = 0; i < size; ++i) {
        image[i] = i % 3 == 0 ? kAwkward[(i / 3) % 8] : static_cast<std::uint8_t>(i * 7 + i / 256);
    }
    return image;
}

class OperationTest : public ::testing::Test {
  protected:
    void TearDown() override {
        front.reset();
        device.reset();
    }

    // A device with the given faults and an engine with pauses shortened where the test is not
    // about them.
    void start_device(devsim::Faults faults = {}) {
        device = std::make_unique<devsim::SimulatedDevice>(faults);
        front = std::make_unique<RecordingFrontEnd>();
        engine = &front->engine;
        timing() = fast_timing();
    }

    std::string write_image(const std::vector<std::uint8_t>& image,
                            const std::string& name = "app.bin") {
        return files_.write(name, image);
    }

    void choose(OperationKind operation, int rate, const std::string& path = "") {
        front->set_choices({device->port_path() + " - Simulated device",
                            LineRate::of(rate),
                            path,
                            operation,
                            {},
                            ImageReading::by_content,
                            package_pause});
    }

    // The engine's, to be set while no operation runs.
    Timing& timing() { return EngineProbe(*engine).timing(); }
    EngineProbe probe() { return EngineProbe(*engine); }

    // Runs a flash of image at rate and waits for the clean-up to give the controls back.
    void flash(const std::vector<std::uint8_t>& image, int rate = 115200) {
        const int closed = front->count_log("Serial port closed");
        const auto events = front->events();
        const auto enabled = std::count_if(events.begin(), events.end(), [](const Event& event) {
            return event.kind == "enable";
        });
        choose(OperationKind::flash, rate, write_image(image));
        front->start();
        ASSERT_TRUE(front->wait_for_log("Serial port closed", 60s, closed + 1)) << dump();
        ASSERT_TRUE(front->wait_for_enable(static_cast<int>(enabled) + 1, 10s));
    }

    // Frames the device received other than boot requests, which the wait loop may add at any
    // time once the last package is out.
    std::vector<Frame> frames_without_boot_requests() const {
        auto frames = device->frames();
        std::erase_if(frames, [](const Frame& f) { return f.kind == FrameKind::BootRequest; });
        return frames;
    }

    std::vector<Frame> boot_requests() const {
        auto frames = device->frames();
        std::erase_if(frames, [](const Frame& f) { return f.kind != FrameKind::BootRequest; });
        return frames;
    }

    std::vector<std::string> logs_after(const std::string& line) const {
        const auto lines = front->log_lines();
        const auto at = std::find(lines.begin(), lines.end(), line);
        return at == lines.end() ? std::vector<std::string>{}
                                 : std::vector<std::string>(at + 1, lines.end());
    }

    std::string dump() const {
        std::string text = "events:\n";
        for (const Event& event : front->events()) {
            text += "  " + event.kind + " " + event.text + " " + event.tone + "\n";
        }
        text += "device errors:\n";
        for (const auto& error : device->errors()) {
            text += "  " + error + "\n";
        }
        return text;
    }

  public:
    // The pause after each package that choose puts in the choices.
    std::chrono::milliseconds package_pause = kPackagePause;
    std::unique_ptr<devsim::SimulatedDevice> device;
    std::unique_ptr<RecordingFrontEnd> front;
    FlashEngine* engine = nullptr;  // front's

  private:
    TempFolder files_;
};

inline std::vector<std::uint8_t> bytes_of(std::span<const std::uint8_t> frame) {
    return {frame.begin(), frame.end()};
}

}  // namespace brindle::testing
