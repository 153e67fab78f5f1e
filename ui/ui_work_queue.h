// Work handed to the UI thread from any thread, carried out there in the order it was handed over.
// A call on the UI thread first finishes what other threads queued before it, then runs its own.
#pragma once

#include <QObject>
#include <deque>
#include <functional>
#include <mutex>

namespace brindle {

class UiWorkQueue : public QObject {
  public:
    // Lives on the thread that makes it, which is the UI thread.
    UiWorkQueue() = default;

    void post(std::function<void()> work);

  protected:
    // The wake-up posted from other threads.
    void customEvent(QEvent* event) override;

  private:
    void run_pending();

    std::mutex mutex_;
    std::deque<std::function<void()>> pending_;
    bool wake_posted_ = false;  // under mutex_
};

}  // namespace brindle
