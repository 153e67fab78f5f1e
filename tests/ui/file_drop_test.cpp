// Dropping a file: one local file is taken, on the window or on the path entry, and nothing is
// taken while drops are refused (an operation runs).
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QTest>
#include <QUrl>
#include <memory>

#include "ui/file_drop.h"

namespace {

// Builds drag payloads from URLs or plain text and sends them to a QLineEdit watched by a
// FileDrop, first as a drag-enter event and then as a drop. The FileDrop works through two
// callbacks: one says whether drops are taken at the moment, the other receives the path, which
// the test collects in a list. Empty URLs or text are left out of the payload, so it offers only
// the formats a row means to test.
std::unique_ptr<QMimeData> carrying(const QStringList& urls, const QString& text = {}) {
    auto data = std::make_unique<QMimeData>();
    QList<QUrl> list;
    for (const QString& url : urls) {
        list << QUrl(url);
    }
    if (!list.isEmpty()) {
        data->setUrls(list);
    }
    if (!text.isEmpty()) {
        data->setText(text);
    }
    return data;
}

}  // namespace

class FileDropTest : public QObject {
    Q_OBJECT
  private slots:
    void drops_data() {
        QTest::addColumn<QStringList>("urls");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("taking");
        QTest::addColumn<QString>("taken");  // empty: refused
        QTest::addRow("one local file")
            << QStringList{"file:///home/op/fw/app.bin"} << "" << true << "/home/op/fw/app.bin";
        // The escapes are UTF-8 bytes: %20 is a space and %D0%BF is п. The path has to arrive
        // decoded.
        QTest::addRow("a name with spaces and non-ASCII letters")
            << QStringList{"file:///home/op/my%20fw/%D0%BF%D1%80%D0%BE.bin"} << "" << true
            << "/home/op/my fw/про.bin";
        // Neither file is taken, rather than the first of them.
        QTest::addRow("two files")
            << QStringList{"file:///a.bin", "file:///b.bin"} << "" << true << "";
        QTest::addRow("a web address")
            << QStringList{"https://example.org/fw.bin"} << "" << true << "";
        QTest::addRow("plain text") << QStringList{} << "/home/op/fw/app.bin" << true << "";
        QTest::addRow("while an operation runs")
            << QStringList{"file:///home/op/fw/app.bin"} << "" << false << "";
    }

    void drops() {
        QFETCH(QStringList, urls);
        QFETCH(QString, text);
        QFETCH(bool, taking);
        QFETCH(QString, taken);
        // The path entry, whose own handling would insert a file's URL as text.
        QLineEdit entry;
        // A list rather than a single string, so a path reported twice would fail the comparison.
        QStringList dropped;
        brindle::FileDrop drop(
            &entry, [taking] { return taking; },
            [&dropped](const QString& path) { dropped << path; });
        drop.watch(&entry);
        const std::unique_ptr<QMimeData> data = carrying(urls, text);

        QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, data.get(), Qt::LeftButton,
                              Qt::NoModifier);
        QCoreApplication::sendEvent(&entry, &enter);
        QCOMPARE(enter.isAccepted(), !taken.isEmpty());

        // Sent even when the enter event was refused, so the drop has to be turned down on its own
        // account.
        QDropEvent dropped_on(QPointF(5, 5), Qt::CopyAction, data.get(), Qt::LeftButton,
                              Qt::NoModifier);
        QCoreApplication::sendEvent(&entry, &dropped_on);
        QCOMPARE(dropped, taken.isEmpty() ? QStringList{} : QStringList{taken});
        // Stays empty even for an accepted file: the path goes to the callback alone, and the
        // entry's own handling must not insert the URL.
        QCOMPARE(entry.text(), QString());
    }
};

QTEST_MAIN(FileDropTest)
#include "file_drop_test.moc"
