// Rows a second that --record writes whole: each row opened by the record's name, locked, checked
// for a torn end, written in one write and closed, as a run writes it; alone, and with a second
// record on the same file taking turns under the lock. A station writes a row a device, a few a
// minute; the figure says how far the record's care is from ever holding a line back.
//
// Usage: brindle-record-benchmark [Google Benchmark options]
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "line/record_file.h"

namespace {

brindle::DeviceRecord a_row(int i) {
    brindle::DeviceRecord row;
    row.time = "2026-12-17T04:05:06+01:00";
    row.host = "bench";
    row.version = "1.0";
    row.operation = "flash";
    row.image = "app.bin";
    row.image_path = "/srv/images/app.bin";
    row.rate = 921600;
    row.result.port = "/dev/serial/by-id/usb-FTDI_FT232R_A1B2C3-if00-port0";
    row.result.code = brindle::ExitCode::Completed;
    row.result.seconds = 1.68;
    row.result.bytes = 20480;
    row.result.image_bytes = 20480;
    row.result.sha256 = std::string(64, 'a');
    row.unit_serial = "UNIT-" + std::to_string(i);
    return row;
}

void rows(benchmark::State& state, const char* name, int writers) {
    const std::string path = (std::filesystem::temp_directory_path() / name).string();
    std::filesystem::remove(path);
    constexpr int kRows = 1000;
    for (auto _ : state) {
        std::vector<std::unique_ptr<brindle::RecordFile>> records;
        for (int w = 0; w < writers; ++w) {
            records.push_back(std::make_unique<brindle::RecordFile>(path, ""));
        }
        for (int i = 0; i < kRows; ++i) {
            records[static_cast<std::size_t>(i % writers)]->append(a_row(i));
        }
        for (auto& record : records) {
            record->finish();
            if (!record->error().empty()) {
                state.SkipWithError(record->error().c_str());
            }
        }
    }
    state.counters["rows_per_second"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * kRows, benchmark::Counter::kIsRate);
    std::filesystem::remove(path);
}

}  // namespace

BENCHMARK_CAPTURE(rows, csv_one_writer, "brindle-record-benchmark.csv", 1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(rows, csv_two_writers, "brindle-record-benchmark-2.csv", 2)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(rows, json_lines_one_writer, "brindle-record-benchmark.jsonl", 1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

BENCHMARK_MAIN();
