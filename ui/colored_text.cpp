#include "ui/colored_text.h"

#include <QEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextCursor>

#include "ui/palette_colors.h"

namespace brindle {

namespace {

const char* const kColorName = "brindle_color_name";
constexpr int kLogColorName = QTextFormat::UserProperty;

void shade_label(QLabel* label, const QString& name) {
    // The label's own palette holds the text colour alone, so that every other role, the
    // background included, keeps following the application's palette.
    QPalette own;
    const QColor shade = text_color(name, label->palette().color(QPalette::Window));
    if (shade.isValid()) {
        own.setColor(QPalette::WindowText, shade);
    }
    label->setPalette(own);
}

}  // namespace

void set_text_color(QLabel* label, const QString& name) {
    label->setProperty(kColorName, name);
    shade_label(label, name);
}

QTextCharFormat log_text_format(const QString& name, const QColor& background) {
    QTextCharFormat format;
    const QColor shade = text_color(name, background);
    if (shade.isValid()) {
        format.setForeground(shade);
        format.setProperty(kLogColorName, name);
    }
    return format;
}

PaletteFollower::PaletteFollower(QWidget* root, QPlainTextEdit* log)
    : QObject(root), root(root), log(log) {
    root->installEventFilter(this);
}

bool PaletteFollower::eventFilter(QObject* watched, QEvent* event) {
    if (watched == root && event->type() == QEvent::ApplicationPaletteChange) {
        // The widgets take the new palette once this event has reached them.
        QMetaObject::invokeMethod(
            this, [this] { reshade(); }, Qt::QueuedConnection);
    }
    return false;
}

void PaletteFollower::reshade() {
    for (QLabel* label : root->findChildren<QLabel*>()) {
        const QVariant name = label->property(kColorName);
        if (name.isValid()) {
            shade_label(label, name.toString());
        }
    }
    const QColor background = log->palette().color(QPalette::Base);
    QTextCursor cursor(log->document());
    for (QTextBlock block = log->document()->begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            const QString name = fragment.charFormat().stringProperty(kLogColorName);
            if (name.isEmpty()) {
                continue;
            }
            cursor.setPosition(fragment.position());
            cursor.setPosition(fragment.position() + fragment.length(), QTextCursor::KeepAnchor);
            cursor.mergeCharFormat(log_text_format(name, background));
        }
    }
}

}  // namespace brindle
