// What an operation does to the device, as the operator chose it.
#pragma once

#include <array>
#include <cstddef>

namespace brindle {

// A new kind is a warning at every switch that must say what it means for it, and is offered,
// recorded and named from there: nothing else lists the kinds. Numbered from 0 without gaps, as
// the compiler numbers them.
enum class OperationKind {
    flash,          // send a firmware image and have the device install it
    factory_reset,  // restore the device's factory state
};

// Whether kind is one of the kinds above. A switch with no default, so that a new kind is a
// warning here until it is named; every list of kinds is counted from it.
constexpr bool is_operation_kind(OperationKind kind) {
    switch (kind) {
        case OperationKind::flash:
        case OperationKind::factory_reset:
            return true;
    }
    return false;
}

namespace kinds_detail {

// The kinds are numbered from 0 without gaps: the first number that names none is their count.
constexpr std::size_t kind_count() {
    std::size_t count = 0;
    while (is_operation_kind(static_cast<OperationKind>(count))) {
        ++count;
    }
    return count;
}

constexpr std::array<OperationKind, kind_count()> every_kind() {
    std::array<OperationKind, kind_count()> kinds{};
    for (std::size_t i = 0; i < kinds.size(); ++i) {
        kinds[i] = static_cast<OperationKind>(i);
    }
    return kinds;
}

}  // namespace kinds_detail

// Every kind, in the order the operator is offered them: the order of the enumeration.
inline constexpr std::array<OperationKind, kinds_detail::kind_count()> kOperationKinds =
    kinds_detail::every_kind();

// Where a kind's position among kOperationKinds is needed, as an index.
constexpr std::size_t kind_index(OperationKind kind) {
    return static_cast<std::size_t>(kind);
}

// Whether the operation sends a firmware image, which the operator then chooses.
constexpr bool sends_image(OperationKind kind) {
    switch (kind) {
        case OperationKind::flash:
            return true;
        case OperationKind::factory_reset:
            return false;
    }
    return false;
}

// "Flash Firmware", "Factory Reset": the operation as the operator chooses it.
constexpr const char* operation_name(OperationKind kind) {
    switch (kind) {
        case OperationKind::flash:
            return "Flash Firmware";
        case OperationKind::factory_reset:
            return "Factory Reset";
    }
    return "";
}

// "flash", "factory_reset": the operation as a record of the line names it.
constexpr const char* operation_key(OperationKind kind) {
    switch (kind) {
        case OperationKind::flash:
            return "flash";
        case OperationKind::factory_reset:
            return "factory_reset";
    }
    return "";
}

}  // namespace brindle
