#include "cli/run/run_end.h"

#include "base/text_format.h"
#include "cli/output/log_file.h"
#include "cli/output/shared_console.h"
#include "cli/output/summary_table.h"
#include "cli/records/json_records.h"
#include "line/device_recorder.h"

namespace brindle::cli {
namespace {

// What became of standard output and standard error, each told on the other: an output that
// closed or that dropped lines has said so itself only where it could.
void report_outputs(SharedConsole& console) {
    const OutputStream& out = console.out();
    if (console.mode().json) {
        if (const std::string error = out.error(); !error.empty()) {
            console.line("brindle-flash: " +
                         (out.closed() ? "standard output was closed (" + error + ")"
                                       : "cannot write to standard output: " + error) +
                         ": the JSON lines after that were not written; the operations went on "
                         "to their ends");
        } else if (const std::size_t lost = out.lost(); lost > 0) {
            console.line("brindle-flash: " + with_thousands(lost) +
                         " JSON lines were dropped: standard output was not read in time");
        }
    }
    const OutputStream& err = console.err();
    const std::string error = err.error();
    const std::size_t lost = err.lost();
    if (console.mode().json && (!error.empty() || lost > 0)) {
        JsonObject object;
        object.text("type", "output").text("output", "stderr");
        if (!error.empty()) {
            object.text("error", error);
        }
        object.integer("lost_lines", static_cast<std::int64_t>(lost));
        console.json(object.str());
    }
}

// Why the log file or the record could not be written whole; "" when both were.
std::string files_error(LogFile* log_file, DeviceRecorder& recorder) {
    std::string error;
    if (log_file != nullptr) {
        log_file->finish();
        error = log_file->error();
    }
    if (const std::string record_error = recorder.finish(); !record_error.empty()) {
        error += (error.empty() ? "" : "; ") + record_error;
    }
    return error;
}

}  // namespace

ExitCode end_run(SharedConsole& console, const std::vector<PortResult>& results, bool table,
                 LogFile* log_file, DeviceRecorder& recorder,
                 std::chrono::steady_clock::time_point started) {
    const OutputMode& mode = console.mode();
    // The files' own end first: whether they could be written decides the run's status.
    const std::string log_error = files_error(log_file, recorder);
    const ExitCode code = run_status(results, log_error);

    console.close_rows();
    if (table && !mode.quiet) {
        if (!results.empty()) {
            // On a terminal a row longer than the line would wrap and break the table: cut it,
            // and give the reasons it cut in full below.
            const std::size_t width = mode.terminal ? console.width() : 0;
            bool cut = false;
            for (const std::string& line : summary_table(results)) {
                const std::string shown = width > 0 ? cut_to_width(line, width) : line;
                cut = cut || shown.size() < line.size();
                console.line(shown);
            }
            if (cut) {
                for (const PortResult& result : results) {
                    if (result.code != ExitCode::Completed) {
                        console.line(result.port + ": " + result.message);
                    }
                }
            }
        }
        console.line("brindle-flash: " + summary_line(results));
    }
    if (!log_error.empty()) {
        console.line(std::string("brindle-flash: ") + outcome_name(ExitCode::LogFailed) + ": " +
                     log_error);
    }
    report_outputs(console);
    if (mode.json) {
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        console.json(json_of(summarise(results, seconds, log_error)).str());
        // Standard output ends first, so that standard error can say what it could not take.
        if (!console.finish_json() && console.out().error().empty()) {
            console.line("brindle-flash: standard output took nothing at the end: its last " +
                         with_thousands(console.out().waiting()) +
                         " JSON lines, the summary among them, were not written");
        }
    }
    return code;
}

}  // namespace brindle::cli
