// The record's rows as CSV rows for --record: a header row of the fields' names
// (line/record_fields.h), then one row a device, every field quoted where RFC 4180 needs it, each
// row ending in CRLF. A count the row does not know is an empty field; seconds have two decimals.
#pragma once

#include <string>
#include <string_view>

#include "line/device_record.h"

namespace brindle {

// text as one CSV field: as it is, or in double quotes with each quote doubled when it holds a
// comma, a quote, a line break or a space at either end.
std::string csv_field(std::string_view text);

// "time,host,version,port,...": the fields' names in their order, without its CRLF.
std::string csv_header();
// The device's row, its fields in the header's order, without its CRLF.
std::string csv_of(const DeviceRecord& record);

}  // namespace brindle
