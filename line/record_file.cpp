#include "line/record_file.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>

#include "base/text_format.h"
#include "line/appended_file.h"
#include "line/record_encoding.h"
#include "line/record_io.h"
#include "line/row_append.h"

namespace brindle {
namespace {

using Clock = std::chrono::steady_clock;

// How soon the writer tries a failing file again by itself.
constexpr auto kRetryEvery = std::chrono::seconds(1);
// How long finish waits for a file that takes no row and says no failure: a disk that hangs.
constexpr auto kFinishGrace = std::chrono::seconds(5);
// How long the end waits for a writer still in a write before it leaves it behind.
constexpr auto kStopGrace = std::chrono::seconds(1);

[[noreturn]] void refuse(const std::string& path, const std::string& why) {
    throw LogFileRefused("cannot use the record file " + path + ": " + why);
}

// A CSV record begun by another version, or by something else, would mix two sets of columns
// under one header.
void check_header(const std::string& path, int fd, const std::string& header) {
    std::string error;
    const auto end = file_end(fd, error);
    if (!end || !end->regular || end->size == 0) {
        return;
    }
    std::string first = file_start(fd, header.size() + 1);
    first = first.substr(0, first.find('\n'));
    if (first + '\n' == header) {
        return;
    }
    if (first.ends_with('\r')) {
        first.pop_back();
    }
    refuse(path, "its header names other columns than this version of brindle-flash writes (" +
                     (first.empty() ? std::string("an empty first line") : first) +
                     " where this version writes " + header.substr(0, header.size() - 2) +
                     "): name a new record file, or move this one aside");
}

}  // namespace

struct RecordFile::Shared {
    RecordEncoder encoder;
    RecordTarget target;
    std::mutex mutex;
    std::condition_variable changed;
    struct Row {
        std::string port;  // whose row it is, to name it if it is never written
        std::string text;
    };
    std::deque<Row> rows;  // waiting, the oldest first
    bool writing = false;  // the writer has the front row out
    bool retry = false;
    bool stop = false;
    bool stopped = false;
    std::size_t written = 0;
    std::size_t failures = 0;  // writes that failed
    std::size_t torn = 0;
    std::string failure;

    void write_rows() {
        std::unique_lock lock(mutex);
        auto next_try = Clock::now();
        // A row is due while the file takes rows, and a failing file is tried again when asked
        // or at its time.
        const auto due = [&] {
            return !rows.empty() && (failure.empty() || retry || Clock::now() >= next_try);
        };
        for (;;) {
            while (!stop && !due()) {
                if (rows.empty()) {
                    changed.wait(lock);
                } else {
                    changed.wait_until(lock, next_try);
                }
            }
            if (stop) {
                break;
            }
            retry = false;
            const std::string row = rows.front().text;
            writing = true;
            lock.unlock();
            const RowAppend appended = append_row(target, row);
            lock.lock();
            writing = false;
            if (appended.whole) {
                rows.pop_front();
                ++written;
                torn += appended.mended ? 1 : 0;
                failure.clear();
            } else {
                failure = appended.failure;
                ++failures;
                next_try = Clock::now() + kRetryEvery;
            }
            changed.notify_all();
        }
        stopped = true;
        changed.notify_all();
    }
};

RecordFile::RecordFile(const std::string& path, const std::string& firmware,
                       const std::string& log_file)
    : shared_(std::make_shared<Shared>()) {
    shared_->encoder = encoder_for(encoding_of(path));
    shared_->target =
        RecordTarget{path, firmware, shared_->encoder.header, shared_->encoder.line_end};
    const int fd = open_log_file(path, firmware, "record file", FileAccess::read_and_append);
    try {
        if (!log_file.empty() && same_regular_file(path, log_file)) {
            refuse(path, "it is the log file " + log_file);
        }
        if (!shared_->target.header.empty()) {
            // Under the lock: another run may be writing the header this moment.
            const bool locked = lock_file(fd).empty();
            check_header(path, fd, shared_->target.header);
            if (locked) {
                unlock_file(fd);
            }
        }
    } catch (...) {
        close_file(fd);
        throw;
    }
    close_file(fd);
    writer_ = std::thread([shared = shared_] { shared->write_rows(); });
}

RecordFile::~RecordFile() {
    stop();
}

void RecordFile::append(const DeviceRecord& record) {
    std::string row = shared_->encoder.row(record) + shared_->encoder.line_end;
    std::lock_guard lock(shared_->mutex);
    shared_->rows.push_back({record.result.port, std::move(row)});
    shared_->changed.notify_all();
}

RecordState RecordFile::state() const {
    std::lock_guard lock(shared_->mutex);
    return RecordState{shared_->written, shared_->rows.size(), shared_->failure, shared_->torn};
}

void RecordFile::retry() {
    std::lock_guard lock(shared_->mutex);
    shared_->retry = true;
    shared_->changed.notify_all();
}

void RecordFile::finish() {
    std::unique_lock lock(shared_->mutex);
    shared_->retry = true;
    shared_->changed.notify_all();
    const auto all_written = [&] { return shared_->rows.empty() && !shared_->writing; };
    // A file that fails once more after the end was asked for is not waited for: it was tried
    // every second while the run lasted. One that is only slow is, while it takes rows.
    const std::size_t failures = shared_->failures;
    std::size_t written = shared_->written;
    for (;;) {
        const bool moved = shared_->changed.wait_for(lock, kFinishGrace, [&] {
            return all_written() || shared_->written != written || shared_->failures != failures;
        });
        if (!moved || all_written() || shared_->failures != failures) {
            return;
        }
        written = shared_->written;
    }
}

void RecordFile::stop() {
    {
        std::unique_lock lock(shared_->mutex);
        shared_->stop = true;
        shared_->changed.notify_all();
        // A writer stuck in a write (a disk that hangs) is left behind: it holds only its own
        // share of the state.
        if (!shared_->changed.wait_for(lock, kStopGrace, [&] { return shared_->stopped; })) {
            writer_.detach();
            return;
        }
    }
    writer_.join();
}

std::string RecordFile::error() const {
    std::lock_guard lock(shared_->mutex);
    const std::string& path = shared_->target.path;
    const std::size_t left = shared_->rows.size();
    if (left == 0) {
        return "";
    }
    // The devices whose rows are missing, so that they can be found and recorded by hand.
    std::string ports;
    for (const Shared::Row& row : shared_->rows) {
        ports += (ports.empty() ? "" : ", ") + row.port;
    }
    const std::string rows =
        left == 1 ? "the row of " + ports + " was not written"
                  : with_thousands(left) + " rows were not written, those of " + ports;
    if (!shared_->failure.empty()) {
        return shared_->failure + "; " + rows;
    }
    return "the record file " + path + " took nothing for a while: " + rows;
}

}  // namespace brindle
