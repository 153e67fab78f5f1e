// Follows the serial ports the system lists while no operation runs, so that an adapter plugged in
// or pulled out shows in the port choice without Refresh Ports, and keeps the operator's choice
// on its port while the list changes around it.
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <chrono>
#include <functional>
#include <vector>

#include "port/port_choice.h"

namespace brindle {

// One entry of the port choice: the text shown and the port it opens.
struct PortEntry {
    QString text;
    QString name;
    bool gone = false;  // the chosen port, no longer listed
};

struct PortEntries {
    std::vector<PortEntry> entries;
    int chosen = -1;  // -1 when there is nothing to choose
};

// The entries for a fresh listing when the port named chosen was the choice (empty: none). The
// chosen port stays chosen while it is listed; one that vanished stays chosen too, marked as
// gone, so that the next Start never silently goes to another device. Without a choice the
// first port is chosen.
PortEntries follow_ports(const std::vector<PortRecord>& listed, const QString& chosen);

// "/dev/ttyUSB1 (not connected)": how a vanished port stays in the choice.
QString gone_port_text(const QString& name);

class PortWatcher : public QObject {
    Q_OBJECT
  public:
    // Lists the serial ports in the system's order; throws std::exception when it cannot.
    using Lister = std::function<std::vector<PortRecord>()>;

    // Quick enough to see a plug or unplug within two seconds, slow enough to cost nothing.
    static constexpr std::chrono::milliseconds kInterval{1000};

    explicit PortWatcher(Lister lister, QObject* parent = nullptr,
                         std::chrono::milliseconds interval = kInterval);

    // Listing starts and stops with these: an operation must not have its port list rebuilt
    // under it, and asking the system about ports while one is in use gains nothing.
    void start();
    void stop();
    bool watching() const { return timer.isActive(); }

    // Lists now, as Refresh Ports asks, and takes that listing as the one later listings are
    // compared with. Throws what the lister throws.
    std::vector<PortRecord> list_now();

    const std::vector<PortRecord>& listed() const { return last; }

  signals:
    // A timed listing differs from the one before: appeared holds the new ports' choice texts,
    // vanished the names of those gone; both are empty when only a port's texts changed.
    void changed(const QStringList& appeared, const QStringList& vanished);
    // A timed listing failed; reported once until the reason changes or a listing succeeds.
    void failed(const QString& reason);

  private:
    void poll();
    void report_failure(const QString& reason);

    Lister lister;
    QTimer timer;
    std::vector<PortRecord> last;
    QString last_failure;
};

}  // namespace brindle
