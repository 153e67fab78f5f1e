// The kinds of operation as every part names them: offered in one order, each with the words the
// window, the log and the record use for it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "operation/operation_kind.h"

namespace brindle {
namespace {

struct KindCase {
    const char* name;
    OperationKind kind;
    const char* operation_name;  // the window's and the log's
    const char* key;             // the record's
    bool sends_image;
};

void PrintTo(const KindCase& c, std::ostream* out) {
    *out << c.name;
}

// In the order the operator is offered them.
const KindCase kKinds[] = {
    {"Flash", OperationKind::flash, "Flash Firmware", "flash", true},
    {"FactoryReset", OperationKind::factory_reset, "Factory Reset", "factory_reset", false},
};

class EveryKind : public ::testing::TestWithParam<KindCase> {};

TEST_P(EveryKind, IsNamedAsTheWindowTheLogAndTheRecordNameIt) {
    const KindCase& c = GetParam();
    EXPECT_STREQ(operation_name(c.kind), c.operation_name);
    EXPECT_STREQ(operation_key(c.kind), c.key);
    EXPECT_EQ(sends_image(c.kind), c.sends_image);
}

INSTANTIATE_TEST_SUITE_P(OperationKinds, EveryKind, ::testing::ValuesIn(kKinds),
                         [](const auto& info) { return std::string(info.param.name); });

// The list the window's radios, the station's choice and the kept choices are made from holds
// every kind once, in the order offered, each at its own index.
TEST(OperationKinds, AreOfferedOnceEachInTheirOrder) {
    std::vector<OperationKind> expected;
    for (const KindCase& c : kKinds) {
        expected.push_back(c.kind);
    }
    EXPECT_EQ(std::vector<OperationKind>(kOperationKinds.begin(), kOperationKinds.end()), expected);
    for (std::size_t i = 0; i < kOperationKinds.size(); ++i) {
        EXPECT_EQ(kind_index(kOperationKinds[i]), i);
    }
}

// The record and the log tell kinds apart by their names alone.
TEST(OperationKinds, HaveNamesOfTheirOwn) {
    for (std::size_t i = 0; i < kOperationKinds.size(); ++i) {
        for (std::size_t j = i + 1; j < kOperationKinds.size(); ++j) {
            EXPECT_STRNE(operation_key(kOperationKinds[i]), operation_key(kOperationKinds[j]));
            EXPECT_STRNE(operation_name(kOperationKinds[i]), operation_name(kOperationKinds[j]));
        }
    }
}

}  // namespace
}  // namespace brindle
