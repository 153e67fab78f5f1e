// Listing the serial ports and choosing the firmware file.
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include "window_fixture.h"

namespace {

// Returns the entries in list order, without whatever is being typed in the edit field; an empty
// combo gives an empty list.
QStringList offered(QComboBox* combo) {
    QStringList texts;
    for (int i = 0; i < combo->count(); ++i) {
        texts << combo->itemText(i);
    }
    return texts;
}

// Writes a file of that many bytes; its path.
QString file_of(const QTemporaryDir& dir, const QString& name, qint64 size) {
    // A size of 0 works too: writing no bytes returns 0, which equals the size, and leaves an
    // empty file. The QFile is closed when the function returns, so the bytes are on disk before a
    // caller has the size examined.
    const QString path = dir.filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(QByteArray(size, '\x5a')) != size) {
        throw std::runtime_error("cannot write " + path.toStdString());
    }
    return path;
}

}  // namespace

// The tests drive the window either by clicks and keys or by calling its selection() directly, and
// a FakeSystem stands in for the machine: it supplies the ports, a scan error and the file
// dialog's answer, and records the dialogs opened. A test that needs ports at start fills a fake
// and passes it to TestWindow; the others change window.system afterwards.
class PortFileSelectionTest : public QObject {
    Q_OBJECT
  private slots:
    // A port is written as name|description|manufacturer|hardware id. An empty part or "n/a"
    // counts as missing and is left out of the texts, so "/dev/ttyS0|n/a|n/a|" is offered as plain
    // "/dev/ttyS0".
    void refresh_ports_data() {
        QTest::addColumn<QStringList>("ports");
        QTest::addColumn<QString>("scan_error");
        QTest::addColumn<QStringList>("texts");
        QTest::addColumn<QString>("info_line");
        QTest::addColumn<QString>("message");
        QTest::addColumn<brindle::Tone>("colour");
        QTest::addRow("USB adapter first")
            << QStringList{"/dev/ttyUSB0|FT232R USB UART|FTDI|USB VID:PID=0403:6001 SER=A50285BI",
                           "/dev/ttyS0|n/a|n/a|"}
            << "" << QStringList{"/dev/ttyUSB0 - FT232R USB UART (FTDI) [USB]", "/dev/ttyS0"}
            << "FT232R USB UART | Manufacturer: FTDI | HWID: USB VID:PID=0403:6001 SER=A50285BI"
            << "Found 2 serial port(s)" << brindle::Tone::info;
        QTest::addRow("basic port first")
            << QStringList{"COM1|||", "COM3|USB Serial Port (COM3)|Acme|USB VID:PID=0403:6001"}
            << "" << QStringList{"COM1", "COM3 - USB Serial Port (COM3) (Acme) [USB]"}
            << "Basic serial port"
            << "Found 2 serial port(s)" << brindle::Tone::info;
        // The [USB] mark is absent here although the name is that of a USB device: in the rows it
        // goes with a hardware id that starts with USB, and this port has none.
        QTest::addRow("one port") << QStringList{"/dev/ttyACM0|Pico||"} << ""
                                  << QStringList{"/dev/ttyACM0 - Pico"} << "Pico"
                                  << "Found 1 serial port(s)" << brindle::Tone::info;
        QTest::addRow("no ports") << QStringList() << "" << QStringList() << "No serial ports found"
                                  << "No serial ports detected" << brindle::Tone::error;
        // A failed scan and an empty one both leave the list empty, but they must differ in the
        // info line and in the message, which passes on the system's reason.
        QTest::addRow("scan fails")
            << QStringList() << "Permission denied" << QStringList() << "Error scanning ports"
            << "Error scanning serial ports: Permission denied" << brindle::Tone::error;
    }

    void refresh_ports() {
        QFETCH(QStringList, ports);
        QFETCH(QString, scan_error);
        QFETCH(QStringList, texts);
        QFETCH(QString, info_line);
        QFETCH(QString, message);
        QFETCH(brindle::Tone, colour);
        TestWindow window;
        QVERIFY(window.show());
        for (const QString& port : ports) {
            // The ports are added after the window was built, so its list does not hold them yet
            // and only the click on Refresh can bring them in.
            window.system->ports.push_back(port_from(port));
        }
        window.system->scan_error = scan_error.toStdString();
        QTest::mouseClick(window.child<QPushButton>("refresh_btn"), Qt::LeftButton);

        auto* combo = window.child<QComboBox>("port_combo");
        QCOMPARE(offered(combo), texts);
        // The first port becomes the chosen one. With no ports value(0) returns an empty string,
        // where first() would fail on the empty list, so the same comparison also checks that
        // nothing is chosen.
        QCOMPARE(combo->currentText(), texts.value(0));
        QCOMPARE(window.gui->selection().choices().port_choice, texts.value(0).toStdString());
        QCOMPARE(window.child<QLabel>("port_info_label")->text(), info_line);
        // Skips the one line the window logs when it starts; the refresh must add exactly one
        // more.
        QCOMPARE(window.log_messages().mid(1), QStringList{message});
        QCOMPARE(window.last_line_colour(), colour_name(colour));
    }

    // The chosen port pulled out with nothing left to list: it stays chosen, shown as not
    // connected, rather than leaving an empty choice that Start would send nowhere.
    void refresh_with_no_ports_keeps_the_chosen_port_as_not_connected() {
        // The fake is filled before the window exists, so the window starts with this port listed
        // and chosen. The test keeps its own pointer in order to unplug the port later.
        auto fake = std::make_shared<FakeSystem>();
        fake->ports = {port_from("/dev/ttyUSB0|FT232R USB UART|FTDI|")};
        TestWindow window(fake);
        QCOMPARE(window.gui->selection().choices().port_choice,
                 std::string("/dev/ttyUSB0 - FT232R USB UART (FTDI)"));
        fake->ports.clear();
        window.gui->selection().refresh_ports();
        // The one entry left is the port that has gone, not a leftover of the old list: its
        // description is replaced by "(not connected)".
        QCOMPARE(window.child<QComboBox>("port_combo")->count(), 1);
        QCOMPARE(window.gui->selection().choices().port_choice,
                 std::string("/dev/ttyUSB0 (not connected)"));
        // The note belongs to the displayed text only; port() must still return the bare name,
        // which is what can be opened once the adapter is back.
        QCOMPARE(window.gui->selection().choices().port(), std::string("/dev/ttyUSB0"));
        QCOMPARE(window.child<QLabel>("port_info_label")->text(),
                 QString("/dev/ttyUSB0 is not connected: plug its adapter in again or choose "
                         "another port"));
        QCOMPARE(window.log_messages().last(), QString("No serial ports detected"));
    }

    // The info line once kept the first port's description whatever was chosen.
    void choosing_another_port_describes_it() {
        auto fake = std::make_shared<FakeSystem>();
        fake->ports = {port_from("/dev/ttyUSB0|FT232R USB UART|FTDI|"),
                       port_from("/dev/ttyACM0|Pico|Raspberry Pi|")};
        TestWindow window(fake);
        // The first port was chosen at start, so index 1 is a real change. Setting it from code
        // emits the same currentIndexChanged signal as a user's choice, so the window need not be
        // shown.
        window.child<QComboBox>("port_combo")->setCurrentIndex(1);
        QCOMPARE(window.gui->selection().choices().port_choice,
                 std::string("/dev/ttyACM0 - Pico (Raspberry Pi)"));
        QCOMPARE(window.child<QLabel>("port_info_label")->text(),
                 QString("Pico | Manufacturer: Raspberry Pi"));
    }

    // The parts that are present are joined by " | " in a fixed order, and the manufacturer and
    // hardware id get a label in front. "COM2|n/a||..." has only the id left and so starts with
    // "HWID: " without a separator; with nothing left, the line says "Basic serial port".
    void update_port_info_data() {
        QTest::addColumn<QString>("port");
        QTest::addColumn<QString>("info_line");
        QTest::addRow("everything") << "COM3|USB Serial Port (COM3)|Acme|USB VID:PID=0403:6001"
                                    << "USB Serial Port (COM3) | Manufacturer: Acme | HWID: USB "
                                       "VID:PID=0403:6001";
        QTest::addRow("nothing") << "COM1|||"
                                 << "Basic serial port";
        QTest::addRow("hardware id only") << "COM2|n/a||ACPI\\PNP0501"
                                          << "HWID: ACPI\\PNP0501";
    }

    void update_port_info() {
        QFETCH(QString, port);
        QFETCH(QString, info_line);
        TestWindow window;
        // The port is passed in directly and is not in the combo, so this checks the wording
        // alone, apart from scanning and choosing.
        window.gui->selection().update_port_info(port_from(port));
        QCOMPARE(window.child<QLabel>("port_info_label")->text(), info_line);
    }

    // Two outcomes are covered. A text that matches no listed port becomes a new first entry; one
    // that matches a port, by its name or by its whole text, chooses that entry where it stands
    // and adds no duplicate. The "port" column is the name expected after this matching, so
    // "/dev/ttyACM0 - Pico" comes out as "/dev/ttyACM0".
    void a_typed_port_is_offered_first_and_chosen_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("port");
        QTest::addColumn<QStringList>("texts");
        QTest::addColumn<QString>("info_line");
        QTest::addRow("an RFC 2217 server")
            << "rfc2217://127.0.0.1:4001"
            << "rfc2217://127.0.0.1:4001"
            << QStringList{"rfc2217://127.0.0.1:4001", "/dev/ttyUSB0 - FT232R USB UART (FTDI)",
                           "/dev/ttyACM0 - Pico"}
            << "Serial server 127.0.0.1:4001, RFC 2217: the tool sets the line rate";
        // The blanks are removed from the entry as well as from the port. The brackets of the IPv6
        // address stay, since they separate it from the port number.
        QTest::addRow("a raw server, blanks around it")
            << "  socket://[::1]:4002 "
            << "socket://[::1]:4002"
            << QStringList{"socket://[::1]:4002", "/dev/ttyUSB0 - FT232R USB UART (FTDI)",
                           "/dev/ttyACM0 - Pico"}
            << "Serial server [::1]:4002, raw TCP: the server sets the line rate";
        // An unusable address is neither dropped nor replaced by a listed port: it stays chosen,
        // and the info line says what is missing.
        QTest::addRow("an address that is none, kept to say why")
            << "rfc2217://lab-server"
            << "rfc2217://lab-server"
            << QStringList{"rfc2217://lab-server", "/dev/ttyUSB0 - FT232R USB UART (FTDI)",
                           "/dev/ttyACM0 - Pico"}
            << "cannot open rfc2217://lab-server: no port number: write rfc2217://HOST:PORT";
        QTest::addRow("a listed port by its name")
            << "/dev/ttyACM0"
            << "/dev/ttyACM0"
            << QStringList{"/dev/ttyUSB0 - FT232R USB UART (FTDI)", "/dev/ttyACM0 - Pico"}
            << "Pico";
        QTest::addRow("a listed port by its text")
            << "/dev/ttyACM0 - Pico"
            << "/dev/ttyACM0"
            << QStringList{"/dev/ttyUSB0 - FT232R USB UART (FTDI)", "/dev/ttyACM0 - Pico"}
            << "Pico";
    }

    void a_typed_port_is_offered_first_and_chosen() {
        QFETCH(QString, typed);
        QFETCH(QString, port);
        QFETCH(QStringList, texts);
        QFETCH(QString, info_line);
        auto fake = std::make_shared<FakeSystem>();
        fake->ports = {port_from("/dev/ttyUSB0|FT232R USB UART|FTDI|"),
                       port_from("/dev/ttyACM0|Pico||")};
        TestWindow window(fake);
        QVERIFY(window.show());
        auto* combo = window.child<QComboBox>("port_combo");
        QVERIFY(combo->isEditable());
        combo->setFocus();
        // The field already shows the first port. Selecting its text makes the keys replace it;
        // otherwise they would be added to it.
        combo->lineEdit()->selectAll();
        QTest::keyClicks(combo->lineEdit(), typed);
        // Return ends the entry, and the checks below depend on it: only then are the list, the
        // chosen port and the info line compared.
        QTest::keyClick(combo->lineEdit(), Qt::Key_Return);

        QCOMPARE(offered(combo), texts);
        // Each entry carries the port's name as its data, apart from the text shown: "/dev/ttyACM0
        // - Pico" has the data "/dev/ttyACM0".
        QCOMPARE(combo->currentData().toString(), port);
        QCOMPARE(window.gui->selection().choices().port(), port.toStdString());
        QCOMPARE(window.child<QLabel>("port_info_label")->text(), info_line);
        // The system's ports changing around it leave the typed port chosen and first.
        fake->ports.push_back(port_from("/dev/ttyUSB1|FT232R USB UART|FTDI|"));
        window.gui->selection().refresh_ports();
        QCOMPARE(combo->currentData().toString(), port);
        QCOMPARE(window.gui->selection().choices().port(), port.toStdString());
        // For a typed address this is the address itself. In the two rows that choose a listed
        // port it is the /dev/ttyUSB0 entry, which shows that choosing the second port does not
        // move it to the front.
        QCOMPARE(combo->itemText(0), texts.first());
    }

    void browse_chooses_a_file() {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        TestWindow window;
        QVERIFY(window.show());
        // The fake dialog answers with this path, so it has to be set before the click.
        window.system->file_to_choose = file_of(dir, "app.bin", 123456);
        QTest::mouseClick(window.child<QPushButton>("browse_btn"), Qt::LeftButton);

        QCOMPARE(window.system->file_dialogs.size(), std::size_t{1});
        QCOMPARE(window.system->file_dialogs[0].title, QString("Select Firmware File"));
        QCOMPARE(window.system->file_dialogs[0].text,
                 QString("Binary files (*.bin);;All files (*);;Intel HEX and S-record files (*.hex "
                         "*.ihex *.ihx *.srec *.s19 *.s28 *.s37 *.mot)"));
        // The choice must arrive in three places: the entry field, the stored choices that are
        // used later, and the info line with the size, grouped by thousands.
        QCOMPARE(window.child<QLineEdit>("file_entry")->text(), window.system->file_to_choose);
        QCOMPARE(window.gui->selection().choices().firmware_path,
                 window.system->file_to_choose.toStdString());
        QCOMPARE(window.child<QLabel>("file_info_label")->text(),
                 QString("app.bin (123,456 bytes)"));
    }

    // The dialog shows a file when one pattern of the chosen filter matches its name, as the
    // file dialogs of Linux and macOS match them: "*.*" there hides a name without a dot.
    void file_filters_show_the_files_they_name_data() {
        QTest::addColumn<QString>("filter");
        QTest::addColumn<QString>("file");
        QTest::addColumn<bool>("shown");
        QTest::addRow("all files: a name without a dot") << "All files"
                                                         << "firmware" << true;
        QTest::addRow("all files: .bin") << "All files"
                                         << "app.bin" << true;
        QTest::addRow("all files: two dots") << "All files"
                                             << "app.v2.hex" << true;
        QTest::addRow("binary files: .bin") << "Binary files"
                                            << "app.bin" << true;
        QTest::addRow("binary files: .hex") << "Binary files"
                                            << "app.hex" << false;
        QTest::addRow("binary files: no dot") << "Binary files"
                                              << "firmware" << false;
        // One name for each pattern of the filter; a pattern added there needs its name here.
        const char* const records[] = {"app.hex", "app.ihex", "app.ihx", "app.srec",
                                       "app.s19", "app.s28",  "app.s37", "app.mot"};
        for (const char* name : records) {
            QTest::addRow("records: %s", name) << "Intel HEX and S-record files" << name << true;
        }
        QTest::addRow("records: .bin") << "Intel HEX and S-record files"
                                       << "app.bin" << false;
        // The patterns name whole extensions: *.s19 is there, but nothing matches a bare .s1.
        QTest::addRow("records: .s1") << "Intel HEX and S-record files"
                                      << "app.s1" << false;
    }

    void file_filters_show_the_files_they_name() {
        QFETCH(QString, filter);
        QFETCH(QString, file);
        QFETCH(bool, shown);
        TestWindow window;
        window.gui->selection().browse_file();
        QCOMPARE(window.system->file_dialogs.size(), std::size_t{1});
        // Splits one filter into its label and its patterns: "Binary files (*.bin)" gives "Binary
        // files" and "*.bin". Being static, it is compiled once for all rows.
        static const QRegularExpression entry(R"(^(.*) \((.*)\)$)");
        QStringList patterns;
        for (const QString& text : window.system->file_dialogs[0].text.split(";;")) {
            const QRegularExpressionMatch match = entry.match(text);
            QVERIFY2(match.hasMatch(), qPrintable(text));
            if (match.captured(1) == filter) {
                patterns = match.captured(2).split(' ');
            }
        }
        // Needed because QDir::match() with no patterns returns false: if a filter were renamed,
        // the rows that expect a file to be hidden would pass without testing anything.
        QVERIFY2(!patterns.isEmpty(), qPrintable(filter));
        QCOMPARE(QDir::match(patterns, file), shown);
    }

    void browse_cancelled_changes_nothing() {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        TestWindow window;
        // A file is chosen first, so that the cancelled dialog has something it could wrongly
        // clear. Its 512 bytes are enough to avoid the warning about small files.
        const QString earlier = file_of(dir, "old.bin", 512);
        window.system->file_to_choose = earlier;
        window.gui->selection().browse_file();
        const QStringList lines = window.log_lines();

        // An empty answer is what a file dialog returns when it is cancelled.
        window.system->file_to_choose.clear();
        window.gui->selection().browse_file();
        // Shows that the second dialog did open; without this the unchanged window below could
        // simply mean that nothing was asked.
        QCOMPARE(window.system->file_dialogs.size(), std::size_t{2});
        QCOMPARE(window.child<QLineEdit>("file_entry")->text(), earlier);
        QCOMPARE(window.child<QLabel>("file_info_label")->text(), QString("old.bin (512 bytes)"));
        QCOMPARE(window.log_lines(), lines);
    }

    // The sizes sit on the limits: 0 gives the warning for an empty file and no second one, 1 to
    // 255 the warning for a small file, and 256 none. The sizes are written as qint64{...} because
    // Qt Test requires the type of a value to match its column exactly; a plain int would stop the
    // test.
    void update_file_info_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<qint64>("size");
        QTest::addColumn<QString>("info_line");
        QTest::addColumn<QStringList>("warnings");
        QTest::addRow("empty") << "blank.bin" << qint64{0} << "blank.bin (0 bytes)"
                               << QStringList{"Warning: Selected file is empty"};
        QTest::addRow("one byte") << "one.bin" << qint64{1} << "one.bin (1 bytes)"
                                  << QStringList{"Warning: File seems very small for firmware"};
        QTest::addRow("255 bytes") << "tiny.bin" << qint64{255} << "tiny.bin (255 bytes)"
                                   << QStringList{"Warning: File seems very small for firmware"};
        QTest::addRow("256 bytes")
            << "one package.bin" << qint64{256} << "one package.bin (256 bytes)" << QStringList();
        QTest::addRow("123,456 bytes")
            << "app.bin" << qint64{123456} << "app.bin (123,456 bytes)" << QStringList();
        QTest::addRow("no extension")
            << "firmware" << qint64{1000} << "firmware (1,000 bytes)" << QStringList();
    }

    void update_file_info() {
        QFETCH(QString, name);
        QFETCH(qint64, size);
        QFETCH(QString, info_line);
        QFETCH(QStringList, warnings);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        TestWindow window;
        // The count is taken before the call and used below to cut off the earlier lines, so only
        // what update_file_info() logs is compared.
        const int lines_before = window.log_lines().size();
        window.gui->selection().update_file_info(file_of(dir, name, size));
        QCOMPARE(window.child<QLabel>("file_info_label")->text(), info_line);
        QCOMPARE(window.log_messages().mid(lines_before), warnings);
        // Without a warning the last line is one from before the call, and its colour says nothing
        // about this file.
        if (!warnings.isEmpty()) {
            QCOMPARE(window.last_line_colour(), colour_name(brindle::Tone::warning));
        }
    }

    // The two cases differ in kind: the directory does exist, so a check for existence alone would
    // accept it and report a size.
    void unreadable_file_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("is_directory");
        QTest::addRow("missing file") << "missing.bin" << false;
        QTest::addRow("directory") << "images" << true;
    }

    void unreadable_file() {
        QFETCH(QString, name);
        QFETCH(bool, is_directory);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        if (is_directory) {
            QVERIFY(QDir(dir.path()).mkdir(name));
        }
        TestWindow window;
        const int lines_before = window.log_lines().size();
        window.gui->selection().update_file_info(dir.filePath(name));
        QCOMPARE(window.child<QLabel>("file_info_label")->text(),
                 QString("Error reading file info"));
        const QStringList added = window.log_messages().mid(lines_before);
        // Exactly one line is expected, and the check also guards added[0] below, since a failure
        // returns here.
        QCOMPARE(added.size(), 1);
        // The prefix is 12 characters long, so a longer message must hold a reason after it. The
        // reason itself is not compared, as its wording can come from the system.
        QVERIFY2(added[0].startsWith("File error: ") && added[0].size() > 12, qPrintable(added[0]));
        QCOMPARE(window.last_line_colour(), colour_name(brindle::Tone::error));
    }

    void typed_path_is_not_examined() {
        TestWindow window;
        QVERIFY(window.show());
        const int lines_before = window.log_lines().size();
        // The field is empty at first, so the keys make up the whole path. The stored choice
        // follows the typing without Return, but the file is not looked at: it does not exist, and
        // yet no error is shown or logged.
        QTest::keyClicks(window.child<QLineEdit>("file_entry"), "/no/such/app.bin");
        QCOMPARE(window.gui->selection().choices().firmware_path, std::string("/no/such/app.bin"));
        QCOMPARE(window.child<QLabel>("file_info_label")->text(), QString("No file selected"));
        QCOMPARE(window.log_lines().size(), lines_before);
    }
};

QTEST_MAIN(PortFileSelectionTest)
#include "port_file_selection_test.moc"
