/*
 * An event filter on each watched widget answers drags and drops in the widget's place. Two
 * conditions decide: taking() allows a file now, and the data holds exactly one local file.
 */
#include "ui/file_drop.h"

#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QUrl>
#include <QWidget>

namespace brindle {

FileDrop::FileDrop(QObject* parent, std::function<bool()> taking,
                   std::function<void(const QString&)> dropped)
    : QObject(parent), taking(std::move(taking)), dropped(std::move(dropped)) {}

void FileDrop::watch(QWidget* widget) {
    // Without this Qt delivers no drag or drop events for the filter to see.
    widget->setAcceptDrops(true);
    widget->installEventFilter(this);
}

QString FileDrop::dropped_file(const QMimeData* data) {
    if (data == nullptr || !data->hasUrls()) {
        return {};
    }
    const QList<QUrl> urls = data->urls();
    // Two files, or a single web address, give an empty path and are refused.
    if (urls.size() != 1 || !urls.front().isLocalFile()) {
        return {};
    }
    return urls.front().toLocalFile();
}

bool FileDrop::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
        case QEvent::DragEnter:
        case QEvent::DragMove: {
            // QDragEnterEvent derives from QDragMoveEvent, so one cast serves both cases.
            auto* drag = static_cast<QDragMoveEvent*>(event);
            if (taking() && !dropped_file(drag->mimeData()).isEmpty()) {
                drag->acceptProposedAction();
            } else {
                drag->ignore();
            }
            // True keeps the event from the widget's own handler, even when the drag is refused.
            return true;
        }
        case QEvent::Drop: {
            auto* drop = static_cast<QDropEvent*>(event);
            const QString path = dropped_file(drop->mimeData());
            // taking() is asked again because its answer may have changed since the drag entered.
            if (path.isEmpty() || !taking()) {
                drop->ignore();
                return true;
            }
            drop->acceptProposedAction();
            dropped(path);
            return true;
        }
        default:
            return QObject::eventFilter(watched, event);
    }
}

}  // namespace brindle
