#include "ports/system_ports.h"

#include <QSerialPortInfo>
#include <optional>

std::vector<brindle::PortRecord> system_ports() {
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
