// The telnet side of an RFC 2217 port: what the server sends is split into the line's bytes, the
// answers its negotiation needs and its COM-PORT-OPTION answers, whatever the reads; and the
// line's settings are judged by what the server says it set.
#include <gtest/gtest.h>

#include <numeric>

#include "port/server/line_negotiation.h"
#include "port/server/telnet_reader.h"

namespace brindle {
namespace {

using Bytes = std::vector<std::uint8_t>;
using namespace telnet;

// One stream from the server and the three things a single feed must sort it into. Each case is
// judged after the client's own opening requests, so what it lists follows from those requests
// already being out.
struct Stream {
    const char* name;
    Bytes from_server;
    // Commands and subnegotiations are gone from these bytes and a doubled IAC counts once, so
    // they are fewer than the bytes received wherever telnet had something to say.
    Bytes data;                   // the line's bytes expected
    // Without the opening itself, which the test asks for separately and does not compare here.
    Bytes answers;                // what the client is to send back
    // Each entry begins with the command byte: IAC SB 44 before it and IAC SE after it are
    // stripped, and a doubled IAC in the value is already single.
    std::vector<Bytes> com_port;  // COM-PORT-OPTION subnegotiations expected
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of its
// type. A failing case is then shown by its name and not as a dump of its bytes.
void PrintTo(const Stream& c, std::ostream* out) {
    *out << c.name;
}

// The server's first words as Debian's ser2net 4.3 sends them on an RFC 2217 port, after the
// client's opening: WILL SGA, DO SGA, WILL ECHO, DONT ECHO, DO BINARY, WILL BINARY, DO
// COM-PORT-OPTION, then its modem state.
const Bytes kSer2netGreeting = {IAC,  WILL, 3,   IAC, DO,  3,   IAC,  WILL, 1,   IAC,
                                DONT, 1,    IAC, DO,  0,   IAC, WILL, 0,    IAC, DO,
                                44,   IAC,  SB,  44,  107, 0,   IAC,  SE};

class TelnetStreams : public testing::TestWithParam<Stream> {};

// Both passes must give the same three results, which holds only if the reader carries a half-read
// command, subnegotiation or doubled IAC from one feed to the next.
TEST_P(TelnetStreams, SplitTheSameWholeOrAByteAtATime) {
    const Stream& c = GetParam();
    for (const bool bytewise : {false, true}) {
        TelnetReader reader;
        // Marks binary both ways and option 44 as asked. The server's DO 0, WILL 0 and DO 44 are
        // then answers to the client and get no reply.
        reader.opening();
        // One result for all the reads of a pass: feed adds to what is there, and a feed that
        // replaced it would leave only the last byte's share in the bytewise pass.
        Received what;
        if (bytewise) {
            for (const std::uint8_t byte : c.from_server) {
                // The span views the loop variable, which is gone after this turn, so the reader
                // must copy whatever it needs later.
                reader.feed(std::span(&byte, 1), what);
            }
        } else {
            reader.feed(c.from_server, what);
        }
        EXPECT_EQ(what.data, c.data) << (bytewise ? "a byte at a time" : "whole");
        EXPECT_EQ(what.answers, c.answers) << (bytewise ? "a byte at a time" : "whole");
        EXPECT_EQ(what.com_port, c.com_port) << (bytewise ? "a byte at a time" : "whole");
    }
}

// An answer goes out when a request changes an option or has to be refused. WILL 3 gets DO 3, the
// first WONT 3 gets DONT 3, and the second gets nothing because the option is already off;
// likewise the greeting's DONT 1 after the refused WILL 1. A DO for an option the client lacks is
// refused each time, so DO 24 sent twice gives WONT 24 twice. A command inside a subnegotiation
// discards it: 101, 0 is lost there, and the 0x55 that follows is line data again.
INSTANTIATE_TEST_SUITE_P(
    Cases, TelnetStreams,
    testing::Values(Stream{"DoubledIacIsOneDataByte",
                           {0x55, IAC, IAC, 0x66, IAC, IAC, IAC, IAC},
                           {0x55, 0xFF, 0x66, 0xFF, 0xFF},
                           {},
                           {}},
                    Stream{"Ser2netGreetingIsAnsweredAndHoldsNoData",
                           kSer2netGreeting,
                           {},
                           {IAC, DO, 3, IAC, WILL, 3, IAC, DONT, 1},
                           {{107, 0}}},
                    Stream{"EchoOfferedMidStreamIsRefusedAndNeverData",
                           {0x55, IAC, WILL, 1, 0x66, 0x32},
                           {0x55, 0x66, 0x32},
                           {IAC, DONT, 1},
                           {}},
                    Stream{"OptionsAskedOfUsThatWeLackAreRefused",
                           {IAC, DO, 24, IAC, DO, 31, IAC, DO, 24},
                           {},
                           {IAC, WONT, 24, IAC, WONT, 31, IAC, WONT, 24},
                           {}},
                    Stream{"AnswersToOurOwnRequestsAreNotAnsweredAgain",
                           {IAC, DO, 0, IAC, WILL, 0, IAC, DO, 44, IAC, DO, 44},
                           {},
                           {},
                           {}},
                    Stream{"AnOptionWithdrawnIsAcknowledgedOnce",
                           {IAC, WILL, 3, IAC, WONT, 3, IAC, WONT, 3},
                           {},
                           {IAC, DO, 3, IAC, DONT, 3},
                           {}},
                    Stream{"ComPortAnswerWithIacInItsValue",
                           {IAC, SB, 44, 101, 0, 0, IAC, IAC, IAC, SE, 0x33},
                           {0x33},
                           {},
                           {{101, 0, 0, 0xFF}}},
                    Stream{"SubnegotiationOfAnotherOptionIsDropped",
                           {IAC, SB, 24, 0, 'x', IAC, SE, 0x55},
                           {0x55},
                           {},
                           {}},
                    Stream{"CommandsWithoutMeaningForTheLineAreDropped",
                           {IAC, 241, 0x10, IAC, 249, IAC, 242, 0x11, IAC, SE, 0x12},
                           {0x10, 0x11, 0x12},
                           {},
                           {}},
                    Stream{"ACommandInsideASubnegotiationEndsIt",
                           {IAC, SB, 44, 101, 0, IAC, 241, 0x55, IAC, SB, 44, 102, 8, IAC, SE},
                           {0x55},
                           {},
                           {{102, 8}}},
                    Stream{"ControlBytesOfATerminalPassAsData",
                           {0x0D, 0x00, 0x0D, 0x0A, 0x11, 0x13, 0x03},
                           {0x0D, 0x00, 0x0D, 0x0A, 0x11, 0x13, 0x03},
                           {},
                           {}}),
    [](const auto& info) { return std::string(info.param.name); });

// Opening only moves option 44 to asked; the server's DO or DONT decides between on and off. The
// second reader shares the result object with the first, which does no harm as only the option
// states are compared.
TEST(TelnetReader, AsksForBinaryBothWaysAndForComPortOption) {
    TelnetReader reader;
    EXPECT_EQ(reader.opening(), (Bytes{IAC, WILL, 0, IAC, DO, 0, IAC, WILL, 44}));
    EXPECT_EQ(reader.com_port(), OptionState::asked);
    Received what;
    reader.feed(Bytes{IAC, DO, 44}, what);
    EXPECT_EQ(reader.com_port(), OptionState::on);

    TelnetReader refused;
    refused.opening();
    refused.feed(Bytes{IAC, DONT, 44}, what);
    EXPECT_EQ(refused.com_port(), OptionState::off);
}

// The line has 515 bytes with 0xFF at 255, at 511 and three times at the end. Each of these five
// is doubled, so the wire has 520 bytes, the last eight of them all IAC.
TEST(TelnetReader, EveryByteValueSurvivesEscapingInEveryCut) {
    Bytes line(512);
    // The counter is an int that runs to 511 and is cut to its low eight bits when stored, so
    // index 300 holds 44.
    std::iota(line.begin(), line.end(), 0);  // every value twice, 0xFF 0x00 0xFF among them
    line.insert(line.end(), {0xFF, 0xFF, 0xFF});
    const Bytes wire = escape_iac(line);
    EXPECT_EQ(wire.size(), line.size() + 5);
    // A cut of 1 parts every doubled pair. A cut of 256 parts the first one, which lies at 255 and
    // 256 on the wire, and 1000 is more than the whole wire, so it is read at once.
    for (const std::size_t cut : {1U, 2U, 3U, 7U, 256U, 1000U}) {
        TelnetReader reader;
        Received what;
        for (std::size_t at = 0; at < wire.size(); at += cut) {
            // The last read is shortened to what is left: with a cut of 256 the reads are 256, 256
            // and 8 bytes.
            reader.feed(std::span(wire).subspan(at, std::min(cut, wire.size() - at)), what);
        }
        EXPECT_EQ(what.data, line) << "reads of " << cut;
        // The escaped line holds no command, so a reply here would mean that a data byte was taken
        // for one.
        EXPECT_TRUE(what.answers.empty());
    }
}

// Only the value is escaped. The IAC that opens the command and the one before SE stay single, or
// the server could not tell where the command ends.
TEST(TelnetReader, ComPortCommandDoublesIacInItsValue) {
    EXPECT_EQ(com_port_command(1, Bytes{0x00, 0x00, 0xFF, 0x10}),
              (Bytes{IAC, SB, 44, 1, 0x00, 0x00, 0xFF, 0xFF, 0x10, IAC, SE}));
}

// What the server answered for one requested rate, and the verdict. In these cases a line that is
// not settled has either a refusal or a list of missing answers, and a settled one has neither.
struct Answers {
    const char* name;
    LineRate rate;
    // In the form TelnetReader hands them out: the command byte first, then the value, without
    // telnet framing.
    std::vector<Bytes> from_server;  // COM-PORT-OPTION answers, command and value
    bool settled;
    std::string refusal;
    std::string unanswered;
};

void PrintTo(const Answers& c, std::ostream* out) {
    *out << c.name;
}

// What ser2net answers when it has set the line at 921600, 8N1 without flow control.
const std::vector<Bytes> kLineSet = {
    {112, 1}, {101, 0, 0x0E, 0x10, 0}, {102, 8}, {103, 1}, {104, 1}, {105, 1}, {105, 14}};

// Gives the answers with one of them exchanged, so a case differs from the good line in a single
// setting. The list keeps its length and order; a command that is not in it changes nothing. Both
// sides need at least two bytes, since the second is read as well.
std::vector<Bytes> with(std::vector<Bytes> answers, const Bytes& changed) {
    for (Bytes& answer : answers) {
        // SET-CONTROL answers the outbound (and both-ways) and the inbound flow apart.
        const bool same_flow = answer[0] != 105 || (answer[1] >= 13) == (changed[1] >= 13);
        // Among the 105 answers only the one on the same side of 13 is exchanged: {105, 3}
        // replaces {105, 1} and leaves {105, 14}, while {105, 15} does the reverse.
        if (answer[0] == changed[0] && same_flow) {
            answer = changed;
        }
    }
    return answers;
}

class LineAnswers : public testing::TestWithParam<Answers> {};

// The answers go into one negotiation in the order given, and only the state after the last of
// them is judged.
TEST_P(LineAnswers, SettleOnlyAsAsked) {
    const Answers& c = GetParam();
    rfc2217::LineNegotiation line(c.rate);
    for (const Bytes& answer : c.from_server) {
        line.take(answer);
    }
    EXPECT_EQ(line.settled(), c.settled);
    EXPECT_EQ(line.refusal(), c.refusal);
    EXPECT_EQ(line.unanswered(), c.unanswered);
}

// The rate is read high byte first: 0, 0, 0x25, 0x80 is 9600 and so another rate than asked, while
// four zero bytes mean that the rate was not taken. The purge answer counts for no setting, and
// neither do 105 with 8 or 11, so the flow control stays on the list of missing answers. Outbound
// flow must be answered, but inbound may stay silent.
INSTANTIATE_TEST_SUITE_P(
    Cases, LineAnswers,
    testing::Values(
        Answers{"AsAsked", LineRate(921600), kLineSet, true, "", ""},
        Answers{"AnotherRate", LineRate(921600), with(kLineSet, {101, 0, 0, 0x25, 0x80}), false,
                "the server set the line to 9600 baud, not 921600", ""},
        Answers{"RateRefused", LineRate(921600), with(kLineSet, {101, 0, 0, 0, 0}), false,
                "the server did not take the line rate 921600", ""},
        Answers{"SevenDataBits", LineRate(921600), with(kLineSet, {102, 7}), false,
                "the server set 7 data bits, not 8", ""},
        Answers{"EvenParity", LineRate(921600), with(kLineSet, {103, 3}), false,
                "the server set even parity, not no parity", ""},
        Answers{"TwoStopBits", LineRate(921600), with(kLineSet, {104, 2}), false,
                "the server set 2 stop bits, not 1 stop bit", ""},
        Answers{"HardwareFlowControl", LineRate(921600), with(kLineSet, {105, 3}), false,
                "the server keeps hardware (RTS/CTS) flow control on the line", ""},
        Answers{"InboundXonXoff", LineRate(921600), with(kLineSet, {105, 15}), false,
                "the server keeps XON/XOFF flow control on the line", ""},
        Answers{"NoAnswerButThePurge",
                LineRate(115200),
                {{112, 1}},
                false,
                "",
                "the line rate, the data bits, the parity, the stop bits, the flow control"},
        Answers{"ModemLineAnswersAndNotificationsChangeNothing",
                LineRate(921600),
                {{107, 0x30}, {106, 0x60}, {105, 8}, {105, 11}, {101, 0, 0x0E, 0x10, 0}},
                false,
                "",
                "the data bits, the parity, the stop bits, the flow control"},
        Answers{"InboundFlowNeedNotBeAnswered",
                LineRate(921600),
                {{101, 0, 0x0E, 0x10, 0}, {102, 8}, {103, 1}, {104, 1}, {105, 1}},
                true,
                "",
                ""}),
    [](const auto& info) { return std::string(info.param.name); });

// All the requests leave as one run of bytes in this fixed order. The server answers each under
// its command plus 100: 1 comes back as 101 and 12 as 112, as in kLineSet.
TEST(LineNegotiation, AsksForTheRateIn4BytesThen8N1WithoutFlowControlThenAPurge) {
    const Bytes expected = {IAC, SB, 44, 1,  0x00, 0x0E, 0x10, 0x00, IAC, SE,  // 921600
                            IAC, SB, 44, 2,  8,    IAC,  SE,                   // 8 data bits
                            IAC, SB, 44, 3,  1,    IAC,  SE,                   // no parity
                            IAC, SB, 44, 4,  1,    IAC,  SE,                   // 1 stop bit
                            IAC, SB, 44, 5,  1,    IAC,  SE,                   // no flow control
                            IAC, SB, 44, 5,  14,   IAC,  SE,                   // nor inbound
                            IAC, SB, 44, 12, 1,    IAC,  SE};                  // purge input
    EXPECT_EQ(rfc2217::LineNegotiation(LineRate(921600)).requests(), expected);
}

}  // namespace
}  // namespace brindle
