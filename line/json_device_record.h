// A row of the record as a JSON line, as a ".jsonl" record holds it (line/record_file.h).
#pragma once

#include "line/device_record.h"
#include "line/json_output.h"

namespace brindle {

// {"type":"device","time":...,"host":...,"version":...,"port":...,"serial_number":...,
// "identity":...,"operation":...,"image":...,"image_bytes":...,"sha256":...,"rate":...,
// "outcome":...,"exit_code":...,"reason":...,"seconds":...,"unit_serial":...,"operator":...,
// "work_order":...,"bytes_acknowledged":...,"engine_outcome":...,"image_path":...}: a row of
// --record as JSON lines hold it, every field in every row.
JsonObject json_of(const DeviceRecord& record);

}  // namespace brindle
