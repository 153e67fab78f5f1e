// brindle-flash --record as a line uses it, against the simulated device: the unit's identity and
// the engine's own word in every row, a record refused before any port is touched when it is the
// log file or holds other columns, rows that survive a torn file, a record deleted or on a full
// disk during a station, and two processes appending to one record at once.
#include <signal.h>

#include <filesystem>
#include <map>

#include "cli_fixture.h"
#include "firmware/image_digest.h"
#include "line/csv_records.h"
#include "tests/support/csv_reader.h"
#include "tests/support/json_line.h"

namespace brindle::testing {
namespace {

using Row = std::map<std::string, std::string>;

// The record's rows by column name; a failure when any row is not whole or the header not ours.
std::vector<Row> rows_of(const std::string& text) {
    std::vector<Row> rows;
    const auto csv = csv_rows(text);
    EXPECT_FALSE(csv.empty()) << "no header";
    if (csv.empty()) {
        return rows;
    }
    EXPECT_EQ(csv.front(), csv_rows(csv_header() + "\r\n").front());
    for (std::size_t i = 1; i < csv.size(); ++i) {
        EXPECT_EQ(csv[i].size(), csv.front().size()) << "row " << i << " is not whole:\n" << text;
        Row row;
        for (std::size_t column = 0; column < csv[i].size() && column < csv[0].size(); ++column) {
            row[csv[0][column]] = csv[i][column];
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

// The last JSON object of a type on standard output.
std::optional<JsonLine> last_object(const std::string& out, const std::string& type) {
    std::optional<JsonLine> last;
    for (const std::string& line : lines_of(out)) {
        if (auto object = JsonLine::read(line); object && object->text("type") == type) {
            last = std::move(object);
        }
    }
    return last;
}

// What a row says of a device, as the device ended.
struct FieldCase {
    const char* name;
    devsim::Faults faults;
    int exit_code;
    const char* outcome;
    const char* engine_outcome;
};

void PrintTo(const FieldCase& c, std::ostream* out) {
    *out << c.name;
}

class CliRecordFields : public CliTest, public ::testing::WithParamInterface<FieldCase> {};

TEST_P(CliRecordFields, EveryRowNamesTheUnitTheOperatorAndHowFarTheDeviceGot) {
    const FieldCase& c = GetParam();
    start_device(c.faults);
    const auto image = test_image(256 * 8);
    write_image(image);
    // The image as given, not as the record's image_path gives it.
    const std::string given = path_of(".") + "/./app.bin";
    const std::string record = path_of("line.csv");
    child = std::make_unique<ChildProcess>(
        BRINDLE_FLASH_SHORT_TIMING,
        std::vector<std::string>{"--json", "--record", record, "--operator", "Ann Lee, line 2",
                                 "--work-order", "WO \"2026\"-001", "-p", device->port_path(),
                                 given});
    ASSERT_EQ(child->wait_for_exit(kRunDeadline), c.exit_code) << output();

    const auto rows = rows_of(file_text(record));
    ASSERT_EQ(rows.size(), 1u) << file_text(record);
    const Row& row = rows.front();
    EXPECT_EQ(row.at("outcome"), c.outcome);
    EXPECT_EQ(row.at("exit_code"), std::to_string(c.exit_code));
    EXPECT_EQ(row.at("engine_outcome"), c.engine_outcome);
    EXPECT_EQ(row.at("operator"), "Ann Lee, line 2");
    EXPECT_EQ(row.at("work_order"), "WO \"2026\"-001");
    EXPECT_EQ(row.at("unit_serial"), "");
    EXPECT_EQ(row.at("image"), given);
    EXPECT_EQ(row.at("image_path"), path_of("app.bin"));
    EXPECT_EQ(row.at("sha256"), sha256_hex(image));
    // How far the device came, as the run's own result says it.
    const auto result = last_object(child->out(), "result");
    ASSERT_TRUE(result) << output();
    EXPECT_EQ(row.at("bytes_acknowledged"),
              std::to_string(static_cast<long long>(result->number("bytes"))));
    const auto acknowledged = std::stoull(row.at("bytes_acknowledged"));
    if (c.exit_code == 0) {
        EXPECT_EQ(acknowledged, image.size());
    } else {
        EXPECT_LT(acknowledged, image.size());
    }
    if (c.faults.mute_after_package > 0) {
        EXPECT_GT(acknowledged, 0u);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Ends, CliRecordFields,
    ::testing::Values(FieldCase{"Completed", {}, 0, "completed", "completed"},
                      FieldCase{"Silent", {.silent = true}, 4, "no_answer", "no_answer"},
                      // Given up by the command line for want of progress: the engine said nothing
                      // of how it ended.
                      FieldCase{
                          "MuteAfterPackage3", {.mute_after_package = 3}, 5, "timed_out", ""}),
    [](const auto& info) { return std::string(info.param.name); });

// The row names the operation in the record's own word, whichever the run did.
struct OperationCase {
    const char* name;
    bool reset;
    const char* operation;
};

void PrintTo(const OperationCase& c, std::ostream* out) {
    *out << c.name;
}

class CliRecordOperation : public CliTest, public ::testing::WithParamInterface<OperationCase> {};

TEST_P(CliRecordOperation, IsNamedInTheRow) {
    const OperationCase& c = GetParam();
    start_device();
    const std::string record = path_of("line.csv");
    std::vector<std::string> words = {"--record", record, "-p", device->port_path()};
    if (c.reset) {
        words.push_back("--factory-reset");
    } else {
        words.push_back(write_image(test_image(600)));
    }
    child = std::make_unique<ChildProcess>(BRINDLE_FLASH_SHORT_TIMING, words);
    ASSERT_EQ(child->wait_for_exit(kRunDeadline), 0) << output();
    const auto rows = rows_of(file_text(record));
    ASSERT_EQ(rows.size(), 1u) << file_text(record);
    EXPECT_EQ(rows.front().at("operation"), c.operation);
}

INSTANTIATE_TEST_SUITE_P(Operations, CliRecordOperation,
                         ::testing::Values(OperationCase{"Flash", false, "flash"},
                                           OperationCase{"FactoryReset", true, "factory_reset"}),
                         [](const auto& info) { return std::string(info.param.name); });

// A record that cannot be this run's is refused before any port is touched, and left as it was.
struct RefusedCase {
    const char* name;
    // Makes the files; returns the arguments naming them.
    std::function<std::vector<std::string>(CliTest&)> files;
    std::string reason;
};

void PrintTo(const RefusedCase& c, std::ostream* out) {
    *out << c.name;
}

class CliRecordRefused : public CliTest, public ::testing::WithParamInterface<RefusedCase> {};

TEST_P(CliRecordRefused, BeforeAnyPortIsTouched) {
    const RefusedCase& c = GetParam();
    start_device();
    const std::string firmware = write_image(test_image(700));
    std::vector<std::string> args = c.files(*this);
    const std::string record = args.at(1);
    const bool existed = std::filesystem::is_regular_file(record);
    const std::string before = existed ? file_text(record) : "";
    args.insert(args.end(), {"--json", "-p", device->port_path(), firmware});
    ASSERT_EQ(run_to_end(args), 2) << output();
    EXPECT_NE(child->err().find(c.reason), std::string::npos) << output();
    EXPECT_TRUE(device->frames().empty()) << "the port was used";
    if (existed) {
        EXPECT_EQ(file_text(record), before);
    }
    const auto result = last_object(child->out(), "result");
    ASSERT_TRUE(result) << output();
    EXPECT_EQ(result->text("outcome"), "bad_input");
}

std::vector<std::string> record_and_log(CliTest& t, const std::string& record,
                                        const std::string& log) {
    return {"--record", t.path_of(record), "--log-file", t.path_of(log)};
}

std::string write_text(CliTest& t, const std::string& name, const std::string& text) {
    const std::string path = t.path_of(name);
    std::ofstream(path, std::ios::binary) << text;
    return path;
}

const char* const kHeaderBefore =
    "time,host,version,port,serial_number,identity,operation,image,image_bytes,sha256,rate,outcome,"
    "exit_code,reason,seconds";

INSTANTIATE_TEST_SUITE_P(
    Cases, CliRecordRefused,
    ::testing::Values(
        RefusedCase{"TheLogFile", [](CliTest& t) { return record_and_log(t, "x.csv", "x.csv"); },
                    "cannot use the record file "},
        RefusedCase{"TheLogFileThroughALink",
                    [](CliTest& t) {
                        write_text(t, "run.log", "[00:00:00] an earlier run\n");
                        std::filesystem::create_symlink(t.path_of("run.log"),
                                                        t.path_of("record.csv"));
                        return record_and_log(t, "record.csv", "run.log");
                    },
                    "record.csv: it is the log file "},
        RefusedCase{"TheLogFileThroughAHardLink",
                    [](CliTest& t) {
                        write_text(t, "run.log", "");
                        std::filesystem::create_hard_link(t.path_of("run.log"),
                                                          t.path_of("record.jsonl"));
                        return record_and_log(t, "record.jsonl", "run.log");
                    },
                    "record.jsonl: it is the log file "},
        RefusedCase{"AForeignHeader",
                    [](CliTest& t) {
                        write_text(t, "units.csv", "unit,result\r\nA1,ok\r\n");
                        return std::vector<std::string>{"--record", t.path_of("units.csv")};
                    },
                    "units.csv: its header names other columns than this version of "
                    "brindle-flash writes (unit,result where this version writes time,host,"},
        RefusedCase{"TheHeaderOfTheVersionBefore",
                    [](CliTest& t) {
                        write_text(t, "line.csv", std::string(kHeaderBefore) + "\r\n");
                        return std::vector<std::string>{"--record", t.path_of("line.csv")};
                    },
                    std::string("(") + kHeaderBefore + " where this version writes "},
        RefusedCase{"AFolder",
                    [](CliTest& t) {
                        std::filesystem::create_directory(t.path_of("records"));
                        return std::vector<std::string>{"--record", t.path_of("records")};
                    },
                    "records: Is a directory"}),
    [](const auto& info) { return std::string(info.param.name); });

// A record left with a torn last row (a crash, a power loss) keeps it on a line of its own.
TEST_F(CliTest, ARowAfterATornOneStandsOnItsOwnLine) {
    start_device();
    const std::string firmware = write_image(test_image(700));
    const std::string record = write_text(
        *this, "line.csv",
        csv_header() + "\r\n" + "2026-12-17T04:00:00+01:00,bench,1.2.5,/dev/ttyUSB3,,,fla");
    ASSERT_EQ(run_to_end({"--record", record, "-p", device->port_path(), firmware}), 0) << output();
    const auto rows = csv_rows(file_text(record));
    ASSERT_EQ(rows.size(), 3u) << file_text(record);
    EXPECT_EQ(rows[1].size(), 7u);
    ASSERT_EQ(rows[2].size(), rows[0].size()) << file_text(record);
    EXPECT_EQ(rows[2][3], device->port_path());
    EXPECT_EQ(rows[2][11], "completed");
}

// Two runs appending to one record at once, the first making it: one header, every row whole.
TEST_F(CliTest, TwoProcessesAppendingAtOnceLeaveEveryRowWholeAndOneHeader) {
    const std::string record = path_of("shared.csv");
    constexpr int kRows = 300;
    ChildProcess first(RECORD_APPENDER, {record, "a", std::to_string(kRows)});
    ChildProcess second(RECORD_APPENDER, {record, "b", std::to_string(kRows)});
    ASSERT_EQ(first.wait_for_exit(kRunDeadline), 0) << first.err();
    ASSERT_EQ(second.wait_for_exit(kRunDeadline), 0) << second.err();

    const std::string text = file_text(record);
    const auto rows = rows_of(text);
    ASSERT_EQ(rows.size(), 2u * kRows);
    std::map<std::string, int> seen;
    for (const Row& row : rows) {
        EXPECT_EQ(row.at("unit_serial"), row.at("port").substr(5));
        EXPECT_EQ(row.at("identity"), std::string(3000, 'i'));
        seen[row.at("port")] += 1;
    }
    for (const char* tag : {"a", "b"}) {
        for (int i = 0; i < kRows; ++i) {
            const std::string port = "/dev/" + std::string(tag) + "-" + std::to_string(i);
            EXPECT_EQ(seen[port], 1) << port;
        }
    }
}

// A station whose record is deleted, or whose disk is full for a while: the rows go on.
class CliStationRecordFile : public CliTest {
  public:
    void SetUp() override { std::filesystem::create_directory(path_of("fixtures")); }
    void TearDown() override {
        child.reset();
        devices_.clear();
    }

    std::string link_path(const std::string& name) const {
        return path_of("fixtures") + "/" + name;
    }

    void start_station(std::vector<std::string> args) {
        args.insert(args.begin(), {"--station", "-p", path_of("fixtures") + "/dev*"});
        child = std::make_unique<ChildProcess>(BRINDLE_FLASH_SHORT_TIMING, args);
        ASSERT_TRUE(child->wait_for_stderr("waiting for devices", kRunDeadline)) << output();
    }

    // A simulated device plugged in as fixture name.
    void plug(const std::string& name) {
        devices_.push_back(std::make_unique<devsim::SimulatedDevice>());
        std::filesystem::create_symlink(devices_.back()->port_path(), link_path(name));
    }

    // Plugs a device in as fixture name and waits for the station to say it completed.
    ::testing::AssertionResult flashed(const std::string& name) {
        plug(name);
        if (!child->wait_for_stderr("brindle-flash: " + link_path(name) + " completed",
                                    kRunDeadline)) {
            return ::testing::AssertionFailure() << name << " did not complete\n" << output();
        }
        return ::testing::AssertionSuccess();
    }

    int stop() {
        child->send_signal(SIGINT);
        return child->wait_for_exit(kRunDeadline).value_or(-1);
    }

  private:
    std::vector<std::unique_ptr<devsim::SimulatedDevice>> devices_;
};

TEST_F(CliStationRecordFile, ARecordDeletedIsMadeAgainWithItsHeader) {
    const std::string record = path_of("line.csv");
    start_station({"--record", record, write_image(test_image(700))});
    ASSERT_TRUE(flashed("dev0"));
    ASSERT_EQ(rows_of(file_text(record)).size(), 1u);
    std::filesystem::remove(record);
    ASSERT_TRUE(flashed("dev1"));
    ASSERT_EQ(stop(), 0) << output();
    const auto rows = rows_of(file_text(record));
    ASSERT_EQ(rows.size(), 1u) << file_text(record);
    EXPECT_EQ(rows.front().at("port"), link_path("dev1"));
}

// A record whose last row was torn before the station started: the row that follows stands on its
// own line, and the station says what it found.
TEST_F(CliStationRecordFile, ATornLastRowIsClosedAndSaid) {
    const std::string record = write_text(
        *this, "line.csv",
        csv_header() + "\r\n" + "2026-12-17T04:00:00+01:00,bench,1.2.5,/dev/ttyUSB3,,,fla");
    start_station({"--record", record, write_image(test_image(700))});
    ASSERT_TRUE(flashed("dev0"));
    ASSERT_TRUE(
        child->wait_for_stderr("the record file " + record + " ended in a torn row", kRunDeadline))
        << output();
    ASSERT_EQ(stop(), 0) << output();
    const auto rows = csv_rows(file_text(record));
    ASSERT_EQ(rows.size(), 3u) << file_text(record);
    EXPECT_EQ(rows[1].size(), 7u);
    ASSERT_EQ(rows[2].size(), rows[0].size()) << file_text(record);
    EXPECT_EQ(rows[2][3], link_path("dev0"));
}

// The record's name leads to a full disk (/dev/full) while a device ends, then to a file again:
// the row waits, and is written once the file takes it.
TEST_F(CliStationRecordFile, RowsWaitForAFullDiskAndAreWrittenWhenItTakesThemAgain) {
    const std::string record = path_of("line.csv");
    std::filesystem::create_symlink("/dev/full", record);
    start_station({"--record", record, write_image(test_image(700))});
    ASSERT_TRUE(flashed("dev0"));
    std::filesystem::remove(record);
    std::filesystem::create_symlink(path_of("line-real.csv"), record);
    ASSERT_EQ(stop(), 0) << output();
    const auto rows = rows_of(file_text(record));
    ASSERT_EQ(rows.size(), 1u) << file_text(record) << output();
    EXPECT_EQ(rows.front().at("port"), link_path("dev0"));
    EXPECT_EQ(rows.front().at("outcome"), "completed");
}

// An image replaced while the station waits is refused by the engine as the device's flash reads
// it: the row keeps the exit status's word and gives the engine's own.
TEST_F(CliStationRecordFile, ARowGivesTheEnginesOwnOutcome) {
    const auto image = test_image(700);
    const std::string record = path_of("line.csv");
    const std::string firmware = write_image(image);
    start_station({"--record", record, "--expect-sha256", sha256_hex(image), firmware});
    auto other = image;
    other[10] ^= 0xFF;
    write_image(other);
    plug("dev0");
    ASSERT_TRUE(
        child->wait_for_stderr("brindle-flash: " + link_path("dev0") + " bad_input", kRunDeadline))
        << output();
    ASSERT_EQ(stop(), 2) << output();
    const auto rows = rows_of(file_text(record));
    ASSERT_EQ(rows.size(), 1u) << file_text(record);
    EXPECT_EQ(rows.front().at("outcome"), "bad_input");
    EXPECT_EQ(rows.front().at("exit_code"), "2");
    EXPECT_EQ(rows.front().at("engine_outcome"), "file_refused");
    EXPECT_EQ(rows.front().at("bytes_acknowledged"), "0");
}

}  // namespace
}  // namespace brindle::testing
