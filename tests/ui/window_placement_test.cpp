// The window opens centred in a screen's available area and no larger than it, on any screen.
#include <QGuiApplication>
#include <QLayout>
#include <QScreen>
#include <QTest>

#include "ui/window_placement.h"
#include "window_fixture.h"

namespace {

// The window's own wishes: 850 x 750, at least what its layout needs.
const QSize kWanted(850, 750);
const QSize kMinimum(560, 520);
const QMargins kFrame(4, 30, 4, 4);

}  // namespace

class WindowPlacementTest : public QObject {
    Q_OBJECT
  private slots:
    void placement_data() {
        QTest::addColumn<QRect>("available");
        QTest::addColumn<QSize>("size");  // the window's size without its frame
        // Full HD with a 32-pixel panel at the top: room for the whole window.
        QTest::addRow("1920x1080, panel at the top") << QRect(0, 32, 1920, 1048) << QSize(850, 750);
        // 2560x1440 at scale 2 is 1280x720 to the window; 690 of it high without the panel.
        QTest::addRow("2560x1440 at scale 2") << QRect(0, 0, 1280, 690) << QSize(850, 656);
        QTest::addRow("1280x1024, panel at the bottom")
            << QRect(0, 0, 1280, 984) << QSize(850, 750);
        QTest::addRow("1366x768 laptop, dock at the left")
            << QRect(64, 0, 1302, 768) << QSize(850, 734);
        // A second screen right of a 1920-wide one, and one left of and above the primary.
        QTest::addRow("second screen to the right") << QRect(1920, 0, 1280, 720) << QSize(850, 686);
        QTest::addRow("screen at negative coordinates")
            << QRect(-1280, -200, 1280, 1024) << QSize(850, 750);
        QTest::addRow("narrower than wanted") << QRect(0, 0, 800, 600) << QSize(792, 566);
    }

    void placement() {
        QFETCH(QRect, available);
        QFETCH(QSize, size);
        const QRect placed = brindle::window_placement(available, kWanted, kMinimum, kFrame);
        QCOMPARE(placed.size(), size.grownBy(kFrame));
        QVERIFY2(available.contains(placed), qPrintable(QString("%1,%2 %3x%4")
                                                            .arg(placed.x())
                                                            .arg(placed.y())
                                                            .arg(placed.width())
                                                            .arg(placed.height())));
        // Centred: the space left and right, and above and below, differ by a pixel at most.
        QVERIFY(std::abs((placed.left() - available.left()) -
                         (available.right() - placed.right())) <= 1);
        QVERIFY(std::abs((placed.top() - available.top()) -
                         (available.bottom() - placed.bottom())) <= 1);
    }

    // A screen smaller than the window's minimum: the window keeps its minimum and starts at the
    // area's top left, where its title bar can be reached.
    void screen_smaller_than_the_minimum() {
        const QRect available(100, 50, 500, 400);
        const QRect placed = brindle::window_placement(available, kWanted, kMinimum, kFrame);
        QCOMPARE(placed.topLeft(), available.topLeft());
        QCOMPARE(placed.size(), kMinimum.grownBy(kFrame));
    }

    // The real window on the offscreen platform's screen (800 x 600, smaller than the window
    // wants): it is shown inside the screen's available area.
    void the_window_opens_inside_the_screen() {
        TestWindow window;
        window.root->layout()->activate();
        brindle::place_on_screen(*window.root);
        QVERIFY(window.show());
        const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
        QVERIFY(available.width() < 850 || available.height() < 750);
        QVERIFY(available.contains(window.root->frameGeometry()));
        QVERIFY(window.root->width() <= 850 && window.root->height() <= 750);
        QVERIFY(window.root->width() >= window.root->minimumSizeHint().width());
    }
};

QTEST_MAIN(WindowPlacementTest)
#include "window_placement_test.moc"
