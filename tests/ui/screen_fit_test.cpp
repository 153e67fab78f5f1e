// The window fits the screen at the common scale factors: on a 1280x1024 screen and on a 1366x768
// laptop, at 1, 1.5 and 2, it opens inside the screen, the log keeps a few lines, and every control
// can be reached. Each row runs this program again on the offscreen platform with that screen and
// scale, since both are fixed when the toolkit starts.
#include <QApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLayout>
#include <QMainWindow>
#include <QPlainTextEdit>
#include <QProcess>
#include <QScreen>
#include <QScrollArea>
#include <QTemporaryDir>
#include <QTest>
#include <cstring>
#include <iostream>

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

QJsonObject rect(const QRect& r) {
    return {{"x", r.x()}, {"y", r.y()}, {"width", r.width()}, {"height", r.height()}};
}

QRect rect(const QJsonValue& v) {
    const QJsonObject o = v.toObject();
    return {o["x"].toInt(), o["y"].toInt(), o["width"].toInt(), o["height"].toInt()};
}

// The child: opens the window as the program does and reports its geometry on standard output.
int measure(int argc, char** argv) {
    QApplication app(argc, argv);
    TestWindow window;
    window.root->layout()->activate();
    brindle::place_on_screen(*window.root);
    if (!window.show()) {
        return 1;
    }
    QJsonObject report;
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
            unreachable.append(QString("%1 at %2,%3 %4x%5")
                                   .arg(name)
                                   .arg(where.x())
                                   .arg(where.y())
                                   .arg(where.width())
                                   .arg(where.height()));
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
        for (const QSize screen : {QSize(1280, 1024), QSize(1366, 768)}) {
            for (const char* scale : {"1", "1.5", "2"}) {
                QTest::addRow("%dx%d at %s", screen.width(), screen.height(), scale)
                    << screen << QString(scale);
            }
        }
    }

    void fits() {
        QFETCH(QSize, screen);
        QFETCH(QString, scale);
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
