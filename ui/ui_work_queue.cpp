#include "ui/ui_work_queue.h"

#include <QCoreApplication>
#include <QEvent>
#include <QThread>

namespace brindle {

namespace {

// A plain event, not a queued functor: the functor would be written on the posting thread and
// read on the UI thread through Qt's event queue, whose lock the thread checker cannot see. The
// work itself passes under mutex_.
const QEvent::Type kWake = static_cast<QEvent::Type>(QEvent::registerEventType());

}  // namespace

void UiWorkQueue::post(std::function<void()> work) {
    const bool on_ui_thread = QThread::currentThread() == thread();
    {
        std::lock_guard lock(mutex_);
        pending_.push_back(std::move(work));
        if (!on_ui_thread) {
            if (wake_posted_) {
                return;
            }
            wake_posted_ = true;
        }
    }
    if (on_ui_thread) {
        run_pending();
        return;
    }
    // Qt drops the event if this queue is gone first.
    QCoreApplication::postEvent(this, new QEvent(kWake));
}

void UiWorkQueue::customEvent(QEvent* /*event*/) {
    {
        std::lock_guard lock(mutex_);
        wake_posted_ = false;
    }
    run_pending();
}

// Runs the work queued so far, not what comes in meanwhile: a worker that reports faster than
// the window draws must not keep the event loop from the operator's input and the repaint. Work
// queued later from another thread has a wake-up of its own.
void UiWorkQueue::run_pending() {
    std::size_t queued = 0;
    {
        std::lock_guard lock(mutex_);
        queued = pending_.size();
    }
    for (; queued > 0; --queued) {
        std::function<void()> work;
        {
            std::lock_guard lock(mutex_);
            // A dialog's own event loop, opened by earlier work, may have run the rest already.
            if (pending_.empty()) {
                return;
            }
            work = std::move(pending_.front());
            pending_.pop_front();
        }
        work();
    }
}

}  // namespace brindle
