// A process appending to a record as a run does: record-appender FILE TAG COUNT appends COUNT rows
// whose ports are /dev/TAG-0, /dev/TAG-1, ..., then waits for them to be written. Exit status 0
// when the record took every row; otherwise 1, with the reason on standard error.
#include <cstdio>
#include <string>

#include "line/record_file.h"

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fputs("usage: record-appender FILE TAG COUNT\n", stderr);
        return 2;
    }
    try {
        brindle::RecordFile record(argv[1], "");
        const int count = std::stoi(argv[3]);
        for (int i = 0; i < count; ++i) {
            brindle::DeviceRecord row;
            row.result.port = "/dev/" + std::string(argv[2]) + "-" + std::to_string(i);
            row.result.code = brindle::ExitCode::Completed;
            row.unit_serial = std::string(argv[2]) + "-" + std::to_string(i);
            // Long enough that a row is several writes' worth for a pipe, one for a file.
            row.identity = std::string(3000, 'i');
            record.append(row);
        }
        record.finish();
        if (const std::string error = record.error(); !error.empty()) {
            std::fprintf(stderr, "record-appender: %s\n", error.c_str());
            return 1;
        }
        return 0;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "record-appender: %s\n", error.what());
        return 1;
    }
}
