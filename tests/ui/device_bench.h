// A shown window whose only port is a simulated device, with a firmware file chosen and the
// engine's long pauses shortened: an operation as the operator runs it from the window.
#pragma once

#include <QAbstractButton>
#include <QByteArray>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <memory>
#include <stdexcept>

#include "devsim/simulated_device.h"
#include "testing/engine_probe.h"
#include "testing/fast_timing.h"
#include "testing/record_writer.h"
#include "testing/window_flash.h"
#include "window_fixture.h"

struct DeviceBench {
    // file: the firmware file's content, written as name.
    explicit DeviceBench(brindle::devsim::Faults faults, const QByteArray& file,
                         const QString& name = "app.bin")
        : device(faults) {
        auto fake = std::make_shared<FakeSystem>();
        fake->ports = {{device.port_path(), "Simulated bootloader", "", ""}};
        window = std::make_unique<TestWindow>(fake);
        brindle::testing::EngineProbe(window->gui->engine()).timing() =
            brindle::testing::fast_timing();
        path = dir.filePath(name);
        write(file);
        window->child<QLineEdit>("file_entry")->setText(path);
        window->show();
        window->root->activateWindow();
    }

    // Replaces the firmware file's content.
    void write(const QByteArray& content) const {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
            file.write(content) != content.size()) {
            throw std::runtime_error("cannot write " + path.toStdString());
        }
    }

    void click(const char* name) const {
        QTest::mouseClick(window->child<QAbstractButton>(name), Qt::LeftButton);
    }
    bool logged(const QString& message) const { return window->log_messages().contains(message); }
    // The log lines that begin with prefix.
    int count_logged(const QString& prefix) const {
        int count = 0;
        for (const QString& message : window->log_messages()) {
            count += message.startsWith(prefix) ? 1 : 0;
        }
        return count;
    }
    // The controls for a new operation are back.
    bool idle() const { return window->child<QPushButton>("start_btn")->isEnabled(); }

    brindle::devsim::SimulatedDevice device;
    QTemporaryDir dir;
    QString path;
    std::unique_ptr<TestWindow> window;
};

// An Intel HEX file of an image of image_size varied bytes at 0x08004000.
inline QByteArray intel_hex_file(int image_size) {
    const QByteArray image = brindle::testing::test_image(image_size);
    return QByteArray::fromStdString(brindle::testing::intel_hex_of(
        0x08004000, std::vector<std::uint8_t>(image.begin(), image.end())));
}
