// A row of the record as a JSON line, as a ".jsonl" record holds it (line/record_file.h).
#pragma once

#include "line/device_record.h"
#include "line/json_output.h"

namespace brindle {

// {"type":"device","time":...,"host":...,...}: a row of --record as JSON lines hold it, every field
// (line/record_fields.h) in every row, in their order; a count is a number even where the row does
// not know it (0).
JsonObject json_of(const DeviceRecord& record);

}  // namespace brindle
