// A firmware file dropped on the window, or on its path entry, becomes the chosen file. Only one
// local file is taken; anything else is refused as it enters, so the pointer shows it will not be
// taken.
#pragma once

#include <QObject>
#include <QString>
#include <functional>

class QMimeData;
class QWidget;

namespace brindle {

class FileDrop : public QObject {
  public:
    // taking says whether a file may be dropped now (not while an operation runs); dropped is
    // given the file's path.
    FileDrop(QObject* parent, std::function<bool()> taking,
             std::function<void(const QString&)> dropped);

    // Takes drops on widget, before the widget's own handling: a path entry would otherwise
    // insert the file's URL as text.
    void watch(QWidget* widget);

    // The path of the one local file data carries, or an empty text.
    static QString dropped_file(const QMimeData* data);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    std::function<bool()> taking;
    std::function<void(const QString&)> dropped;
};

}  // namespace brindle
