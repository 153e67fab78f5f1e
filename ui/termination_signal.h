// SIGTERM as an event of the window's own thread: a signal handler may do next to nothing, so it
// only wakes the event loop, which then runs the window's own ending.
#pragma once

#include <QObject>
#include <functional>

class QSocketNotifier;

namespace brindle {

class TerminationSignal : public QObject {
  public:
    // Runs on_signal on the thread that owns parent each time SIGTERM arrives; one at a time per
    // process. Where the system has no SIGTERM, nothing.
    TerminationSignal(QObject* parent, std::function<void()> on_signal);
    ~TerminationSignal() override;

  private:
    std::function<void()> on_signal_;
    QSocketNotifier* notifier_ = nullptr;
};

}  // namespace brindle
