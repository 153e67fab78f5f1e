// A device's record row as CSV and as a JSON line, for texts that a port name, an image's file name
// or a device's error may hold: each field comes back whole from a reader of the format.
#include <gtest/gtest.h>

#include "line/csv_records.h"
#include "line/json_device_record.h"
#include "line/record_encoding.h"
#include "tests/support/csv_reader.h"
#include "tests/support/json_line.h"

namespace brindle::testing {
namespace {

// The name becomes the last part of the test's name, where GoogleTest takes only letters, digits
// and underscores, so the text itself could not serve there.
struct AwkwardText {
    const char* name;
    std::string text;
};

// The leading :: matters: inside brindle::testing a bare testing:: would be looked up in this
// namespace and not in GoogleTest's.
class RecordEncoding : public ::testing::TestWithParam<AwkwardText> {};

// Puts one text into the serial number, the image, the port and the message, and behind a fixed
// prefix into the identity; the remaining values are constants, so tests can expect literals. The
// unit serial, operator, work order, image path, acknowledged bytes and engine outcome stay at
// their defaults. The other builders start from this record and override fields, so a changed
// constant here also changes the rows they expect.
DeviceRecord record_with(const std::string& text) {
    DeviceRecord record;
    record.time = "2026-12-17T04:05:06+01:00";
    record.host = "bench";
    record.version = "1.0";
    record.serial_number = text;
    record.identity = "usb:0403:6001 serial:" + text;
    record.operation = "flash";
    record.image = text;
    record.rate = 115200;
    record.result.port = text;
    // A failing code is needed for the text to come back as the reason: a completed row leaves
    // that column empty whatever the message says.
    record.result.code = ExitCode::OperationError;
    record.result.message = text;
    record.result.seconds = 1.5;
    record.result.sha256 = std::string(64, 'a');
    record.result.image_bytes = 20480;
    return record;
}

TEST_P(RecordEncoding, EveryFieldComesBackWhole) {
    const std::string& text = GetParam().text;
    const DeviceRecord record = record_with(text);

    // Joined with the line ends the record file uses. In the LineBreaks case the text holds a CR
    // LF of its own, so getting exactly two rows shows that a quoted break does not end a row.
    const auto rows = csv_rows(csv_header() + "\r\n" + csv_of(record) + "\r\n");
    ASSERT_EQ(rows.size(), 2u);
    const std::vector<std::string>& header = rows[0];
    // Equal widths make the lookup below sound: an index found in the header is then valid in the
    // row too.
    ASSERT_EQ(rows[1].size(), header.size()) << csv_of(record);
    // Looks a field up by its column's name. A missing column gives a marker text, so the
    // comparison fails and names the column instead of reading past the end of the row.
    const auto csv = [&](const std::string& column) {
        const auto at = std::find(header.begin(), header.end(), column);
        return at == header.end() ? "<no column " + column + ">" : rows[1][at - header.begin()];
    };
    const auto json = JsonLine::read(json_of(record).str());
    // Stops the test here, because the checks below dereference the result.
    ASSERT_TRUE(json) << json_of(record).str();
    // These four carry the text unchanged; the reason is filled from result.message.
    for (const char* column : {"port", "serial_number", "image", "reason"}) {
        EXPECT_EQ(csv(column), text) << column;
        EXPECT_EQ(json->text(column), text) << column;
    }
    // Checked apart from the loop because the text sits behind a prefix here: a comma or quote in
    // the middle of a field must survive as well.
    EXPECT_EQ(csv("identity"), record.identity);
    EXPECT_EQ(csv("outcome"), "error");
    EXPECT_EQ(csv("exit_code"), "1");
    EXPECT_EQ(csv("rate"), "115200");
    EXPECT_EQ(csv("image_bytes"), "20480");
    EXPECT_EQ(csv("seconds"), "1.50");
    EXPECT_EQ(csv("time"), record.time);
    EXPECT_EQ(json->number("exit_code"), 1);
    EXPECT_EQ(json->number("image_bytes"), 20480);
}

// OnlyAQuote is the shortest text needing both rules of CSV quoting: the quote is doubled and the
// field enclosed, which makes four quotes in a row. Everything mixes a separator, a line break and
// adjacent quotes, so a reader that loses count of the quotes splits the field in the wrong place.
INSTANTIATE_TEST_SUITE_P(
    Texts, RecordEncoding,
    ::testing::Values(AwkwardText{"Plain", "/dev/ttyUSB0"}, AwkwardText{"Empty", ""},
                      AwkwardText{"Comma", "release 1,2.bin"},
                      AwkwardText{"Quotes", "the \"golden\" image"},
                      AwkwardText{"OnlyAQuote", "\""},
                      AwkwardText{"LineBreaks", "no answer\nfrom the device\r\nat all"},
                      AwkwardText{"SpacesAtTheEnds", " padded "},
                      AwkwardText{"Everything", "\",\r\n\"\","}),
    [](const auto& info) { return std::string(info.param.name); });

// A comma, a quote or a line break causes quoting; slashes do not. Quotes inside are doubled
// before the field is enclosed, so the 8 characters of say "hi" become 12: two for the doubling
// and two for the enclosing pair.
TEST(RecordEncodingCsv, QuotesOnlyWhereAFieldNeedsIt) {
    EXPECT_EQ(csv_field("/dev/ttyUSB0"), "/dev/ttyUSB0");
    EXPECT_EQ(csv_field("a,b"), "\"a,b\"");
    EXPECT_EQ(csv_field("say \"hi\""), "\"say \"\"hi\"\"\"");
    EXPECT_EQ(csv_field("two\nlines"), "\"two\nlines\"");
}

// The record still holds 20480 image bytes from record_with, and a message is set. The empty
// columns therefore show that the CSV writer blanks them itself, the size for a record with
// neither image nor checksum and the reason for a completed one.
TEST(RecordEncodingCsv, AResetHasNoImageAndACompletionNoReason) {
    DeviceRecord record = record_with("x");
    record.operation = "factory_reset";
    record.image.clear();
    record.result.sha256.clear();
    record.result.code = ExitCode::Completed;
    record.result.message = "Operation completed successfully in 1.5 seconds";
    const auto rows = csv_rows(csv_header() + "\r\n" + csv_of(record) + "\r\n");
    ASSERT_EQ(rows.size(), 2u);
    std::map<std::string, std::string> row;
    for (std::size_t i = 0; i < rows[0].size(); ++i) {
        // The bounds-checked at() makes a row shorter than the header fail the test with an
        // exception.
        row[rows[0][i]] = rows[1].at(i);
    }
    EXPECT_EQ(row["image"], "");
    EXPECT_EQ(row["image_bytes"], "");
    EXPECT_EQ(row["sha256"], "");
    EXPECT_EQ(row["reason"], "");
    EXPECT_EQ(row["outcome"], "completed");
}

// Readers of a record go by its bytes: a row of every kind, byte for byte as each encoding writes
// it, so that no rework of the writers moves a column, a quote, a decimal or a key.
struct WrittenRow {
    const char* name;
    DeviceRecord record;
    std::string csv;
    std::string json;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the struct's namespace.
// Without it a failure would print the parameter as raw bytes.
void PrintTo(const WrittenRow& row, std::ostream* out) {
    *out << row.name;
}

// Replaces the shared text with different values for port, serial number and image, so that two
// swapped columns would show.
DeviceRecord completed_flash() {
    DeviceRecord record = record_with("/dev/ttyUSB0");
    record.serial_number = "A1B2C3";
    record.identity = "usb:0403:6001 serial:A1B2C3";
    record.image = "app.bin";
    record.unit_serial = "UNIT-7";
    record.operator_name = "Ann";
    record.work_order = "WO-7";
    record.image_path = "/srv/images/app.bin";
    record.result.code = ExitCode::Completed;
    // Expected in neither encoding: both give an empty reason for a completed operation.
    record.result.message = "firmware flashed into /dev/ttyUSB0: 20,480 bytes in 1.5 s";
    // Has a third decimal so that rounding shows: both encodings write 12.35.
    record.result.seconds = 12.345;
    // Goes to bytes_acknowledged, a separate column from image_bytes even though both hold 20480
    // in this row.
    record.result.bytes = 20480;
    record.result.ended = shown::Ended{.outcome = Outcome::completed};
    return record;
}

// Covers the empty side of the formats: a zero rate and image size are blank in CSV but 0 in JSON,
// and 0.004 seconds becomes 0.00. No engine outcome is set, so that column is empty while outcome
// still says interrupted, taken from the exit code.
DeviceRecord interrupted_reset() {
    DeviceRecord record = record_with("COM3");
    record.operation = "factory_reset";
    record.image.clear();
    record.rate = 0;
    record.result.code = ExitCode::Interrupted;
    record.result.message = "interrupted by SIGINT: the operation was stopped, and the port closed";
    record.result.seconds = 0.004;
    record.result.sha256.clear();
    record.result.image_bytes = 0;
    return record;
}

// The image keeps its name although there is no checksum or size, so only those two columns are
// blank. Its quotes are doubled in CSV and escaped with backslashes in JSON. The row also tells
// two columns apart: outcome is bad_input, from the exit code, and engine_outcome is file_refused,
// from result.ended.
DeviceRecord refused_file() {
    DeviceRecord record = record_with("tcp://bench:4001");
    record.image = "the \"golden\" image.hex";
    record.result.code = ExitCode::BadInput;
    record.result.message = "cannot use the firmware file: line 3, no record";
    record.result.seconds = 2;
    record.result.sha256.clear();
    record.result.image_bytes = 0;
    record.result.ended = shown::Ended{.outcome = Outcome::file_refused};
    return record;
}

class RecordBytes : public ::testing::TestWithParam<WrittenRow> {};

// Position matters as well as name: whole_rows in record_file_test.cpp reads columns 3, 11, 15 and
// 20, counted from 0, as port, outcome, unit_serial and image_path. A column inserted before the
// end would shift them.
TEST(RecordBytesHeader, NamesEveryColumnInItsPlace) {
    EXPECT_EQ(csv_header(),
              "time,host,version,port,serial_number,identity,operation,image,image_bytes,sha256,"
              "rate,outcome,exit_code,reason,seconds,unit_serial,operator,work_order,"
              "bytes_acknowledged,engine_outcome,image_path");
}

// The expected texts have no line end, since the encoder supplies that separately.
TEST_P(RecordBytes, EachEncodingWritesTheRowAsBefore) {
    EXPECT_EQ(csv_of(GetParam().record), GetParam().csv);
    EXPECT_EQ(json_of(GetParam().record).str(), GetParam().json);
}

// To check a CSV text, count its commas: in InterruptedReset the five after factory_reset enclose
// four empty fields, namely image, image_bytes, sha256 and rate. The JSON texts keep those keys,
// with "" or 0 as the value, and start with a type key that has no CSV column.
INSTANTIATE_TEST_SUITE_P(
    Rows, RecordBytes,
    ::testing::Values(
        WrittenRow{
            "CompletedFlash", completed_flash(),
            "2026-12-17T04:05:06+01:00,bench,1.0,/dev/ttyUSB0,A1B2C3,usb:0403:6001 "
            "serial:A1B2C3,flash,"
            "app.bin,20480," +
                std::string(64, 'a') +
                ",115200,completed,0,,12.35,UNIT-7,Ann,WO-7,20480,completed,/srv/images/app.bin",
            R"({"type":"device","time":"2026-12-17T04:05:06+01:00","host":"bench","version":"1.0",)"
            R"("port":"/dev/ttyUSB0","serial_number":"A1B2C3",)"
            R"("identity":"usb:0403:6001 serial:A1B2C3","operation":"flash","image":"app.bin",)"
            R"("image_bytes":20480,"sha256":")" +
                std::string(64, 'a') +
                R"(","rate":115200,"outcome":"completed","exit_code":0,"reason":"",)"
                R"("seconds":12.35,"unit_serial":"UNIT-7","operator":"Ann","work_order":"WO-7",)"
                R"("bytes_acknowledged":20480,"engine_outcome":"completed",)"
                R"("image_path":"/srv/images/app.bin"})"},
        WrittenRow{
            "InterruptedReset", interrupted_reset(),
            "2026-12-17T04:05:06+01:00,bench,1.0,COM3,COM3,usb:0403:6001 "
            "serial:COM3,factory_reset,,,,,"
            "interrupted,130,\"interrupted by SIGINT: the operation was stopped, and the port "
            "closed\",0.00,,,,0,,",
            R"({"type":"device","time":"2026-12-17T04:05:06+01:00","host":"bench","version":"1.0",)"
            R"("port":"COM3","serial_number":"COM3","identity":"usb:0403:6001 serial:COM3",)"
            R"("operation":"factory_reset","image":"","image_bytes":0,"sha256":"","rate":0,)"
            R"("outcome":"interrupted","exit_code":130,)"
            R"("reason":"interrupted by SIGINT: the operation was stopped, and the port closed",)"
            R"("seconds":0.00,"unit_serial":"","operator":"","work_order":"",)"
            R"("bytes_acknowledged":0,"engine_outcome":"","image_path":""})"},
        WrittenRow{
            "RefusedFile", refused_file(),
            "2026-12-17T04:05:06+01:00,bench,1.0,tcp://bench:4001,tcp://bench:4001,"
            "usb:0403:6001 serial:tcp://bench:4001,flash,\"the \"\"golden\"\" image.hex\",,,"
            "115200,bad_input,2,\"cannot use the firmware file: line 3, no record\",2.00,,,,0,"
            "file_refused,",
            R"({"type":"device","time":"2026-12-17T04:05:06+01:00","host":"bench","version":"1.0",)"
            R"("port":"tcp://bench:4001","serial_number":"tcp://bench:4001",)"
            R"("identity":"usb:0403:6001 serial:tcp://bench:4001","operation":"flash",)"
            R"("image":"the \"golden\" image.hex","image_bytes":0,"sha256":"","rate":115200,)"
            R"("outcome":"bad_input","exit_code":2,)"
            R"("reason":"cannot use the firmware file: line 3, no record","seconds":2.00,)"
            R"("unit_serial":"","operator":"","work_order":"","bytes_acknowledged":0,)"
            R"("engine_outcome":"file_refused","image_path":""})"}),
    [](const auto& info) { return std::string(info.param.name); });

// A record's name chooses its encoding; a name that only resembles ".jsonl" is CSV.
struct NamedRecord {
    const char* name;
    const char* path;
    // Qualified because the test fixture RecordEncoding above hides the enumeration of the same
    // name in this namespace.
    brindle::RecordEncoding encoding;
};

class RecordEncodingChoice : public ::testing::TestWithParam<NamedRecord> {};

// The test creates nothing at these paths, so the choice has to work for a record that does not
// exist yet.
TEST_P(RecordEncodingChoice, TheNameChoosesTheEncoding) {
    EXPECT_EQ(encoding_of(GetParam().path), GetParam().encoding);
}

// Only the very end of the name counts: run.jsonl.1 contains .jsonl but ends in .1, so it is CSV,
// as is a name with no ending.
INSTANTIATE_TEST_SUITE_P(
    Names, RecordEncodingChoice,
    ::testing::Values(
        NamedRecord{"Csv", "run.csv", brindle::RecordEncoding::csv},
        NamedRecord{"NoEnding", "/srv/line/record", brindle::RecordEncoding::csv},
        NamedRecord{"JsonLines", "/srv/line/run.jsonl", brindle::RecordEncoding::json_lines},
        NamedRecord{"JsonLinesMovedAside", "run.jsonl.1", brindle::RecordEncoding::csv},
        NamedRecord{"Json", "run.json", brindle::RecordEncoding::csv}),
    [](const auto& info) { return std::string(info.param.name); });

// What the record file writes with each encoding: its header once, then rows with their line ends.
TEST(RecordEncoders, EachGivesItsHeaderRowsAndLineEnd) {
    const DeviceRecord record = completed_flash();
    const RecordEncoder csv = encoder_for(brindle::RecordEncoding::csv);
    EXPECT_EQ(csv.header, csv_header() + "\r\n");
    EXPECT_EQ(csv.line_end, "\r\n");
    EXPECT_EQ(csv.row(record), csv_of(record));
    const RecordEncoder json = encoder_for(brindle::RecordEncoding::json_lines);
    // JSON lines carry their keys in each row, so a new file starts directly with a row.
    EXPECT_EQ(json.header, "");
    EXPECT_EQ(json.line_end, "\n");
    EXPECT_EQ(json.row(record), json_of(record).str());
}

}  // namespace
}  // namespace brindle::testing
