// The command line's records (cli/records/records.h) as JSON objects, one a line on standard output, each
// with its "type" first. The console adds the port the object belongs to.
#pragma once

#include "cli/records/records.h"
#include "line/json_output.h"
#include "line/run_output.h"

namespace brindle::cli {

// {"type":"log","time":...,"message":...,"color":...}
JsonObject json_of(const LogRecord& line);
// {"type":"status","message":...,"color":...}
JsonObject json_of(const StatusRecord& status);
// {"type":"progress","percent":...,"package":...,"packages":...,"bytes_sent":...,
// "total_bytes":..., then "bytes_per_second" and "seconds_left" once measured}
JsonObject json_of(const Progress& progress);
// {"type":"result","outcome":...,"exit_code":...,"message":...,"seconds":...}
JsonObject json_of(const CommandEnd& end);
// The same, then "bytes", and "sha256" and "image_bytes" when an image was read.
JsonObject json_of(const PortResult& result);
// {"type":"summary","outcome":...,"exit_code":...,"ports":...,"completed":...,"failed":...,
// "bytes":...,"seconds":...}, then "log_error" when the log file could not be written whole.
JsonObject json_of(const RunSummary& summary);
// {"type":"port","name":...,"choice":...,"description":...,"manufacturer":...,"vendor_id":...,
// "product_id":...,"serial_number":...,"hardware_id":...,"identity":...}
JsonObject json_of(const PortListing& port);

}  // namespace brindle::cli
