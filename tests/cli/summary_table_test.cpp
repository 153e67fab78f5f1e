// The end of a run on several ports: the exit status, the table and the JSON summary.
#include "cli/output/summary_table.h"

#include <gtest/gtest.h>

#include "cli/options/options.h"
#include "cli/records/json_records.h"
#include "tests/support/json_line.h"

namespace brindle::cli {
namespace {

// Gives a failure a reason that names its port and a completed port none. The 1.5 seconds and 0
// bytes are filler; the tests that use this helper look only at the code.
PortResult ended(ExitCode code, const std::string& port = "/dev/ttyUSB0") {
    return {port, code, code == ExitCode::Completed ? "" : "why " + port, 1.5, 0};
}

struct SeriousCase {
    // Doubles as the suffix of the test's name, so it may hold only letters, digits and
    // underscores.
    const char* name;
    std::vector<ExitCode> codes;
    ExitCode most_serious;
};

void PrintTo(const SeriousCase& c, std::ostream* out) {
    *out << c.name;
}

class MostSerious : public ::testing::TestWithParam<SeriousCase> {};

TEST_P(MostSerious, IsTheExitStatusOfTheRun) {
    std::vector<PortResult> results;
    for (const ExitCode code : GetParam().codes) {
        results.push_back(ended(code));
    }
    // Compared as integers, so a mismatch prints the exit statuses themselves.
    EXPECT_EQ(to_int(most_serious(results)), to_int(GetParam().most_serious));
}

// The most serious code stands first, in the middle or last depending on the row, so picking a
// result by its position would not pass.
INSTANTIATE_TEST_SUITE_P(
    Rows, MostSerious,
    ::testing::Values(
        SeriousCase{
            "AllCompleted", {ExitCode::Completed, ExitCode::Completed}, ExitCode::Completed},
        SeriousCase{"OneFailureAmongCompleted",
                    {ExitCode::Completed, ExitCode::NoAnswer, ExitCode::Completed},
                    ExitCode::NoAnswer},
        SeriousCase{"NoAnswerOverPort",
                    {ExitCode::PortUnavailable, ExitCode::NoAnswer},
                    ExitCode::NoAnswer},
        SeriousCase{
            "TimeOutOverNoAnswer", {ExitCode::NoAnswer, ExitCode::TimedOut}, ExitCode::TimedOut},
        SeriousCase{"ErrorOverTimeOut",
                    {ExitCode::TimedOut, ExitCode::OperationError, ExitCode::PortUnavailable},
                    ExitCode::OperationError},
        SeriousCase{"BadInputOverError",
                    {ExitCode::OperationError, ExitCode::BadInput},
                    ExitCode::BadInput},
        SeriousCase{"InterruptedOverAll",
                    {ExitCode::BadInput, ExitCode::Interrupted, ExitCode::OperationError,
                     ExitCode::Completed},
                    ExitCode::Interrupted}),
    [](const ::testing::TestParamInfo<SeriousCase>& info) { return info.param.name; });

// The order stands here twice, as a list of codes and as the numbers quoted from the help. A
// change of the order has to be made in both, and in most_serious.
TEST(MostSerious, FollowsTheOrderTheHelpDocuments) {
    const std::vector<ExitCode> documented = {ExitCode::Interrupted,    ExitCode::BadInput,
                                              ExitCode::OperationError, ExitCode::TimedOut,
                                              ExitCode::NoAnswer,       ExitCode::PortUnavailable};
    EXPECT_NE(help_text().find("from the most serious down: 130, 2, 1, 5, 4, 3"),
              std::string::npos);
    // Checks each of the 15 pairs the six failures form, so two neighbours swapped in the ranking
    // are caught too.
    for (std::size_t more = 0; more < documented.size(); ++more) {
        for (std::size_t less = more + 1; less < documented.size(); ++less) {
            // The less serious result comes first, so keeping the first failure found would fail
            // here.
            EXPECT_EQ(to_int(most_serious({ended(documented[less]), ended(documented[more])})),
                      to_int(documented[more]));
        }
    }
}

// A column is as wide as its widest cell or heading: 1,048,576 makes BYTES nine wide. Numbers
// align right, text aligns left. A completed port shows no reason, even though its result carries
// "flashed", and its line ends without trailing spaces.
TEST(SummaryTable, APortALineWithItsOutcomeBytesSecondsAndTheReasonOfAFailure) {
    const std::vector<PortResult> results = {
        {"/dev/ttyUSB0", ExitCode::Completed, "flashed", 12.5, 1048576},
        {"/dev/pts/12", ExitCode::NoAnswer, "no answer from the bootloader", 3.25, 0},
    };
    EXPECT_EQ(summary_table(results),
              (std::vector<std::string>{
                  "PORT          OUTCOME        BYTES  SECONDS  REASON",
                  "/dev/ttyUSB0  completed  1,048,576    12.50",
                  "/dev/pts/12   no_answer          0     3.25  no answer from the bootloader",
              }));
    EXPECT_EQ(summary_line(results),
              "1 of 2 devices completed; the most serious failure: no_answer (exit status 4)");
    // With no failure the line stops after the count, without the clause on the most serious one.
    EXPECT_EQ(summary_line({results[0]}), "1 of 1 devices completed");
}

// The image column appears as soon as one result carries a digest; the table in the test above,
// where none does, has no such column.
TEST(SummaryTable, NamesTheImageEachPortReadWhenAnyReadOne) {
    // As long as a SHA-256 in hex, which sets the column's width: the 13-character heading is
    // followed by 51 spaces and the "-" of a port without an image by 63.
    const std::string sha(64, 'a');
    const std::vector<PortResult> results = {
        {"/dev/ttyUSB0", ExitCode::Completed, "flashed", 1.5, 256, sha, 256},
        {"/dev/ttyUSB1", ExitCode::BadInput, "cannot use the firmware file", 0.25, 0},
    };
    EXPECT_EQ(summary_table(results),
              (std::vector<std::string>{
                  "PORT          OUTCOME    BYTES  SECONDS  IMAGE SHA-256" + std::string(51, ' ') +
                      "  REASON",
                  "/dev/ttyUSB0  completed    256     1.50  " + sha,
                  "/dev/ttyUSB1  bad_input      0     0.25  -" + std::string(63, ' ') +
                      "  cannot use the firmware file",
              }));
}

// Bytes add up over all ports, the failed one included: 1000 + 256 + 1000 = 2256. The seconds are
// the 4.5 handed in for the run, not the 4 that the ports' own times add up to. Outcome and exit
// code come from the one failure.
TEST(SummaryJson, CountsThePortsAndCarriesTheRunsExitStatus) {
    const std::string line = json_of(summarise({{"a", ExitCode::Completed, "", 1, 1000},
                                                {"b", ExitCode::TimedOut, "stalled", 2, 256},
                                                {"c", ExitCode::Completed, "", 1, 1000}},
                                               4.5))
                                 .str();
    const auto fields = testing::JsonLine::read(line);
    ASSERT_TRUE(fields) << line;
    EXPECT_EQ(fields->text("type"), "summary");
    EXPECT_EQ(fields->text("outcome"), "timed_out");
    EXPECT_EQ(fields->number("exit_code"), 5);
    EXPECT_EQ(fields->number("ports"), 3);
    EXPECT_EQ(fields->number("completed"), 2);
    EXPECT_EQ(fields->number("failed"), 1);
    EXPECT_EQ(fields->number("bytes"), 2256);
    EXPECT_EQ(fields->number("seconds"), 4.5);
    // The parsed number is 4.5 with or without the trailing zero, so the two decimals can only be
    // checked in the raw line.
    EXPECT_NE(line.find(R"("seconds":4.50)"), std::string::npos) << line;
}

}  // namespace
}  // namespace brindle::cli
