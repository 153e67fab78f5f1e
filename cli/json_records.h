// The command line's records as JSON objects.
#pragma once

#include "cli/json_output.h"
#include "cli/port_result.h"

namespace brindle::cli {

// {"type":"device","time":...,"host":...,"version":...,"port":...,"serial_number":...,
// "identity":...,"operation":...,"image":...,"image_bytes":...,"sha256":...,"rate":...,
// "outcome":...,"exit_code":...,"reason":...,"seconds":...}: a row of --record as JSON lines
// hold it, every field in every row.
JsonObject json_of(const DeviceRecord& record);

}  // namespace brindle::cli
