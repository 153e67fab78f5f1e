// What the info line and the log say about a firmware file, whichever way it was chosen.
#include <sys/stat.h>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include "ui/firmware_file_info.h"

namespace {

// Puts files of known content into a temporary folder, passes their paths to examine_firmware_file
// and compares the three parts of its answer: info line, log line and tone. No window takes part.
// In the table a plain tone goes with an empty log line, while a warning or an error has a text to
// log. A failed open or a short write returns false here, which stops the test before it examines
// a bad file.
bool write(const QString& path, const QByteArray& content) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
}

// A record of 16 data bytes takes 44 characters with its newline and the end record 12, which
// makes the 56 bytes expected below.
const QByteArray kHex =
    ":10000000000102030405060708090A0B0C0D0E0F78\n"
    ":00000001FF\n";

}  // namespace

class FirmwareFileInfoTest : public QObject {
    Q_OBJECT
  private slots:
    void info_data() {
        QTest::addColumn<QString>("name");  // empty: the folder itself
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("info_line");
        QTest::addColumn<QString>("log_line");  // "{dir}" stands for the folder's path
        QTest::addColumn<QString>("tone");
        QTest::addRow("raw image")
            << "app.bin" << QByteArray(123456, '\x5a') << "app.bin (123,456 bytes)"
            << ""
            << "plain";
        QTest::addRow("raw image of 256 bytes")
            << "app.bin" << QByteArray(256, '\x01') << "app.bin (256 bytes)"
            << ""
            << "plain";
        // One byte fewer than the row above: 256 bytes pass without a remark, 255 draw the
        // warning.
        QTest::addRow("raw image of 255 bytes")
            << "app.bin" << QByteArray(255, '\x01') << "app.bin (255 bytes)"
            << "Warning: File seems very small for firmware"
            << "warning";
        // An empty file gets its own message, not the one about small files.
        QTest::addRow("empty") << "app.bin" << QByteArray() << "app.bin (0 bytes)"
                               << "Warning: Selected file is empty"
                               << "warning";
        // Small as a HEX text is, its size is no warning: the image is read from it.
        QTest::addRow("Intel HEX") << "app.hex" << kHex << "app.hex (56 bytes, Intel HEX)"
                                   << ""
                                   << "plain";
        QTest::addRow("S-records")
            << "app.s19" << QByteArray("S00600004844521B\nS1070000010203F2\nS9030000FC\n")
            << "app.s19 (45 bytes, Motorola S-record)"
            << ""
            << "plain";
        // The literal is split because \x7f followed directly by E would be read as one longer hex
        // escape. Seven header bytes and 500 zeros make 507.
        QTest::addRow("ELF file")
            << "app.elf"
            << QByteArray(
                   "\x7f"
                   "ELF\x01\x01\x01",
                   7)
                   .append(QByteArray(500, '\0'))
            << "app.elf (507 bytes, an ELF file)"
            << "Warning: app.elf is an ELF file: extract the image with objcopy -O binary"
            << "warning";
        // The length 10 is given because the header contains zero bytes, at which a plain C string
        // would end.
        QTest::addRow("zip archive")
            << "fw.zip" << QByteArray("PK\x03\x04\x14\0\0\0\x08\0", 10).append(QByteArray(400, 'z'))
            << "fw.zip (410 bytes, a zip archive)"
            << "Warning: fw.zip is a zip archive: extract the firmware image from it and choose "
               "that file"
            << "warning";
        QTest::addRow("missing") << "none.bin" << QByteArray() << "Error reading file info"
                                 << "File error: {dir}/none.bin: No such file or directory"
                                 << "error";
        QTest::addRow("folder") << "" << QByteArray() << "Error reading file info"
                                << "File error: {dir}: not a regular file (a folder)"
                                << "error";
    }

    void info() {
        QFETCH(QString, name);
        QFETCH(QByteArray, content);
        QFETCH(QString, info_line);
        QFETCH(QString, log_line);
        QFETCH(QString, tone);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = name.isEmpty() ? dir.path() : dir.filePath(name);
        // The missing file and the folder itself have nothing to write; every other row gets its
        // file, even the one with no content.
        if (!name.isEmpty() && name != "none.bin") {
            QVERIFY(write(path, content));
        }
        const brindle::FirmwareFileInfo info = brindle::examine_firmware_file(path.toStdString());
        QCOMPARE(info.info_line, info_line);
        QCOMPARE(info.log_line, QString(log_line).replace("{dir}", dir.path()));
        // Compared as text, so a failure shows the tone's name.
        QCOMPARE(QString(brindle::to_string(info.tone)), tone);
    }

    // A FIFO is looked up, never opened: opening it would wait for a writer and hang the window.
    void a_fifo_is_not_opened() {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = dir.filePath("pipe");
        // Mode 0600 lets the owner read the pipe, so permissions cannot be why it is turned down.
        QCOMPARE(mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        const brindle::FirmwareFileInfo info = brindle::examine_firmware_file(path.toStdString());
        // The info line is the same as for a missing file or a folder; only the log line gives the
        // reason.
        QCOMPARE(info.info_line, QString("Error reading file info"));
        QCOMPARE(info.log_line, "File error: " + path + ": not a regular file (a FIFO)");
    }
};

QTEST_MAIN(FirmwareFileInfoTest)
#include "firmware_file_info_test.moc"
