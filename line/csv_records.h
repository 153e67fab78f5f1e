// The record's rows (line/device_record.h) as CSV rows for --record: a header row,
// then one row a device, every field quoted where RFC 4180 needs it, each row ending in CRLF.
#pragma once

#include <string>
#include <string_view>

#include "line/device_record.h"

namespace brindle {

// text as one CSV field: as it is, or in double quotes with each quote doubled when it holds a
// comma, a quote, a line break or a space at either end.
std::string csv_field(std::string_view text);

// "time,host,version,port,serial_number,identity,operation,image,image_bytes,sha256,rate,
// outcome,exit_code,reason,seconds,unit_serial,operator,work_order,bytes_acknowledged,
// engine_outcome,image_path", without its CRLF. Columns are only ever added at the end, so that
// a reader by column name reads every version's rows.
std::string csv_header();
// The device's row, its fields in the header's order, without its CRLF.
std::string csv_of(const DeviceRecord& record);

}  // namespace brindle
