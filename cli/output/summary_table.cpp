/*
 * Reduces the results of several ports to one exit status and lays them out as a plain-text table,
 * a sentence and a record. most_serious picks the failure that stands for the run by one fixed
 * ranking; run_status adds the state of the log file on top. The record takes its code from
 * run_status, while the sentence asks most_serious directly, so a failed log shows in the record
 * but not in the sentence. Nothing is printed or kept between calls.
 */
#include "cli/output/summary_table.h"

#include <algorithm>
#include <array>

#include "base/text_format.h"

namespace brindle::cli {
namespace {

// The rank is the position in kOrder, because the numeric exit statuses do not rise with gravity:
// NoAnswer is status 4 yet ranks 3, below BadInput, which is status 2 and ranks 6. A code absent
// from the list gets the list's size, 8, and so outranks even Interrupted at 7; a new ExitCode
// needs its place here.
int seriousness(ExitCode code) {
    constexpr std::array kOrder = {ExitCode::Completed,       ExitCode::LogFailed,
                                   ExitCode::PortUnavailable, ExitCode::NoAnswer,
                                   ExitCode::TimedOut,        ExitCode::OperationError,
                                   ExitCode::BadInput,        ExitCode::Interrupted};
    return static_cast<int>(std::find(kOrder.begin(), kOrder.end(), code) - kOrder.begin());
}

std::size_t completed_count(const std::vector<PortResult>& results) {
    return static_cast<std::size_t>(
        std::count_if(results.begin(), results.end(),
                      [](const PortResult& result) { return result.code == ExitCode::Completed; }));
}

// Blanks go in front when right is set: "512" at width 5 becomes two blanks and "512". Text
// already as long as width comes back whole, never cut.
std::string padded(std::string text, std::size_t width, bool right = false) {
    if (text.size() < width) {
        text.insert(right ? 0 : text.size(), width - text.size(), ' ');
    }
    return text;
}

}  // namespace

ExitCode most_serious(const std::vector<PortResult>& results) {
    // No results at all give Completed, the value the search starts from.
    ExitCode worst = ExitCode::Completed;
    for (const PortResult& result : results) {
        if (seriousness(result.code) > seriousness(worst)) {
            worst = result.code;
        }
    }
    return worst;
}

ExitCode run_status(const std::vector<PortResult>& results, const std::string& log_error) {
    const ExitCode worst = most_serious(results);
    return worst == ExitCode::Completed && !log_error.empty() ? ExitCode::LogFailed : worst;
}

std::vector<std::string> summary_table(const std::vector<PortResult>& results) {
    // The image's column only when an image was read: a factory reset sends none.
    const bool images = std::any_of(results.begin(), results.end(), [](const PortResult& result) {
        return !result.sha256.empty();
    });
    std::vector<std::array<std::string, 6>> cells = {
        {"PORT", "OUTCOME", "BYTES", "SECONDS", images ? "IMAGE SHA-256" : "", "REASON"}};
    for (const PortResult& result : results) {
        // The dash marks a port whose image was not read among others that have one; without an
        // image column the cell stays empty.
        cells.push_back({result.port, outcome_name(result.code), with_thousands(result.bytes),
                         seconds_text(result.seconds),
                         images && result.sha256.empty() ? "-" : result.sha256,
                         result.code == ExitCode::Completed ? "" : result.message});
    }
    // Five widths for six columns: the reason comes last and is never padded, so a long one widens
    // no other row.
    std::array<std::size_t, 5> widths{};
    for (const auto& row : cells) {
        for (std::size_t column = 0; column < widths.size(); ++column) {
            widths[column] = std::max(widths[column], row[column].size());
        }
    }
    std::vector<std::string> lines;
    for (const auto& row : cells) {
        std::string line = padded(row[0], widths[0]) + "  " + padded(row[1], widths[1]) + "  " +
                           padded(row[2], widths[2], true) + "  " + padded(row[3], widths[3], true);
        if (images) {
            line += "  " + padded(row[4], widths[4]);
        }
        if (!row[5].empty()) {
            line += "  " + row[5];
        }
        lines.push_back(line);
    }
    return lines;
}

std::string summary_line(const std::vector<PortResult>& results) {
    std::string line = std::to_string(completed_count(results)) + " of " +
                       std::to_string(results.size()) + " devices completed";
    const ExitCode worst = most_serious(results);
    if (worst != ExitCode::Completed) {
        line += std::string("; the most serious failure: ") + outcome_name(worst) +
                " (exit status " + std::to_string(to_int(worst)) + ")";
    }
    return line;
}

RunSummary summarise(const std::vector<PortResult>& results, double seconds,
                     const std::string& log_error) {
    std::uint64_t bytes = 0;
    // Bytes acknowledged on a port that failed count too, so the total can be more than the
    // completed devices took.
    for (const PortResult& result : results) {
        bytes += result.bytes;
    }
    return {run_status(results, log_error),
            results.size(),
            completed_count(results),
            bytes,
            seconds,
            log_error};
}

}  // namespace brindle::cli
