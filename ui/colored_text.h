// Text of the window in the named colours, shaded for the palette in use and shaded again when
// the palette changes (a desktop switching between light and dark while the window is open).
// Each coloured text keeps its colour's name, so that a new palette can give it a new shade.
#pragma once

#include <QObject>
#include <QString>
#include <QTextCharFormat>

class QLabel;
class QPlainTextEdit;
class QWidget;

namespace brindle {

// Colours a label's text in a named colour; a name without a shade ("black") gives the palette's
// own text colour.
void set_text_color(QLabel* label, const QString& name);

// The format of log text in a named colour on the log's background; "black" gives none, the
// log's own text colour.
QTextCharFormat log_text_format(const QString& name, const QColor& background);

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
