// Every part offers and accepts the same line rates: the window's choices, the command line's help
// and options, the port layer that sets the rate on a real pseudo-terminal and the simulated device
// that reads it back.
#include <termios.h>

#include <QComboBox>
#include <QTest>
#include <regex>
#include <string>
#include <vector>

#include "cli/options/options.h"
#include "devsim/pty_pair.h"
#include "devsim/simulated_device.h"
#include "port/port_choice.h"
#include "port/port_factory.h"
#include "window_fixture.h"

namespace {

struct Rate {
    int rate;
    speed_t code;
};

// Written out here, apart from the code's own list, so that a rate lost, added or mistyped in any
// part shows.
const std::vector<Rate> kRates = {{9600, B9600},     {19200, B19200},   {38400, B38400},
                                  {57600, B57600},   {115200, B115200}, {230400, B230400},
                                  {460800, B460800}, {921600, B921600}};

QStringList rate_texts() {
    QStringList texts;
    for (const Rate& rate : kRates) {
        texts << QString::number(rate.rate);
    }
    return texts;
}

QStringList offered_by(QComboBox* combo) {
    QStringList texts;
    for (int i = 0; i < combo->count(); ++i) {
        texts << combo->itemText(i);
    }
    return texts;
}

// The numbers of the help's paragraph on -b, up to its default.
QStringList listed_in_help() {
    const std::string help = brindle::cli::help_text();
    const auto start = help.find("  -b, --baud RATE");
    const auto end = help.find("(default", start);
    if (start == std::string::npos || end == std::string::npos) {
        return {};
    }
    const std::string paragraph = help.substr(start, end - start);
    QStringList numbers;
    const std::regex number(R"(\d+)");
    for (auto it = std::sregex_iterator(paragraph.begin(), paragraph.end(), number);
         it != std::sregex_iterator(); ++it) {
        numbers << QString::fromStdString(it->str());
    }
    return numbers;
}

std::string option_error(const std::string& rate) {
    return brindle::cli::parse_options({"-p", "/dev/ttyUSB0", "-b", rate, "app.bin"}).error;
}

}  // namespace

class LineRatesTest : public QObject {
    Q_OBJECT

  private slots:
    void every_list_of_rates_is_the_same() {
        TestWindow window;
        auto* combo = window.child<QComboBox>("baud_combo");
        QCOMPARE(offered_by(combo), rate_texts());
        QCOMPARE(listed_in_help(), rate_texts());
        QCOMPARE(combo->currentText(), QString("115200"));
        QVERIFY(brindle::cli::help_text().find("921600 (default 115200)") != std::string::npos);
        QCOMPARE(brindle::cli::parse_options({"-p", "/dev/ttyUSB0", "app.bin"}).options.rate.baud(),
                 115200);
    }

    void each_rate_chosen_reaches_the_line_data() {
        QTest::addColumn<int>("rate");
        QTest::addColumn<speed_t>("code");
        for (const Rate& rate : kRates) {
            QTest::addRow("%d", rate.rate) << rate.rate << rate.code;
        }
    }

    // As in a run: the window's choice read as the engine reads it, the port opened at that rate.
    void each_rate_chosen_reaches_the_line() {
        QFETCH(int, rate);
        QFETCH(speed_t, code);
        const std::string text = std::to_string(rate);

        TestWindow window;
        auto* combo = window.child<QComboBox>("baud_combo");
        combo->setCurrentIndex(combo->findText(QString::fromStdString(text)));
        const std::optional<brindle::LineRate> chosen = window.gui->selection().choices().rate;
        QVERIFY(chosen && chosen->baud() == rate);
        QCOMPARE(option_error(text), std::string());

        brindle::PtyPair pty;
        const auto port = brindle::open_port(pty.slave_path(), brindle::PortSettings{*chosen});
        termios tio{};
        QCOMPARE(::tcgetattr(pty.master_fd(), &tio), 0);
        QCOMPARE(::cfgetospeed(&tio), code);
        port->close();

        brindle::devsim::SimulatedDevice device;
        const auto device_port =
            brindle::open_port(device.port_path(), brindle::PortSettings{*chosen});
        QCOMPARE(device.line_settings().baud, rate);
    }

    void a_rate_not_offered_is_refused_everywhere_data() {
        QTest::addColumn<int>("rate");
        QTest::addRow("below the lowest") << 4800;
        QTest::addRow("between two") << 100000;
        QTest::addRow("above the highest") << 1843200;
        QTest::addRow("odd") << 12345;
    }

    void a_rate_not_offered_is_refused_everywhere() {
        QFETCH(int, rate);
        const std::string text = std::to_string(rate);

        TestWindow window;
        QCOMPARE(window.child<QComboBox>("baud_combo")->findText(QString::fromStdString(text)), -1);
        QVERIFY(option_error(text).find("unsupported rate '" + text + "'") != std::string::npos);

        // Nor can the engine carry it to a port: the port takes its rate as a LineRate only.
        QVERIFY(!brindle::LineRate::of(rate));
    }
};

QTEST_MAIN(LineRatesTest)
#include "line_rates_test.moc"
