// The record as a run appends to it, against the faults a production line meets: a row torn by a
// crash at the file's end, a record deleted or rotated away, a folder or a FIFO where it was, a
// file that takes only part of a row (a size limit), a full disk. Whatever happens, every row is
// whole and on a line of its own, the CSV record has its header once, a failure is said while it
// lasts with the system's reason, and no row is lost once the file takes rows again.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include "line/csv_records.h"
#include "line/record_file.h"
#include "testing/temp_folder.h"
#include "tests/support/csv_reader.h"
#include "tests/support/json_line.h"

namespace brindle::testing {
namespace {

using namespace std::chrono_literals;

constexpr auto kDeadline = 30s;

// A regular file's whole content; "" for anything else (a FIFO would wait for a writer).
std::string text_of(const std::string& path) {
    if (!std::filesystem::is_regular_file(path)) {
        return "";
    }
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

void write_text(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

DeviceRecord row_for(const std::string& port) {
    DeviceRecord record;
    record.time = "2026-12-17T04:05:06+01:00";
    record.host = "bench";
    record.version = "1.0";
    record.operation = "flash";
    record.image = "app.bin";
    record.image_path = "/srv/images/app.bin";
    record.rate = 115200;
    record.unit_serial = "UNIT-" + port.substr(port.rfind('/') + 1);
    record.operator_name = "Ann";
    record.work_order = "WO-7";
    record.result.port = port;
    record.result.code = ExitCode::Completed;
    record.result.ended = shown::Ended{.outcome = Outcome::completed};
    record.result.seconds = 1.5;
    record.result.bytes = 20480;
    record.result.sha256 = std::string(64, 'a');
    record.result.image_bytes = 20480;
    return record;
}

// Waits for the record to reach a state; the deadline only stops a hang.
::testing::AssertionResult reaches(const RecordFile& record,
                                   const std::function<bool(const RecordState&)>& wanted,
                                   const char* what) {
    const auto deadline = std::chrono::steady_clock::now() + kDeadline;
    while (std::chrono::steady_clock::now() < deadline) {
        if (wanted(record.state())) {
            return ::testing::AssertionSuccess();
        }
        std::this_thread::sleep_for(20ms);
    }
    const RecordState state = record.state();
    return ::testing::AssertionFailure()
           << "the record never " << what << ": written " << state.written << ", pending "
           << state.pending << ", failure \"" << state.failure << "\"";
}

// The ports of the rows of ours in the record, checked whole: every field of a CSV row, with the
// header once and first, or a JSON line that reads as one object. Lines of others (a torn row)
// are passed over but must stand on lines of their own.
std::vector<std::string> whole_rows(const std::string& text, bool json_lines) {
    std::vector<std::string> ports;
    if (!text.empty()) {
        EXPECT_EQ(text.back(), '\n') << "the record does not end with a line end:\n" << text;
    }
    if (json_lines) {
        std::istringstream lines(text);
        for (std::string line; std::getline(lines, line);) {
            if (const auto object = JsonLine::read(line);
                object && object->text("type") == "device") {
                EXPECT_EQ(object->text("unit_serial"), "UNIT-" + object->text("port").substr(5));
                EXPECT_EQ(object->text("work_order"), "WO-7");
                ports.push_back(object->text("port"));
            } else {
                EXPECT_EQ(line.find("/dev/row"), std::string::npos)
                    << "a row of ours torn: " << line;
            }
        }
        return ports;
    }
    const auto rows = csv_rows(text);
    const auto header = csv_rows(csv_header() + "\r\n").front();
    EXPECT_FALSE(rows.empty());
    if (rows.empty()) {
        return ports;
    }
    EXPECT_EQ(rows.front(), header);
    for (std::size_t i = 1; i < rows.size(); ++i) {
        EXPECT_NE(rows[i], header) << "a second header at row " << i;
        if (rows[i].size() == header.size()) {
            EXPECT_EQ(rows[i][11], "completed");
            EXPECT_EQ(rows[i][15], "UNIT-" + rows[i][3].substr(5));
            EXPECT_EQ(rows[i][20], "/srv/images/app.bin");
            ports.push_back(rows[i][3]);
        } else {
            for (const std::string& field : rows[i]) {
                EXPECT_EQ(field.find("/dev/row"), std::string::npos) << "a row of ours torn";
            }
        }
    }
    return ports;
}

struct RecordFault {
    const char* name;
    const char* file;  // the record's name in the test's folder: ".csv", or ".jsonl"
    // Before the run: what a previous run or a crash left.
    std::function<void(const std::string& path)> before;
    // After the first row was written.
    std::function<void(const std::string& path)> fault;
    // After the failure was seen: the file takes rows again.
    std::function<void(const std::string& path)> mend;
    std::string failure;      // said while the fault lasts; "" when the rows just go on
    std::size_t torn = 0;     // torn last rows found and closed
    std::size_t in_file = 2;  // rows of ours in the file at the end
};

void PrintTo(const RecordFault& c, std::ostream* out) {
    *out << c.name;
}

const std::string kTornCsvRow = "2026-12-17T04:00:00+01:00,bench,1.0,/dev/ttyUSB9,,,fla";

class RecordFaults : public ::testing::TestWithParam<RecordFault> {
  public:
    void TearDown() override {
        // A size limit a case set, lifted whatever became of the case.
        ::setrlimit(RLIMIT_FSIZE, &limit_);
        ::signal(SIGXFSZ, SIG_DFL);
    }

    void SetUp() override { ::getrlimit(RLIMIT_FSIZE, &limit_); }

  protected:
    TempFolder folder_;
    rlimit limit_{};
};

TEST_P(RecordFaults, EveryRowIsWholeAndNoneIsLost) {
    const RecordFault& c = GetParam();
    const std::string path = folder_.path_of(std::string("record") + c.file);
    const bool json_lines = std::string(c.file) == ".jsonl";
    if (c.before) {
        c.before(path);
    }
    RecordFile record(path, "");
    record.append(row_for("/dev/row1"));
    ASSERT_TRUE(reaches(
        record, [](const auto& s) { return s.written == 1; }, "took row 1"));
    if (c.fault) {
        c.fault(path);
    }
    const std::string before_row_2 = text_of(path);
    record.append(row_for("/dev/row2"));
    if (!c.failure.empty()) {
        ASSERT_TRUE(reaches(
            record, [&](const auto& s) { return s.failure.find(c.failure) != std::string::npos; },
            "said the failure"));
        const RecordState failing = record.state();
        EXPECT_EQ(failing.pending, 1u);
        EXPECT_EQ(failing.written, 1u);
        EXPECT_NE(failing.failure.find("cannot "), std::string::npos) << failing.failure;
        EXPECT_NE(failing.failure.find(path), std::string::npos) << failing.failure;
        // Nothing of the row is left behind by the failed writes.
        EXPECT_EQ(text_of(path), before_row_2);
        c.mend(path);
        record.retry();
    }
    ASSERT_TRUE(reaches(
        record, [](const auto& s) { return s.written == 2; }, "took row 2"));
    record.append(row_for("/dev/row3"));
    record.finish();
    EXPECT_EQ(record.error(), "");
    const RecordState state = record.state();
    EXPECT_EQ(state.written, 3u);
    EXPECT_EQ(state.pending, 0u);
    EXPECT_EQ(state.failure, "");
    EXPECT_EQ(state.torn, c.torn);

    const std::string text = text_of(path);
    std::vector<std::string> expected = {"/dev/row1", "/dev/row2", "/dev/row3"};
    expected.erase(expected.begin(), expected.end() - static_cast<long>(c.in_file));
    EXPECT_EQ(whole_rows(text, json_lines), expected) << text;
}

// A file system of 64 KiB that the case fills; mounting needs root, and is skipped without it.
class SmallDisk {
  public:
    explicit SmallDisk(const std::string& at) : at_(at) {
        std::filesystem::create_directories(at);
        mounted_ = ::mount("tmpfs", at.c_str(), "tmpfs", 0, "size=64k") == 0;
        reason_ = mounted_ ? "" : std::strerror(errno);
    }
    ~SmallDisk() {
        if (mounted_) {
            ::umount2(at_.c_str(), MNT_DETACH);
        }
    }
    bool mounted() const { return mounted_; }
    const std::string& reason() const { return reason_; }

    // Fills what is left with a file of its own, written until the disk takes no more.
    void fill() const {
        std::ofstream filler(at_ + "/filler", std::ios::binary);
        const std::string block(512, 'x');
        while (filler.write(block.data(), block.size()) && filler.flush()) {
        }
    }
    void empty() const { std::filesystem::remove(at_ + "/filler"); }

  private:
    std::string at_;
    bool mounted_ = false;
    std::string reason_;
};

TEST(RecordFullDisk, SaysSoAtOnceAndWritesTheRowsWhenSpaceComesBack) {
    TempFolder folder;
    const SmallDisk disk(folder.path_of("disk"));
    if (!disk.mounted()) {
        GTEST_SKIP() << "cannot mount a small tmpfs here (" << disk.reason()
                     << "): RecordFaults.EveryRowIsWholeAndNoneIsLost/AFileSizeLimit covers the "
                        "write that the file takes only in part";
    }
    const std::string path = folder.path_of("disk/record.csv");
    RecordFile record(path, "");
    record.append(row_for("/dev/row1"));
    ASSERT_TRUE(reaches(
        record, [](const auto& s) { return s.written == 1; }, "took row 1"));
    disk.fill();
    const std::string before = text_of(path);
    // Rows longer than a page of the file system: the first takes the slack of the file's last
    // page and then finds the disk full.
    for (const char* port : {"/dev/row2", "/dev/row3", "/dev/row4"}) {
        DeviceRecord row = row_for(port);
        row.identity = std::string(6000, 'i');
        record.append(row);
    }
    ASSERT_TRUE(reaches(
        record,
        [](const auto& s) {
            return s.failure.find("No space left on device") != std::string::npos && s.pending == 3;
        },
        "said the disk is full"));
    EXPECT_EQ(text_of(path), before);
    // Were the run to end now, the rows missing would be named.
    const std::string error = record.error();
    EXPECT_TRUE(
        error.starts_with("cannot write to the record file " + path + ": No space left on device"))
        << error;
    EXPECT_TRUE(
        error.ends_with("; 3 rows were not written, those of /dev/row2, /dev/row3, /dev/row4"))
        << error;
    disk.empty();
    record.retry();
    ASSERT_TRUE(reaches(
        record, [](const auto& s) { return s.written == 4; }, "took every row"));
    record.finish();
    EXPECT_EQ(record.error(), "");
    EXPECT_EQ(record.state().failure, "");
    const std::vector<std::string> all = {"/dev/row1", "/dev/row2", "/dev/row3", "/dev/row4"};
    EXPECT_EQ(whole_rows(text_of(path), false), all);
}

// A file size limit that lets the file grow by a few bytes: the write takes part of the row, the
// next none (File too large); the part is cut off. SIGXFSZ is ignored as brindle-flash ignores it.
void limit_growth(const std::string& path) {
    ::signal(SIGXFSZ, SIG_IGN);
    const auto size = static_cast<rlim_t>(std::filesystem::file_size(path));
    rlimit limit{};
    ::getrlimit(RLIMIT_FSIZE, &limit);
    limit.rlim_cur = size + 20;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0) << std::strerror(errno);
}

void lift_limit(const std::string&) {
    rlimit limit{};
    ::getrlimit(RLIMIT_FSIZE, &limit);
    limit.rlim_cur = limit.rlim_max;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0) << std::strerror(errno);
}

void remove_file(const std::string& path) {
    std::filesystem::remove(path);
}

void folder_in_its_place(const std::string& path) {
    std::filesystem::remove(path);
    std::filesystem::create_directory(path);
}

void fifo_in_its_place(const std::string& path) {
    std::filesystem::remove(path);
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RecordFaults,
    ::testing::Values(
        RecordFault{"Steady", ".csv", nullptr, nullptr, nullptr, "", 0, 3},
        RecordFault{
            "ATornLastRow", ".csv",
            [](const std::string& path) { write_text(path, csv_header() + "\r\n" + kTornCsvRow); },
            nullptr, nullptr, "", 1, 3},
        RecordFault{"ARowTornBetweenItsCarriageReturnAndLineFeed", ".csv",
                    [](const std::string& path) {
                        write_text(path, csv_header() + "\r\n" + kTornCsvRow + "\r");
                    },
                    nullptr, nullptr, "", 1, 3},
        RecordFault{"ATornJsonLine", ".jsonl",
                    [](const std::string& path) {
                        write_text(path, "{\"type\":\"device\",\"time\":\"2026-12-17T04:00");
                    },
                    nullptr, nullptr, "", 1, 3},
        RecordFault{"AnEmptyFileLeftBehind", ".csv",
                    [](const std::string& path) { write_text(path, ""); }, nullptr, nullptr, "", 0,
                    3},
        RecordFault{"DeletedMidRun", ".csv", nullptr, remove_file, nullptr, "", 0, 2},
        RecordFault{"RotatedMidRun", ".csv", nullptr,
                    [](const std::string& path) { std::filesystem::rename(path, path + ".1"); },
                    nullptr, "", 0, 2},
        RecordFault{"AFolderInItsPlace", ".csv", nullptr, folder_in_its_place,
                    [](const std::string& path) { std::filesystem::remove(path); },
                    "Is a directory", 0, 2},
        RecordFault{"AFifoInItsPlace", ".jsonl", nullptr, fifo_in_its_place, remove_file,
                    "it is a FIFO, not a regular file", 0, 2},
        RecordFault{"AFileSizeLimit", ".csv", nullptr, limit_growth, lift_limit,
                    "File too large (it took 20 of the row's", 0, 3}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace brindle::testing
