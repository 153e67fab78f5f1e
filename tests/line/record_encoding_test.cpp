// A device's record row as CSV and as a JSON line, for texts that a port name, an image's file name
// or a device's error may hold: each field comes back whole from a reader of the format.
#include <gtest/gtest.h>

#include "cli/records/json_records.h"
#include "line/csv_records.h"
#include "tests/support/csv_reader.h"
#include "tests/support/json_line.h"

namespace brindle::testing {
namespace {

struct AwkwardText {
    const char* name;
    std::string text;
};

class RecordEncoding : public ::testing::TestWithParam<AwkwardText> {};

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

    const auto rows = csv_rows(csv_header() + "\r\n" + csv_of(record) + "\r\n");
    ASSERT_EQ(rows.size(), 2u);
    const std::vector<std::string>& header = rows[0];
    ASSERT_EQ(rows[1].size(), header.size()) << csv_of(record);
    const auto csv = [&](const std::string& column) {
        const auto at = std::find(header.begin(), header.end(), column);
        return at == header.end() ? "<no column " + column + ">" : rows[1][at - header.begin()];
    };
    const auto json = JsonLine::read(json_of(record).str());
    ASSERT_TRUE(json) << json_of(record).str();
    for (const char* column : {"port", "serial_number", "image", "reason"}) {
        EXPECT_EQ(csv(column), text) << column;
        EXPECT_EQ(json->text(column), text) << column;
    }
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

TEST(RecordEncodingCsv, QuotesOnlyWhereAFieldNeedsIt) {
    EXPECT_EQ(csv_field("/dev/ttyUSB0"), "/dev/ttyUSB0");
    EXPECT_EQ(csv_field("a,b"), "\"a,b\"");
    EXPECT_EQ(csv_field("say \"hi\""), "\"say \"\"hi\"\"\"");
    EXPECT_EQ(csv_field("two\nlines"), "\"two\nlines\"");
}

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
        row[rows[0][i]] = rows[1].at(i);
    }
    EXPECT_EQ(row["image"], "");
    EXPECT_EQ(row["image_bytes"], "");
    EXPECT_EQ(row["sha256"], "");
    EXPECT_EQ(row["reason"], "");
    EXPECT_EQ(row["outcome"], "completed");
}

}  // namespace
}  // namespace brindle::testing
