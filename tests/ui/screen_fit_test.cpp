// The window fits the screen at the common scale factors, from a 1024x600 netbook to a 1366x768
// laptop at 2: it opens inside the screen, the log keeps a few lines, every control can be
// reached, and while a flash runs Start, Done, the progress bar, the status row and the first
// lines of the log are all in view at once, without scrolling; at a scale of 1 every row of the
// choices shows whole as well. Each row runs this program again on the offscreen platform with
// that screen and scale, since both are fixed when the toolkit starts.
#include <QApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMainWindow>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QTemporaryDir>
#include <QTest>
#include <chrono>
#include <cstring>
#include <iostream>
#include <vector>

#include "devsim/simulated_device.h"
#include "testing/engine_probe.h"
#include "testing/fast_timing.h"
#include "testing/window_flash.h"
#include "ui/window_placement.h"
#include "window_fixture.h"

namespace {

// What a desktop adds around a window (title bar, borders), which the offscreen platform does
// not draw.
const QMargins kFrame(8, 40, 8, 8);

// The controls an operator must be able to reach.
const char* const kControls[] = {"port_combo", "refresh_btn", "baud_combo",   "file_entry",
                                 "browse_btn", "flash_radio", "reset_radio",  "start_btn",
                                 "stop_btn",   "clear_btn",   "progress_bar", "status_label",
                                 "log_text"};

// What an operator watches while a flash runs.
const char* const kFeedback[] = {"start_btn",         "stop_btn",      "progress_bar",
                                 "status_label",      "packets_label", "current_label",
                                 "baud_display_label"};
// The log's first lines that must show beside them.
constexpr int kLogLines = 3;

// The rows of the choices, each by the controls in it: where the screen leaves room for all of
// them, none is cut at the foot of the choices' strip.
struct ChoiceRow {
    const char* name;
    std::vector<const char*> controls;
};
const ChoiceRow kChoiceRows[] = {
    {"heading", {"heading_label"}},
    {"subtitle", {"subtitle_label"}},
    {"Serial Port", {"port_combo", "refresh_btn"}},
    {"Baud Rate", {"baud_combo"}},
    {"port info", {"port_info_label"}},
    {"Firmware File", {"file_entry", "browse_btn"}},
    {"file info", {"file_info_label"}},
    {"Operation", {"flash_radio", "reset_radio"}},
};

// The part of r, in root's coordinates, that every widget from inner up to root shows.
QRect shown_part(QRect r, const QWidget* inner, const QWidget* root) {
    for (const QWidget* up = inner; up != nullptr && up != root; up = up->parentWidget()) {
        r &= QRect(up->mapTo(root, QPoint()), up->size());
    }
    return r & root->rect();
}

QString describe(const char* name, const QRect& where) {
    return QString("%1 at %2,%3 %4x%5")
        .arg(name)
        .arg(where.x())
        .arg(where.y())
        .arg(where.width())
        .arg(where.height());
}

// The feedback that is not wholly in view as the window stands, unscrolled.
QJsonArray hidden_feedback(const TestWindow& window) {
    QWidget* root = window.root.get();
    QJsonArray hidden;
    for (const char* name : kFeedback) {
        QWidget* control = window.child<QWidget>(name);
        const QRect where(control->mapTo(root, QPoint()), control->size());
        if (!control->isVisible() || where.isEmpty() ||
            shown_part(where, control->parentWidget(), root) != where) {
            hidden.append(describe(name, where));
        }
    }
    QWidget* log = window.log_view()->viewport();
    const QRect lines(
        log->mapTo(root, QPoint()),
        QSize(log->width(), window.log_view()->fontMetrics().lineSpacing() * kLogLines));
    if (!log->isVisible() || log->height() < lines.height() ||
        shown_part(lines, log->parentWidget(), root) != lines) {
        hidden.append(describe("the log's first lines", lines));
    }
    return hidden;
}

// The rows of the choices not wholly inside the visible part of their strip, as the window
// stands.
QJsonArray cut_rows(const TestWindow& window) {
    auto* area = window.child<QScrollArea>("settings_scroll");
    QWidget* viewport = area->viewport();
    const QRect visible = viewport->rect();
    QJsonArray cut;
    for (const ChoiceRow& row : kChoiceRows) {
        QRect where;
        for (const char* name : row.controls) {
            QWidget* control = window.child<QWidget>(name);
            where |= QRect(control->mapTo(viewport, QPoint()), control->size());
        }
        if (!visible.contains(where)) {
            cut.append(describe(row.name, where) +
                       QString(" in a strip %1 high").arg(visible.height()));
        }
    }
    return cut;
}

QJsonObject rect(const QRect& r) {
    return {{"x", r.x()}, {"y", r.y()}, {"width", r.width()}, {"height", r.height()}};
}

QRect rect(const QJsonValue& v) {
    const QJsonObject o = v.toObject();
    return {o["x"].toInt(), o["y"].toInt(), o["width"].toInt(), o["height"].toInt()};
}

// The child: opens the window as the program does, starts a flash into a simulated device, and
// reports the window's geometry on standard output.
int measure(int argc, char** argv) {
    QApplication app(argc, argv);
    using namespace std::chrono_literals;
    brindle::devsim::Faults paced;
    paced.turnaround = 20ms;
    brindle::devsim::SimulatedDevice device(paced);
    auto fake = std::make_shared<FakeSystem>();
    fake->ports = {{device.port_path(), "Simulated bootloader", "", ""}};
    TestWindow window(fake);
    brindle::testing::EngineProbe(window.gui->engine()).timing() = brindle::testing::fast_timing();
    QTemporaryDir dir;
    const QString firmware = dir.filePath("app.bin");
    QFile file(firmware);
    if (!file.open(QIODevice::WriteOnly) ||
        file.write(brindle::testing::test_image(256 * 400)) != 256 * 400) {
        return 1;
    }
    file.close();
    window.child<QLineEdit>("file_entry")->setText(firmware);
    window.root->layout()->activate();
    brindle::place_on_screen(*window.root);
    if (!window.show()) {
        return 1;
    }
    window.child<QPushButton>("start_btn")->click();
    if (!QTest::qWaitFor(
            [&] {
                return window.log_messages().contains("Package 3 acknowledged, sending package 4");
            },
            60000)) {
        return 1;
    }
    QJsonObject report;
    report["hidden_during_flash"] = hidden_feedback(window);
    report["cut_rows"] = cut_rows(window);
    report["available"] = rect(QGuiApplication::primaryScreen()->availableGeometry());
    report["window"] = rect(window.root->geometry());
    const QSize minimum = window.root->minimumSizeHint().expandedTo(window.root->minimumSize());
    report["minimum"] = rect(QRect(QPoint(), minimum));
    auto* log = window.log_view();
    report["log_lines"] = log->viewport()->height() / log->fontMetrics().lineSpacing();
    QJsonArray unreachable;
    const QRect inside(window.root->mapToGlobal(QPoint()), window.root->size());
    for (const char* name : kControls) {
        QWidget* control = window.child<QWidget>(name);
        // A control in a scrolled area is reached by scrolling until all of it shows.
        for (QWidget* up = control->parentWidget(); up != nullptr; up = up->parentWidget()) {
            if (auto* scroll = qobject_cast<QScrollArea*>(up)) {
                const QRect in_area(control->mapTo(scroll->widget(), QPoint()), control->size());
                // QRect's centre rounds down: a pixel more on either side covers both edges.
                scroll->ensureVisible(in_area.center().x(), in_area.center().y(),
                                      in_area.width() / 2 + 1, in_area.height() / 2 + 1);
            }
        }
        QApplication::processEvents();
        const QRect where(control->mapToGlobal(QPoint()), control->size());
        if (!control->isVisible() || !inside.contains(where)) {
            unreachable.append(describe(name, where));
        }
    }
    report["unreachable"] = unreachable;
    std::cout << QJsonDocument(report).toJson(QJsonDocument::Compact).toStdString() << std::endl;
    return 0;
}

}  // namespace

class ScreenFitTest : public QObject {
    Q_OBJECT
  private slots:
    void fits_data() {
        QTest::addColumn<QSize>("screen");
        QTest::addColumn<QString>("scale");
        // Every row of the choices in view whole, none scrolled off or cut; at larger scales the
        // choices may scroll.
        QTest::addColumn<bool>("all_rows");
        QTest::addRow("1024x600 at 1") << QSize(1024, 600) << QString("1") << true;
        for (const QSize screen : {QSize(1280, 1024), QSize(1366, 768)}) {
            for (const char* scale : {"1", "1.5", "2"}) {
                QTest::addRow("%dx%d at %s", screen.width(), screen.height(), scale)
                    << screen << QString(scale) << (QString(scale) == "1");
            }
        }
    }

    void fits() {
        QFETCH(QSize, screen);
        QFETCH(QString, scale);
        QFETCH(bool, all_rows);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString config = dir.filePath("screen.json");
        QFile file(config);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QJsonDocument(QJsonObject{{"screens", QJsonArray{QJsonObject{
                                                             {"name", "bench"},
                                                             {"x", 0},
                                                             {"y", 0},
                                                             {"width", screen.width()},
                                                             {"height", screen.height()},
                                                             {"logicalDpi", 96},
                                                             {"logicalBaseDpi", 96},
                                                             {"dpr", 1},
                                                         }}}})
                       .toJson());
        file.close();

        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen:configfile=" + config);
        env.insert("QT_SCALE_FACTOR", scale);
        env.remove("QT_AUTO_SCREEN_SCALE_FACTOR");
        env.remove("QT_SCREEN_SCALE_FACTORS");
        child.setProcessEnvironment(env);
        child.start(QCoreApplication::applicationFilePath(), {"--measure"});
        QVERIFY(child.waitForFinished(120000));
        const QByteArray errors = child.readAllStandardError();
        QVERIFY2(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0,
                 errors.constData());
        const QJsonObject report = QJsonDocument::fromJson(child.readAllStandardOutput()).object();
        QVERIFY2(!report.isEmpty(), errors.constData());

        const QRect available = rect(report["available"]);
        const QRect window = rect(report["window"]);
        const QSize minimum = rect(report["minimum"]).size();
        const QString measured =
            QString("available %1x%2, window %3x%4, minimum %5x%6, log %7 lines")
                .arg(available.width())
                .arg(available.height())
                .arg(window.width())
                .arg(window.height())
                .arg(minimum.width())
                .arg(minimum.height())
                .arg(report["log_lines"].toInt());
        qInfo().noquote() << measured;
        // The screen is the logical one: 1280x1024 at 2 is 640x512 to the window.
        QCOMPARE(available.width(), qRound(screen.width() / scale.toDouble()));
        // With a desktop's frame around it, even the smallest window fits.
        QVERIFY2(minimum.grownBy(kFrame).width() <= available.width() &&
                     minimum.grownBy(kFrame).height() <= available.height(),
                 qPrintable(measured));
        const QSize outer = window.size().grownBy(kFrame);
        QVERIFY2(available.contains(window) && outer.width() <= available.width() &&
                     outer.height() <= available.height(),
                 qPrintable(measured));
        QVERIFY2(report["log_lines"].toInt() >= 3, qPrintable(measured));
        QStringList unreachable;
        for (const QJsonValue& v : report["unreachable"].toArray()) {
            unreachable << v.toString();
        }
        QVERIFY2(unreachable.isEmpty(), qPrintable(measured + ": " + unreachable.join("; ")));
        QStringList hidden;
        for (const QJsonValue& v : report["hidden_during_flash"].toArray()) {
            hidden << v.toString();
        }
        QVERIFY2(hidden.isEmpty(),
                 qPrintable(measured + ", out of view during a flash: " + hidden.join("; ")));
        if (all_rows) {
            QStringList cut;
            for (const QJsonValue& v : report["cut_rows"].toArray()) {
                cut << v.toString();
            }
            QVERIFY2(cut.isEmpty(), qPrintable(measured +
                                               ", rows of the choices not whole in "
                                               "view: " +
                                               cut.join("; ")));
        }
    }
};

int main(int argc, char** argv) {
    if (argc > 1 && std::strcmp(argv[1], "--measure") == 0) {
        return measure(argc, argv);
    }
    QApplication app(argc, argv);
    ScreenFitTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "screen_fit_test.moc"
