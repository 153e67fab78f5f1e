/*
 * Each coloured text is kept in two forms: the colour it was asked to have, and the shade drawn
 * for the current background. The asked colour is stored on the label as a dynamic property, or in
 * the log's character format as a custom property. When the application palette changes,
 * PaletteFollower works new shades out from those stored colours, so repeated switches never shade
 * a shade.
 */
#include "ui/colored_text.h"

#include <QEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextCursor>

#include "ui/palette_colors.h"

namespace brindle {

namespace {

const char* const kTextColor = "brindle_text_color";
constexpr int kLogColor = QTextFormat::UserProperty;

void shade_label(QLabel* label, const QColor& color) {
    // The label's own palette holds the text colour alone, so that every other role, the
    // background included, keeps following the application's palette.
    QPalette own;
    // The Window role is read from the label's effective palette. Shades set here touch WindowText
    // alone, so an earlier one cannot alter this background.
    const QColor shade = text_color(color, label->palette().color(QPalette::Window));
    if (shade.isValid()) {
        own.setColor(QPalette::WindowText, shade);
    }
    label->setPalette(own);
}

}  // namespace

void set_text_color(QLabel* label, const QColor& color) {
    label->setProperty(kTextColor, color);
    shade_label(label, color);
}

// An invalid shade leaves the format empty, without kLogColor, and reshade() then passes over the
// text.
QTextCharFormat log_text_format(const QColor& color, const QColor& background) {
    QTextCharFormat format;
    const QColor shade = text_color(color, background);
    if (shade.isValid()) {
        format.setForeground(shade);
        format.setProperty(kLogColor, color);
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
    // False lets root handle the event itself as well.
    return false;
}

void PaletteFollower::reshade() {
    for (QLabel* label : root->findChildren<QLabel*>()) {
        const QVariant color = label->property(kTextColor);
        if (color.isValid()) {
            shade_label(label, color.value<QColor>());
        }
    }
    const QColor background = log->palette().color(QPalette::Base);
    QTextCursor cursor(log->document());
    for (QTextBlock block = log->document()->begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            // A fragment without the property yields an invalid colour and keeps its format.
            const QColor color = fragment.charFormat().colorProperty(kLogColor);
            if (!color.isValid()) {
                continue;
            }
            cursor.setPosition(fragment.position());
            cursor.setPosition(fragment.position() + fragment.length(), QTextCursor::KeepAnchor);
            // Merging replaces the foreground and leaves the fragment's other character properties
            // in place.
            cursor.mergeCharFormat(log_text_format(color, background));
        }
    }
}

}  // namespace brindle
