#include "cli/output/output_stream.h"

#include <cerrno>
#include <deque>
#include <iterator>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "cli/output/terminal.h"

namespace brindle::cli {
namespace {

using Clock = std::chrono::steady_clock;

constexpr auto kRedrawInterval = std::chrono::milliseconds(100);
constexpr std::size_t kDefaultWidth = 80;
// One write takes at most this much, so that a reader that comes back sees lines soon.
constexpr std::size_t kChunk = 64 * 1024;

struct Entry {
    std::string text;
    std::size_t key = 0;
    bool keyed = false;
    std::size_t lost = 0;  // a note standing for this many dropped lines
    // Where the rows were closed: lines before it go above their last drawing, lines after it
    // below, and the rows are never drawn again.
    bool closes_rows = false;
};

}  // namespace

struct OutputStream::State {
    const int fd;
    const bool owns_fd;
    const std::string name;
    const std::size_t bound;
    const LostNote lost_note;

    std::mutex mutex;
    std::condition_variable wake;      // the writer waits for work
    std::condition_variable progress;  // finish waits for the writer
    std::deque<Entry> queue;
    std::size_t queued_lines = 0;  // entries that are lines, not notes
    std::size_t lost = 0;
    std::string error;
    bool closed = false;  // the error is the reader's leaving or a closed descriptor
    bool writing = false;
    bool stopping = false;
    bool abandoned = false;  // finish gave up: a writer that comes back writes nothing more
    bool done = false;       // the writer has returned
    Clock::time_point last_taken = Clock::now();

    std::vector<std::string> rows;  // an empty row takes no line
    std::size_t rows_shown = 0;     // the lines the rows took when last drawn
    bool rows_dirty = false;
    bool rows_now = false;
    bool rows_closed = false;  // their close is queued or done
    Clock::time_point drawn_at{};

    State(int fd_, bool owns, std::string name_, std::size_t bound_, LostNote note)
        : fd(fd_),
          owns_fd(owns),
          name(std::move(name_)),
          bound(bound_),
          lost_note(std::move(note)) {}
    ~State() {
        if (owns_fd) {
            close_descriptor(fd);
        }
    }

    // Work arrives at an idle output: its wait for the output counts from now, not from its
    // last write, which may be long past.
    void work_arrives() {
        if (queue.empty() && !writing && !rows_dirty) {
            last_taken = Clock::now();
        }
    }

    bool rows_due(Clock::time_point now) const {
        return rows_dirty && (rows_now || now - drawn_at >= kRedrawInterval);
    }

    std::size_t columns() const {
        const std::size_t known = terminal_columns(fd);
        return (known > 0 ? known : kDefaultWidth) - 1;
    }

    void clear_rows(std::string& out) {
        if (rows_shown == 0) {
            return;
        }
        // Back to the first row and clear from there down.
        if (rows_shown == 1) {
            out += "\r\033[K";
        } else {
            out += "\r\033[" + std::to_string(rows_shown - 1) + "A\033[J";
        }
        rows_shown = 0;
    }

    void draw_rows(std::string& out, Clock::time_point now) {
        const std::size_t width = columns();
        for (const std::string& row : rows) {
            if (row.empty()) {
                continue;
            }
            if (rows_shown > 0) {
                out += '\n';
            }
            out += cut_to_width(row, width);
            ++rows_shown;
        }
        rows_dirty = false;
        rows_now = false;
        drawn_at = now;
    }

    // What goes out next, under the lock.
    std::string compose(Clock::time_point now) {
        std::string out;
        bool redraw = rows_shown > 0 || rows_dirty;
        clear_rows(out);
        while (!queue.empty() && out.size() < kChunk) {
            Entry& entry = queue.front();
            if (entry.closes_rows) {
                if (redraw && !rows.empty()) {
                    draw_rows(out, now);
                    if (rows_shown > 0) {
                        out += '\n';
                    }
                }
                rows.clear();
                rows_shown = 0;
                rows_dirty = false;
                redraw = false;
            } else {
                out += entry.lost > 0 ? lost_note(entry.lost) : std::move(entry.text);
                out += '\n';
                if (entry.lost == 0) {
                    --queued_lines;
                }
            }
            queue.pop_front();
        }
        if (redraw && !rows.empty()) {
            draw_rows(out, now);
        }
        return out;
    }

    // Writes all of out; 0 or the system's error number of why it could not.
    int put(const std::string& out) {
        std::size_t sent = 0;
        while (sent < out.size()) {
            int error_number = 0;
            const long put = write_some(fd, out.data() + sent, out.size() - sent, error_number);
            if (put <= 0) {
                return error_number;
            }
            sent += static_cast<std::size_t>(put);
            std::lock_guard lock(mutex);
            last_taken = Clock::now();
        }
        return 0;
    }

    void run() {
        std::unique_lock lock(mutex);
        for (;;) {
            if (!error.empty() || abandoned) {
                break;
            }
            const auto now = Clock::now();
            if (queue.empty() && !rows_due(now)) {
                if (stopping && !rows_dirty) {
                    break;
                }
                if (rows_dirty) {
                    wake.wait_until(lock, drawn_at + kRedrawInterval);
                } else {
                    wake.wait(lock);
                }
                continue;
            }
            const std::string out = compose(now);
            if (out.empty()) {
                continue;
            }
            writing = true;
            last_taken = now;
            lock.unlock();
            const int failed = put(out);
            lock.lock();
            writing = false;
            if (failed != 0) {
                error = system_error_text(failed);
                closed = failed == EPIPE || failed == EBADF;
                queue.clear();
                queued_lines = 0;
            }
            progress.notify_all();
        }
        done = true;
        progress.notify_all();
    }
};

OutputStream::OutputStream(int fd, std::string name, std::size_t bound, LostNote lost_note,
                           bool owns_fd)
    : state_(std::make_shared<State>(fd, owns_fd, std::move(name), bound, std::move(lost_note))) {
    // The thread shares the state, so that a writer left stuck in a write outlives the stream.
    std::thread([state = state_] { state->run(); }).detach();
}

OutputStream::~OutputStream() {
    finish(kFinishGrace);
    std::lock_guard lock(state_->mutex);
    state_->abandoned = true;
    state_->wake.notify_all();
}

const std::string& OutputStream::name() const {
    return state_->name;
}

void OutputStream::line(std::string text) {
    State& s = *state_;
    std::lock_guard lock(s.mutex);
    if (!s.error.empty() || s.abandoned) {
        return;
    }
    if (s.queued_lines >= s.bound) {
        ++s.lost;
        // One note for lines dropped in a row, after the last line kept; progress lines merged
        // since may follow it.
        auto at = s.queue.end();
        while (at != s.queue.begin() && std::prev(at)->keyed) {
            --at;
        }
        if (at != s.queue.begin() && std::prev(at)->lost > 0) {
            ++std::prev(at)->lost;
        } else {
            s.queue.insert(at, Entry{{}, 0, false, 1});
        }
        return;
    }
    s.work_arrives();
    s.queue.push_back(Entry{std::move(text)});
    ++s.queued_lines;
    s.wake.notify_one();
}

void OutputStream::latest(std::size_t key, std::string text) {
    State& s = *state_;
    std::lock_guard lock(s.mutex);
    if (!s.error.empty() || s.abandoned) {
        return;
    }
    for (auto at = s.queue.begin(); at != s.queue.end(); ++at) {
        if (at->keyed && at->key == key) {
            s.queue.erase(at);
            --s.queued_lines;
            break;
        }
    }
    s.work_arrives();
    s.queue.push_back(Entry{std::move(text), key, true});
    ++s.queued_lines;
    s.wake.notify_one();
}

void OutputStream::keep_rows(std::size_t rows) {
    std::lock_guard lock(state_->mutex);
    if (!state_->rows_closed) {
        state_->rows.resize(rows);
    }
}

void OutputStream::set_row(std::size_t row, std::string text, bool now) {
    State& s = *state_;
    std::lock_guard lock(s.mutex);
    if (row >= s.rows.size() || s.rows_closed) {
        return;
    }
    s.work_arrives();
    s.rows[row] = std::move(text);
    s.rows_dirty = true;
    s.rows_now = s.rows_now || now;
    s.wake.notify_one();
}

void OutputStream::close_rows() {
    State& s = *state_;
    std::lock_guard lock(s.mutex);
    if (s.rows.empty() || s.rows_closed || !s.error.empty() || s.abandoned) {
        return;
    }
    s.rows_closed = true;
    s.work_arrives();
    s.queue.push_back(Entry{{}, 0, false, 0, true});
    s.wake.notify_one();
}

std::size_t OutputStream::width() const {
    return state_->columns();
}

bool OutputStream::finish(std::chrono::milliseconds stall) {
    State& s = *state_;
    std::unique_lock lock(s.mutex);
    s.stopping = true;
    s.wake.notify_all();
    for (;;) {
        if (s.done || !s.error.empty()) {
            return s.error.empty() && s.queue.empty();
        }
        if (s.queue.empty() && !s.writing && !s.rows_dirty) {
            return true;
        }
        const auto give_up = s.last_taken + stall;
        if (Clock::now() >= give_up) {
            return false;
        }
        s.progress.wait_until(lock, give_up);
    }
}

std::size_t OutputStream::lost() const {
    std::lock_guard lock(state_->mutex);
    return state_->lost;
}

std::size_t OutputStream::waiting() const {
    std::lock_guard lock(state_->mutex);
    return state_->queued_lines;
}

std::string OutputStream::error() const {
    std::lock_guard lock(state_->mutex);
    return state_->error;
}

bool OutputStream::closed() const {
    std::lock_guard lock(state_->mutex);
    return state_->closed;
}

std::string cut_to_width(const std::string& text, std::size_t width) {
    std::size_t characters = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // A byte that starts a character, not one that continues it.
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
            if (characters == width) {
                return text.substr(0, i);
            }
            ++characters;
        }
    }
    return text;
}

}  // namespace brindle::cli
