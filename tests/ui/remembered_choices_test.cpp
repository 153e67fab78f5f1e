// The operator's choices survive the window: what is saved is what the next start reads, a file
// written by hand or by another version cannot put an impossible choice in the window, and
// forgetting brings the defaults back.
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include "ui/remembered_choices.h"

using brindle::ChoiceMemory;
using brindle::RememberedChoices;

// Sends choices through real INI files in temporary folders, one folder to a test. ChoiceMemory
// saves or forgets, a fresh ChoiceMemory on the same path loads, and same() compares the result
// with what is expected, with shown() as the text of a failure. One table holds choices that must
// come back unchanged, the other holds raw file contents that must be read with care. The macro
// lets the tables carry RememberedChoices as a column, and has to stand outside any namespace.
Q_DECLARE_METATYPE(RememberedChoices)

namespace {

using brindle::LineRate;
using brindle::OperationKind;

// Compares all the fields the tests set. A field added to the choices has to be added here as
// well, or losing it would go unseen. Two missing rates are equal.
bool same(const RememberedChoices& a, const RememberedChoices& b) {
    return a.port == b.port && a.rate == b.rate && a.file == b.file && a.operation == b.operation &&
           a.port_identity == b.port_identity;
}

// A missing rate is printed as 0.
QString shown(const RememberedChoices& c) {
    return QString("port '%1' ('%2'), rate %3, file '%4', %5")
        .arg(c.port, c.port_identity)
        .arg(c.rate ? c.rate->baud() : 0)
        .arg(c.file)
        .arg(brindle::operation_name(c.operation));
}

// True only if the file opened and took each byte. It is closed on return, so a reader that
// follows sees the whole content.
bool write(const QString& path, const QByteArray& content) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
}

}  // namespace

class RememberedChoicesTest : public QObject {
    Q_OBJECT
  private slots:
    // The values stand in the order port, rate, file, operation, port identity; a row that leaves
    // the identity out has an empty one.
    void round_trip_data() {
        QTest::addColumn<RememberedChoices>("choices");
        QTest::addRow("flash on the second adapter at 921600") << RememberedChoices{
            "/dev/ttyUSB1", LineRate::of(921600), "/home/op/fw/app-2.1.bin", OperationKind::flash};
        QTest::addRow("an adapter known by its serial number")
            << RememberedChoices{"/dev/ttyUSB0", LineRate::of(115200), "", OperationKind::flash,
                                 "usb:0403:6001 serial:A50285BI"};
        QTest::addRow("factory reset at 9600") << RememberedChoices{
            "/dev/ttyACM0", LineRate::of(9600), "", OperationKind::factory_reset};
        // In an INI file ';' can start a comment and '=' parts a key from its value, so a path
        // written without care could come back cut short.
        QTest::addRow("a path with spaces, non-ASCII letters and INI's own signs")
            << RememberedChoices{"/dev/serial/by-id/usb-FTDI_A50285BI-if00-port0",
                                 LineRate::of(115200), "/home/op/прошивка [v2]; #1 = final.hex",
                                 OperationKind::flash};
        // Backslashes are escapes to many INI readers: the \b of \board.bin could come back as a
        // control character.
        QTest::addRow("a Windows port and path") << RememberedChoices{
            "COM7", LineRate::of(57600), R"(C:\Firmware\board.bin)", OperationKind::flash};
    }

    void round_trip() {
        QFETCH(RememberedChoices, choices);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = dir.filePath("brindle-gui.ini");
        // The saving object is gone at the end of this statement, so the load below has only the
        // file to go by.
        QVERIFY(ChoiceMemory(path).save(choices));
        // A new reader, as the next start of the window is.
        const RememberedChoices read = ChoiceMemory(path).load();
        QVERIFY2(same(read, choices), qPrintable(shown(read)));
    }

    // What a file may hold that the window cannot offer reads as the default.
    void checked_on_reading_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<RememberedChoices>("expected");
        // Empty content stands for a missing file: the test then writes none.
        QTest::addRow("no file") << QByteArray() << RememberedChoices{};
        // Only the bad value is dropped: 12345 leaves the rate unset, while the port and the
        // operation of the same file are kept.
        QTest::addRow("a rate the window does not offer")
            << QByteArray("[choices]\nport=/dev/ttyS0\nrate=12345\noperation=reset\n")
            << RememberedChoices{"/dev/ttyS0", std::nullopt, "", OperationKind::factory_reset};
        // The missing identity reads as empty, and the missing operation as a flash.
        QTest::addRow("a version that knew ports by their names only")
            << QByteArray("[choices]\nport=/dev/ttyUSB1\nrate=9600\n")
            << RememberedChoices{"/dev/ttyUSB1", LineRate::of(9600), "", OperationKind::flash};
        QTest::addRow("a rate that is no number")
            << QByteArray("[choices]\nrate=fast\n") << RememberedChoices{};
        QTest::addRow("an unknown operation is a flash")
            << QByteArray("[choices]\nrate=19200\noperation=erase\n")
            << RememberedChoices{"", LineRate::of(19200), "", OperationKind::flash};
        // The length is given because the zero bytes would otherwise end the text. The literal is
        // split after \x7f because the E that follows is a hex digit and would be taken into the
        // escape.
        QTest::addRow("not an INI file at all") << QByteArray(
                                                       "\x7f"
                                                       "ELF\x02\x01\x01\0\0\0",
                                                       10)
                                                << RememberedChoices{};
    }

    void checked_on_reading() {
        QFETCH(QByteArray, content);
        QFETCH(RememberedChoices, expected);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = dir.filePath("brindle-gui.ini");
        if (!content.isEmpty()) {
            QVERIFY(write(path, content));
        }
        const RememberedChoices read = ChoiceMemory(path).load();
        QVERIFY2(same(read, expected), qPrintable(shown(read)));
    }

    void forgetting_brings_the_defaults_back() {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const ChoiceMemory memory(dir.filePath("brindle-gui.ini"));
        // Each value differs from its default, so one that outlived the forgetting would show.
        QVERIFY(memory.save(
            {"/dev/ttyUSB1", LineRate::of(921600), "/tmp/app.bin", OperationKind::factory_reset}));
        QVERIFY(memory.forget());
        // A new reader on the same path, so that values still held by the first object cannot hide
        // or fake the result.
        const RememberedChoices read = ChoiceMemory(memory.path()).load();
        QVERIFY2(same(read, RememberedChoices{}), qPrintable(shown(read)));
    }

    // A folder that cannot exist (a file stands where it would be): saving says so.
    void a_file_that_cannot_be_written_is_reported() {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        // A plain file in the folder's place stops any user, root too, which a folder without
        // write permission would not.
        QVERIFY(write(dir.filePath("not-a-folder"), "x"));
        const ChoiceMemory memory(dir.filePath("not-a-folder/brindle-gui.ini"));
        QVERIFY(!memory.save({"/dev/ttyUSB0", LineRate::of(115200), "", OperationKind::flash}));
    }
};

QTEST_MAIN(RememberedChoicesTest)
#include "remembered_choices_test.moc"
