// The port choice follows the ports the system lists: a port plugged in or pulled out is seen
// without Refresh Ports, and the chosen port stays chosen, or shows as not connected.
#include <QSignalSpy>
#include <QTest>
#include <atomic>
#include <memory>
#include <mutex>
#include <stdexcept>

#include "ui/port_watcher.h"
#include "window_fixture.h"

using brindle::PortEntries;
using brindle::PortRecord;
using brindle::PortWatcher;

namespace {

// Checks the following of ports in two layers: follow_ports as a plain function from a listing and
// a chosen name to the entries to show, and PortWatcher as the object that lists again and again.
// The watcher gets its listings from a Bench, which the test changes while the watcher runs. Its
// changed signal carries the texts of the ports that came and of those that went, and failed
// carries the reason. Signals are counted by spies, and listings by the Bench, so most waits are
// for a number of events and not for a length of time.
std::vector<PortRecord> ports_of(const QStringList& rows) {
    std::vector<PortRecord> ports;
    for (const QString& row : rows) {
        ports.push_back(port_from(row));
    }
    return ports;
}

// What the system lists, changed by the test as an operator plugs adapters in.
struct Bench {
    // Guards ports and failure, which the test may change while a listing reads them. The counter
    // is atomic and needs no lock.
    std::mutex mutex;
    std::vector<PortRecord> ports;
    std::string failure;  // the lister throws this when set
    std::atomic<int> listings{0};

    // The returned function holds a bare pointer to this Bench, so the Bench must outlive the
    // watcher. The tests declare it first for that reason.
    PortWatcher::Lister lister() {
        return [this] {
            // Counted on entry, before the throw, so failing listings count too; a raised count
            // does not yet mean that the listing is over.
            ++listings;
            std::lock_guard lock(mutex);
            if (!failure.empty()) {
                throw std::runtime_error(failure);
            }
            // The copy is made before the lock is released, so the caller never reads a list that
            // set() is changing.
            return ports;
        };
    }
    void set(const QStringList& rows) {
        std::lock_guard lock(mutex);
        ports = ports_of(rows);
    }
    // An empty reason makes the listings work again.
    void fail(const std::string& reason) {
        std::lock_guard lock(mutex);
        failure = reason;
    }
};

constexpr int kDeadlineMs = 20000;
// For the tests that need many listings: five of them take about a tenth of a second.
constexpr std::chrono::milliseconds kQuick{20};

// Checked when compiling, since the tests that pass kQuick would not notice a slower default.
static_assert(PortWatcher::kInterval <= std::chrono::seconds(2),
              "a plug or unplug must show within two seconds");

}  // namespace

class PortWatcherTest : public QObject {
    Q_OBJECT
  private slots:
    // An index of -1 means that no entry is chosen; gone is then not looked at. In the last row a
    // description of "n/a" counts as none, so that port shows by its name alone.
    void follow_data() {
        QTest::addColumn<QStringList>("listed");
        QTest::addColumn<QString>("chosen");
        QTest::addColumn<QStringList>("texts");
        QTest::addColumn<int>("index");
        QTest::addColumn<bool>("gone");
        const QString usb0 = "/dev/ttyUSB0|FT232R USB UART|FTDI|USB VID:PID=0403:6001";
        const QString usb1 = "/dev/ttyUSB1|CP2102|Silicon Labs|USB VID:PID=10c4:ea60";
        QTest::addRow("nothing chosen: the first port")
            << QStringList{usb0, usb1} << ""
            << QStringList{"/dev/ttyUSB0 - FT232R USB UART (FTDI) [USB]",
                           "/dev/ttyUSB1 - CP2102 (Silicon Labs) [USB]"}
            << 0 << false;
        QTest::addRow("second adapter chosen, a port added before it")
            << QStringList{"/dev/ttyACM0|Pico||", usb0, usb1} << "/dev/ttyUSB1"
            << QStringList{"/dev/ttyACM0 - Pico", "/dev/ttyUSB0 - FT232R USB UART (FTDI) [USB]",
                           "/dev/ttyUSB1 - CP2102 (Silicon Labs) [USB]"}
            << 2 << false;
        // The missing port is put after the listed ones, so with one port listed it stands at
        // index 1.
        QTest::addRow("chosen adapter pulled out")
            << QStringList{usb0} << "/dev/ttyUSB1"
            << QStringList{"/dev/ttyUSB0 - FT232R USB UART (FTDI) [USB]",
                           "/dev/ttyUSB1 (not connected)"}
            << 1 << true;
        // An empty listing still leaves one entry while a port is chosen, so the choice is not
        // lost.
        QTest::addRow("every port gone")
            << QStringList{} << "/dev/ttyUSB0" << QStringList{"/dev/ttyUSB0 (not connected)"} << 0
            << true;
        QTest::addRow("nothing listed, nothing chosen")
            << QStringList{} << "" << QStringList{} << -1 << false;
        // A port is kept by its name: a description can differ between listings.
        QTest::addRow("chosen port lists a new description")
            << QStringList{"/dev/ttyS0|n/a||", "/dev/ttyUSB0|Other name||"} << "/dev/ttyUSB0"
            << QStringList{"/dev/ttyS0", "/dev/ttyUSB0 - Other name"} << 1 << false;
    }

    // Compares the texts first, then the index, then the chosen entry itself; a failed QCOMPARE
    // leaves the function at once.
    void follow() {
        QFETCH(QStringList, listed);
        QFETCH(QString, chosen);
        QFETCH(QStringList, texts);
        QFETCH(int, index);
        QFETCH(bool, gone);
        const PortEntries result = brindle::follow_ports(ports_of(listed), chosen);
        QStringList shown;
        for (const brindle::PortEntry& entry : result.entries) {
            shown << entry.text;
        }
        QCOMPARE(shown, texts);
        QCOMPARE(result.chosen, index);
        // The two checks above have passed, so the index is within the entries here.
        if (index >= 0) {
            const brindle::PortEntry& entry = result.entries[static_cast<std::size_t>(index)];
            QCOMPARE(entry.gone, gone);
            // With nothing chosen beforehand there is no name to hold the entry to.
            if (!chosen.isEmpty()) {
                QCOMPARE(entry.name, chosen);
            }
        }
    }

    // At its own pace, as the window runs it: plugging in and pulling out are both reported.
    void plug_and_unplug_are_reported() {
        Bench bench;
        bench.set({"/dev/ttyS0|||"});
        PortWatcher watcher(bench.lister());
        // Gives the watcher /dev/ttyS0 as its starting point. The spy comes after it, so nothing
        // this first listing may signal is counted.
        watcher.list_now();
        QSignalSpy changes(&watcher, &PortWatcher::changed);
        watcher.start();

        bench.set({"/dev/ttyS0|||", "/dev/ttyUSB0|FT232R USB UART|FTDI|"});
        // The signal count adds up over the test: one for the plug here, two after the unplug
        // below.
        QTRY_COMPARE_WITH_TIMEOUT(changes.size(), 1, kDeadlineMs);
        QCOMPARE(changes[0][0].toStringList(),
                 QStringList{"/dev/ttyUSB0 - FT232R USB UART (FTDI)"});
        QCOMPARE(changes[0][1].toStringList(), QStringList{});
        QCOMPARE(watcher.listed().size(), std::size_t{2});

        bench.set({"/dev/ttyUSB0|FT232R USB UART|FTDI|"});
        QTRY_COMPARE_WITH_TIMEOUT(changes.size(), 2, kDeadlineMs);
        QCOMPARE(changes[1][0].toStringList(), QStringList{});
        QCOMPARE(changes[1][1].toStringList(), QStringList{"/dev/ttyS0"});
    }

    // The same listing again is no change, and a changed description is one without a port
    // coming or going.
    void only_a_different_listing_is_a_change() {
        Bench bench;
        bench.set({"/dev/ttyUSB0|||"});
        PortWatcher watcher(bench.lister(), nullptr, kQuick);
        watcher.list_now();
        QSignalSpy changes(&watcher, &PortWatcher::changed);
        watcher.start();
        const int before = bench.listings;
        // Waits for five more listings, not for a time, so a slow machine cannot pass this with no
        // listing made.
        QTRY_VERIFY_WITH_TIMEOUT(bench.listings >= before + 5, kDeadlineMs);
        QCOMPARE(changes.size(), 0);

        bench.set({"/dev/ttyUSB0|Now described||"});
        // The signal comes with both lists empty: the port is the same by name, but its text has
        // to be shown anew.
        QTRY_COMPARE_WITH_TIMEOUT(changes.size(), 1, kDeadlineMs);
        QCOMPARE(changes[0][0].toStringList(), QStringList{});
        QCOMPARE(changes[0][1].toStringList(), QStringList{});
    }

    // While an operation runs the system is not asked at all.
    void stopped_it_does_not_list() {
        Bench bench;
        PortWatcher watcher(bench.lister(), nullptr, kQuick);
        watcher.start();
        QTRY_VERIFY_WITH_TIMEOUT(bench.listings >= 2, kDeadlineMs);
        watcher.stop();
        QVERIFY(!watcher.watching());
        const int stopped_at = bench.listings;
        // Fifteen intervals of 20 ms, enough for a watcher still running to give itself away.
        QTest::qWait(300);
        QCOMPARE(bench.listings.load(), stopped_at);
    }

    // A failing listing is said once, not at every tick, and again after a listing that worked.
    void a_failure_is_reported_once() {
        Bench bench;
        bench.fail("Permission denied");
        PortWatcher watcher(bench.lister(), nullptr, kQuick);
        // Attached before start, so the failure of the very first listing is caught.
        QSignalSpy failures(&watcher, &PortWatcher::failed);
        watcher.start();
        QTRY_VERIFY_WITH_TIMEOUT(bench.listings >= 5, kDeadlineMs);
        QCOMPARE(failures.size(), 1);
        QCOMPARE(failures[0][0].toString(), QString("Permission denied"));

        bench.fail("");
        const int recovered_at = bench.listings;
        // Since a listing is counted on entry, one more count would not show that a good one had
        // finished; hence two.
        QTRY_VERIFY_WITH_TIMEOUT(bench.listings >= recovered_at + 2, kDeadlineMs);
        bench.fail("Permission denied");
        // The same reason is reported again because listings that worked lie in between.
        QTRY_COMPARE_WITH_TIMEOUT(failures.size(), 2, kDeadlineMs);
    }
};

QTEST_MAIN(PortWatcherTest)
#include "port_watcher_test.moc"
