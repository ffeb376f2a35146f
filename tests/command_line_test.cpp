#include <gtest/gtest.h>

#include <string>

#include "app/spooler_app.h"

namespace {

struct CommandLineCase {
  const char* name;
  std::string command_line;
  std::string pending;
};

void PrintTo(const CommandLineCase& c, std::ostream* os) { *os << c.name; }

class CommandLineTest : public ::testing::TestWithParam<CommandLineCase> {};

TEST_P(CommandLineTest, CapturesThePathAfterTheOption) {
  auto state = std::make_unique<SpoolerState>();
  ParseCommandLine(*state, GetParam().command_line.c_str());
  EXPECT_EQ(std::string(state->pending_job_path), GetParam().pending);
}

const CommandLineCase kCases[] = {
    {"Plain", "prog.exe -t C:\\jobs\\a.pdb", "C:\\jobs\\a.pdb"},
    {"QuotedLosesClosingQuote", "\"C:\\Program Files\\prog.exe\" -t C:\\jobs\\a.pdb\"",
     "C:\\jobs\\a.pdb"},
    {"QuotedLosesLastCharacterWhatever", "\"C:\\Program Files\\prog.exe\" -t C:\\jobs\\a.pdb",
     "C:\\jobs\\a.pd"},
    {"FirstOccurrenceInsideOwnPath", "/opt/x-t y/prog -t /jobs/a.pdb", "y/prog -t /jobs/a.pdb"},
    {"BlanksAndQuotesKept", "prog -t  \"my job.pdb\" x", " \"my job.pdb\" x"},
    {"NoBlankAfterOption", "prog -tx /jobs/a.pdb", ""},
    {"UpperCaseIsNotTheOption", "prog -T /jobs/a.pdb", ""},
    {"OptionAtTheVeryEnd", "prog -t ", ""},
    {"QuotedOptionAtTheEndDropsNothing", "\"prog\" -t ", ""},
    {"NoOption", "prog", ""},
    {"EmptyLine", "", ""},
    {"LongestPathThatFits", "prog -t " + std::string(499, 'a'), std::string(499, 'a')},
    {"PathTooLongIsIgnored", "prog -t " + std::string(500, 'a'), ""},
};

INSTANTIATE_TEST_SUITE_P(Cases, CommandLineTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
