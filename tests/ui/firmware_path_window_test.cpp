// Whatever path the operator chooses or types, Browse and Start answer with a clear error, give the
// controls back, send nothing on the line and keep memory small.
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <optional>

#include "testing/simulated_device.h"
#include "tests/support/odd_paths.h"
#include "window_fixture.h"

namespace {

using brindle::testing::OddPaths;
// Clicks Browse once and Start twice on a window whose dialogs and port list come from a
// FakeSystem, with one path per table row that cannot be flashed. The rows carry a short name and
// texts with a {path} placeholder; the test builds the real paths, fills them in and compares the
// log, the error boxes, the line colours and the controls. A simulated device stands at the port,
// so a frame sent by mistake would be seen. Peak memory is taken before the first click and after
// the last.
constexpr int kDeadlineMs = 60000;

// The odd paths by the names the table uses.
const std::string& path_named(const OddPaths& paths, const QString& name) {
    // Pointers to members need no object, so this one table serves the OddPaths that each row
    // builds for itself.
    static const std::pair<const char*, const std::string OddPaths::*> kPaths[] = {
        {"loop", &OddPaths::loop},     {"too_long", &OddPaths::too_long},
        {"folder", &OddPaths::folder}, {"fifo", &OddPaths::fifo},
        {"device", &OddPaths::device}, {"locked", &OddPaths::locked},
        {"empty", &OddPaths::empty},   {"huge", &OddPaths::huge}};
    for (const auto& [key, member] : kPaths) {
        // The match is exact and case counts: "fifo" is found, "FIFO", which is only that row's
        // title, is not.
        if (name == key) {
            return paths.*member;
        }
    }
    // A misspelt name in a row stops the test here instead of quietly testing another path.
    throw std::logic_error("no odd path named " + name.toStdString());
}

// The list is taken by value because replaceInStrings edits in place; the caller's list keeps its
// placeholders.
QStringList with_path(QStringList lines, const QString& path) {
    return lines.replaceInStrings("{path}", path);
}

// 65,535 packages of 256 bytes make 16,776,960 bytes, so the file named here is one byte over the
// limit.
const QString kTooLarge =
    "Firmware file is too large: {path} has 16,776,961 bytes; the bootloader takes at most "
    "16,776,960 bytes (65,535 packages)";

}  // namespace

class FirmwarePathWindowTest : public QObject {
    Q_OBJECT
  private slots:
    // Qt Test pairs this with odd_path by the _data suffix and runs that test once for each row.
    // The real paths do not exist yet at this point, hence names and placeholders.
    void odd_path_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("info_line");       // after Browse
        QTest::addColumn<QStringList>("browse_log");  // what Browse logs
        QTest::addColumn<QString>("error_box");       // Start's error box; empty: none
        QTest::addColumn<QStringList>("refusal");     // the red lines Start adds

        // Rows whose path cannot even be looked up: Start stops at an error box and adds one red
        // line. The system's reason must show in both Browse's line and Start's.
        const auto unchecked = [](const char* row, const char* path, const QString& reason) {
            QTest::addRow("%s", row)
                << path << "Error reading file info" << QStringList{"File error: {path}: " + reason}
                << "Selected file does not exist"
                << QStringList{"Unable to check file {path}: " + reason};
        };
        unchecked("symbolic link loop", "loop", "Too many levels of symbolic links");
        unchecked("name too long", "too_long", "File name too long");
        unchecked("folder that may not be entered", "locked", "Permission denied");

        // Rows that can be looked up but are no regular file. The empty error_box means that Start
        // gets as far as an operation, which then refuses the path with two red lines in the log.
        const auto not_regular = [](const char* row, const char* path, const QString& kind) {
            QTest::addRow("%s", row)
                << path << "Error reading file info"
                << QStringList{"File error: {path}: not a regular file (" + kind + ")"} << ""
                << QStringList{"Firmware file is not a regular file: {path} (" + kind + ")",
                               "Failed to read firmware file"};
        };
        not_regular("folder", "folder", "a folder");
        not_regular("FIFO", "fifo", "a FIFO");
        not_regular("/dev/zero", "device", "a character device");

        QTest::addRow("empty file")
            << "empty"
            << "empty.bin (0 bytes)" << QStringList{"Warning: Selected file is empty"} << ""
            << QStringList{"Firmware file is empty: {path}", "Failed to read firmware file"};
        // Browse shows this size without a warning, so its expected log is empty; the limit comes
        // into play only at Start.
        QTest::addRow("one byte too large (sparse)")
            << "huge"
            << "huge.bin (16,776,961 bytes)" << QStringList() << ""
            << QStringList{kTooLarge, "Failed to read firmware file"};
    }

    void odd_path() {
        QFETCH(QString, path);
        QFETCH(QString, info_line);
        QFETCH(QStringList, browse_log);
        QFETCH(QString, error_box);
        QFETCH(QStringList, refusal);

        const OddPaths paths;
        const QString file = QString::fromStdString(path_named(paths, path));
        browse_log = with_path(browse_log, file);
        refusal = with_path(refusal, file);
        brindle::devsim::SimulatedDevice device;
        auto fake = std::make_shared<FakeSystem>();
        // Filled in before the window is built, because the window scans the ports during its
        // construction.
        fake->ports = {{device.port_path(), "Simulated bootloader", "", ""}};
        fake->file_to_choose = file;
        TestWindow window(fake);
        // Read once the device and the window exist, so that their memory does not count as
        // growth. A process's peak never falls, which also keeps the unsigned subtraction at the
        // end from wrapping.
        const std::uint64_t peak_before = brindle::testing::peak_resident_bytes(RUSAGE_SELF);

        // Root enters any folder: meet this one as a user without privileges.
        std::optional<brindle::testing::FilesAsNobody> unprivileged;
        if (path == "locked") {
            // Entered only after the paths, the device and the window are set up. A failing
            // QCOMPARE returns from the function, and the optional then ends this object as
            // reset() does below.
            unprivileged.emplace();
            if (!unprivileged->in_effect()) {
                QSKIP("runs as root and the system refuses to take on another user");
            }
        }

        // The count of lines so far serves as an index: mid(before) leaves just what the next
        // click logged.
        int before = window.log_lines().size();
        QTest::mouseClick(window.child<QPushButton>("browse_btn"), Qt::LeftButton);
        QCOMPARE(window.child<QLabel>("file_info_label")->text(), info_line);
        QCOMPARE(window.log_messages().mid(before), browse_log);
        // The path stays in the entry even when Browse could not read it, and Start works from
        // there.
        QCOMPARE(window.child<QLineEdit>("file_entry")->text(), file);

        // Twice: the first operation's worker must have ended for the second to start.
        for (int attempt = 1; attempt <= 2; ++attempt) {
            before = window.log_lines().size();
            QTest::mouseClick(window.child<QPushButton>("start_btn"), Qt::LeftButton);
            // The wait runs the event loop, through which a worker's end can reach the window. In
            // the error box rows the button may already be enabled.
            QTRY_VERIFY_WITH_TIMEOUT(window.child<QPushButton>("start_btn")->isEnabled(),
                                     kDeadlineMs);
            const QStringList added = window.log_messages().mid(before);
            if (!error_box.isEmpty()) {
                // The fake keeps each box it was asked to show, so the total must equal the
                // attempt: one box per click.
                QCOMPARE(window.system->messages.size(), std::size_t(attempt));
                QCOMPARE(window.system->messages.back().title, QString("Error"));
                QCOMPARE(window.system->messages.back().text, error_box);
                QCOMPARE(added, refusal);
            } else {
                QVERIFY(window.system->messages.empty());
                const QStringList expected = QStringList{"Starting Firmware Flash at 115200 baud",
                                                         "Starting firmware flash..."} +
                                             refusal +
                                             QStringList{"Operation mode: Flash Firmware"};
                QCOMPARE(added, expected);
            }
            // The red lines are counted from the log's end. With an error box the single red line
            // is the last. Otherwise two red lines and the mode line close the log: of 10 lines, 7
            // and 8 are red and 9 is left out by refusal.size().
            const int first_red = window.log_lines().size() - (error_box.isEmpty() ? 3 : 1);
            for (int line = first_red; line < first_red + refusal.size(); ++line) {
                QCOMPARE(window.line_colour(line), colour_name(brindle::Tone::error));
            }
            QVERIFY(!window.child<QPushButton>("stop_btn")->isEnabled());
            QVERIFY(window.child<QLineEdit>("file_entry")->isEnabled());
            QVERIFY(window.child<QPushButton>("browse_btn")->isEnabled());
        }
        unprivileged.reset();

        QVERIFY(device.frames().empty());
        const std::uint64_t growth =
            brindle::testing::peak_resident_bytes(RUSAGE_SELF) - peak_before;
        // Where a process's own peak says nothing about its reads, the growth is not judged.
        if (brindle::testing::kOwnPeakMeasuresReads) {
            QVERIFY2(growth <= brindle::testing::kSmallGrowth,
                     qPrintable(QString("the peak grew by %1 bytes").arg(growth)));
        }
    }
};

// QTEST_MAIN supplies main(). The .moc include is needed because a Q_OBJECT class declared in a
// .cpp gets its meta-object code from there.
QTEST_MAIN(FirmwarePathWindowTest)
#include "firmware_path_window_test.moc"
