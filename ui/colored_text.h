// Text of the window in its colours, shaded for the palette in use and shaded again when the
// palette changes (a desktop switching between light and dark while the window is open). Each
// coloured text keeps the colour it was given, so that a new palette can give it a new shade.
#pragma once

#include <QColor>
#include <QObject>
#include <QTextCharFormat>

class QLabel;
class QPlainTextEdit;
class QWidget;

namespace brindle {

// Colours a label's text in a colour of palette_colors.h; an invalid colour gives the palette's
// own text colour.
void set_text_color(QLabel* label, const QColor& color);

// The format of log text in a colour on the log's background; an invalid colour gives none, the
// log's own text colour.
QTextCharFormat log_text_format(const QColor& color, const QColor& background);

// Shades every coloured label under root, and every coloured line of log, again when the
// application's palette changes.
class PaletteFollower : public QObject {
  public:
    PaletteFollower(QWidget* root, QPlainTextEdit* log);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void reshade();

    QWidget* root;
    QPlainTextEdit* log;
};

}  // namespace brindle
