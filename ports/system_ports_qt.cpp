#include "ports/system_ports.h"

#include <QSerialPortInfo>
#include <mutex>
#include <optional>

std::vector<brindle::PortRecord> system_ports() {
    // Qt lists through libudev, whose shared state (its hash seed among it) is not guarded: a
    // station lists from its own thread and from each device's at once, so one list at a time.
    static std::mutex listing;
    const std::lock_guard lock(listing);
    std::vector<brindle::PortRecord> ports;
    for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts()) {
        const QString name = info.systemLocation();
        const auto vendor = info.hasVendorIdentifier()
                                ? std::optional<std::uint16_t>(info.vendorIdentifier())
                                : std::nullopt;
        const auto product = info.hasProductIdentifier()
                                 ? std::optional<std::uint16_t>(info.productIdentifier())
                                 : std::nullopt;
        const std::string serial = info.serialNumber().toStdString();
        ports.push_back({name.toStdString(), info.description().toStdString(),
                         info.manufacturer().toStdString(),
                         brindle::usb_hardware_id(vendor, product, serial), vendor, product,
                         serial});
    }
    return ports;
}
