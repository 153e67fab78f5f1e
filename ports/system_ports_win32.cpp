// The ports as Windows lists them: the device manager's Ports class, which describes each port,
// joined with the serial-port map in the registry, which also names ports that no installed
// device describes (some virtual ports; every port under Wine).
#include <windows.h>
// After windows.h, which they need.
#include <cfgmgr32.h>
#include <setupapi.h>

#include <string>
#include <vector>

#include "base/win32_text.h"
#include "ports/device_ids.h"
#include "ports/system_ports.h"

namespace {

using brindle::PortRecord;

// The device setup class "Ports (COM & LPT)".
constexpr GUID kPortsClass = {
    0x4d36e978, 0xe325, 0x11ce, {0xbf, 0xc1, 0x08, 0x00, 0x2b, 0xe1, 0x03, 0x18}};

// A REG_SZ value as read into buffer, up to its first NUL: the registry promises none at its end.
std::string text_of(const std::vector<wchar_t>& buffer, DWORD bytes) {
    const std::wstring_view value(buffer.data(), bytes / sizeof(wchar_t));
    return brindle::narrow(value.substr(0, value.find(L'\0')));
}

std::string registry_text(HKEY key, const wchar_t* name) {
    DWORD type = 0;
    DWORD bytes = 0;
    if (::RegQueryValueExW(key, name, nullptr, &type, nullptr, &bytes) != ERROR_SUCCESS ||
        type != REG_SZ) {
        return {};
    }
    std::vector<wchar_t> buffer(bytes / sizeof(wchar_t) + 1, L'\0');
    if (::RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(buffer.data()),
                           &bytes) != ERROR_SUCCESS) {
        return {};
    }
    return text_of(buffer, bytes);
}

std::string device_property(HDEVINFO devices, SP_DEVINFO_DATA& device, DWORD property) {
    DWORD type = 0;
    DWORD bytes = 0;
    ::SetupDiGetDeviceRegistryPropertyW(devices, &device, property, &type, nullptr, 0, &bytes);
    if (bytes == 0) {
        return {};
    }
    std::vector<wchar_t> buffer(bytes / sizeof(wchar_t) + 1, L'\0');
    if (!::SetupDiGetDeviceRegistryPropertyW(devices, &device, property, &type,
                                             reinterpret_cast<BYTE*>(buffer.data()), bytes,
                                             nullptr) ||
        type != REG_SZ) {
        return {};
    }
    return text_of(buffer, bytes);
}

// The name that opens the port ("COM3"), from the device's own registry key.
std::string port_name(HDEVINFO devices, SP_DEVINFO_DATA& device) {
    const HKEY key =
        ::SetupDiOpenDevRegKey(devices, &device, DICS_FLAG_GLOBAL, 0, DIREG_DEV, KEY_READ);
    if (key == INVALID_HANDLE_VALUE) {
        return {};
    }
    std::string name = registry_text(key, L"PortName");
    ::RegCloseKey(key);
    return name;
}

std::string instance_id(DEVINST instance) {
    wchar_t id[MAX_DEVICE_ID_LEN + 1] = {};
    if (::CM_Get_Device_IDW(instance, id, MAX_DEVICE_ID_LEN, 0) != CR_SUCCESS) {
        return {};
    }
    return brindle::narrow(id);
}

// The USB identity of the device; one interface of a composite device has its serial number
// from the device itself.
brindle::UsbIdentity usb_identity(DEVINST instance) {
    const std::string id = instance_id(instance);
    brindle::UsbIdentity identity = brindle::usb_identity_of(id);
    DEVINST parent = 0;
    if (identity.vendor_id && identity.serial_number.empty() && brindle::is_usb_interface(id) &&
        ::CM_Get_Parent(&parent, instance, 0) == CR_SUCCESS) {
        const brindle::UsbIdentity whole = brindle::usb_identity_of(instance_id(parent));
        if (whole.vendor_id == identity.vendor_id && whole.product_id == identity.product_id) {
            identity.serial_number = whole.serial_number;
        }
    }
    return identity;
}

std::vector<PortRecord> described_ports() {
    std::vector<PortRecord> ports;
    const HDEVINFO devices = ::SetupDiGetClassDevsW(&kPortsClass, nullptr, nullptr, DIGCF_PRESENT);
    if (devices == INVALID_HANDLE_VALUE) {
        return ports;
    }
    SP_DEVINFO_DATA device{};
    device.cbSize = sizeof device;
    for (DWORD index = 0; ::SetupDiEnumDeviceInfo(devices, index, &device); ++index) {
        const std::string name = port_name(devices, device);
        // The class holds the printer ports too.
        if (brindle::com_number(name) == 0) {
            continue;
        }
        std::string description = device_property(devices, device, SPDRP_FRIENDLYNAME);
        if (description.empty()) {
            description = device_property(devices, device, SPDRP_DEVICEDESC);
        }
        const brindle::UsbIdentity usb = usb_identity(device.DevInst);
        ports.push_back({name, description, device_property(devices, device, SPDRP_MFG),
                         brindle::usb_hardware_id(usb.vendor_id, usb.product_id, usb.serial_number),
                         usb.vendor_id, usb.product_id, usb.serial_number});
    }
    ::SetupDiDestroyDeviceInfoList(devices);
    return ports;
}

// The port names in HKLM\HARDWARE\DEVICEMAP\SERIALCOMM: each value's data is one.
std::vector<std::string> registered_ports() {
    std::vector<std::string> names;
    HKEY key = nullptr;
    if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"HARDWARE\\DEVICEMAP\\SERIALCOMM", 0, KEY_READ,
                        &key) != ERROR_SUCCESS) {
        return names;
    }
    DWORD longest_name = 0;
    DWORD longest_data = 0;
    if (::RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                           &longest_name, &longest_data, nullptr, nullptr) == ERROR_SUCCESS) {
        std::vector<wchar_t> value_name(longest_name + 1);
        std::vector<wchar_t> data(longest_data / sizeof(wchar_t) + 1);
        for (DWORD index = 0;; ++index) {
            DWORD name_length = static_cast<DWORD>(value_name.size());
            DWORD bytes = static_cast<DWORD>(data.size() * sizeof(wchar_t));
            DWORD type = 0;
            const LONG status =
                ::RegEnumValueW(key, index, value_name.data(), &name_length, nullptr, &type,
                                reinterpret_cast<BYTE*>(data.data()), &bytes);
            if (status == ERROR_NO_MORE_ITEMS) {
                break;
            }
            // A value that grew since the key was measured is passed over, not the rest.
            if (status == ERROR_SUCCESS && type == REG_SZ) {
                names.push_back(text_of(data, bytes));
            }
        }
    }
    ::RegCloseKey(key);
    return names;
}

}  // namespace

std::vector<PortRecord> system_ports() {
    return brindle::joined_ports(described_ports(), registered_ports());
}
