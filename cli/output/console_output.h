// What brindle-flash writes for one port: the log on standard error as the window shows it, a
// progress bar when standard error is a terminal, JSON lines on standard output and the log file.
// Not thread-safe: the port's console front end serialises every call; the console it shares with
// other ports keeps their lines apart. No call waits for an output: each is queued for the
// output's own writer.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>

#include "base/text_format.h"
#include "cli/options/output_mode.h"
#include "cli/output/log_line.h"
#include "cli/records/records.h"
#include "line/exit_codes.h"
#include "line/run_output.h"
#include "operation/events.h"

namespace brindle::cli {

class LogFile;
class SharedConsole;

// "[######------]  47%  1925/4096 pkg  492,800/1,048,576 B  45.2 kB/s  0:12 left" in at most
// width characters: fields that do not fit are left out whole, the rate first, then the time
// left, the bytes and the packages; only the bar itself is ever cut.
std::string progress_bar(const Progress& progress, std::size_t width);

class ConsoleOutput : public RunOutput {
  public:
    // One port with the console to itself; its JSON objects name no port.
    ConsoleOutput(OutputMode mode, std::FILE* err, std::FILE* out);
    // Port row of the console's ports. With more than one port, every line on standard error
    // names its port; every JSON object does, always. log_file may be null.
    ConsoleOutput(SharedConsole& console, std::size_t row, std::string port, LogFile* log_file);
    ~ConsoleOutput();

    // package_step: a line that only marks a package's step, hidden behind the progress bar on a
    // terminal unless verbose.
    void log(const std::string& time_of_day, const std::string& message, Tone tone,
             bool package_step = false) override;
    void status(const std::string& message, Tone tone) override;
    void progress(const Progress& progress) override;
    // The end: a message on standard error (always for a failure; with several ports the summary
    // table says it), the "result" object and the log file's line; of the port's operation, with
    // the image bytes the device acknowledged and the image read for it, if any.
    void result(const PortResult& result) override;
    // The end of a command that ran no operation.
    void result(const CommandEnd& end);

  private:
    void draw_bar(bool now);
    // json: the end's object as a line of JSON output, its port named.
    void end(ExitCode code, const std::string& message, const std::string& json,
             const std::string& logged);

    std::unique_ptr<SharedConsole> own_console_;
    SharedConsole& console_;
    const OutputMode mode_;
    const std::size_t row_;
    const std::string port_;
    const bool labelled_;  // lines on standard error name the port
    LogFile* const log_file_;
    Progress last_;
};

}  // namespace brindle::cli
