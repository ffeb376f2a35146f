/*
 * Joins a program path and its arguments into one command line, parses it, and compares the job
 * path left in the state with the expected one. The parser also receives the length of the program
 * path, so an option inside that path is not taken for an argument.
 */
#include <gtest/gtest.h>

#include <string>

#include "app/spooler_app.h"

namespace {

// The command line is the program's own path, then its arguments after a blank.
struct CommandLineCase {
  const char* name;
  std::string program;
  std::string arguments;
  std::string pending;
};

// GoogleTest finds this overload by argument type and shows the case's name in its messages.
void PrintTo(const CommandLineCase& c, std::ostream* os) { *os << c.name; }

class CommandLineTest : public ::testing::TestWithParam<CommandLineCase> {};

TEST_P(CommandLineTest, CapturesThePathAfterTheOption) {
  const CommandLineCase& c = GetParam();
  const std::string line = c.arguments.empty() ? c.program : c.program + " " + c.arguments;
  auto state = std::make_unique<SpoolerState>();
  ParseCommandLine(*state, line.c_str(), c.program.size());
  EXPECT_EQ(std::string(state->pending_job_path), c.pending);
}

// The option is "-t " with its blank, and the rest of the line is the path. After a quoted program
// path the last character is dropped, quote or not, so a.pdb becomes a.pd. A path of 499
// characters fits; one of 500 is ignored, not cut short.
const CommandLineCase kCases[] = {
    {"Plain", "prog.exe", "-t C:\\jobs\\a.pdb", "C:\\jobs\\a.pdb"},
    {"QuotedLosesClosingQuote", "\"C:\\Program Files\\prog.exe\"", "-t C:\\jobs\\a.pdb\"",
     "C:\\jobs\\a.pdb"},
    {"QuotedLosesLastCharacterWhatever", "\"C:\\Program Files\\prog.exe\"", "-t C:\\jobs\\a.pdb",
     "C:\\jobs\\a.pd"},
    {"OptionInsideOwnPathIsNotSearched", "/opt/my-t x/prog", "-t /jobs/a.pdb", "/jobs/a.pdb"},
    {"OwnPathHoldingTheOptionAloneIsNoJob", "/opt/my-t x/prog", "", ""},
    {"QuotedOwnPathHoldingTheOption", "\"C:\\my-t x\\prog.exe\"", "-t C:\\jobs\\a.pdb\"",
     "C:\\jobs\\a.pdb"},
    {"QuotedOwnPathHoldingTheOptionAloneIsNoJob", "\"/opt/my-t x/prog\"", "", ""},
    {"OwnPathEndingInTheOptionLetters", "/opt/x-t", "-t /jobs/a.pdb", "/jobs/a.pdb"},
    {"FirstOptionOfTheArgumentsCounts", "prog", "-t a.pdb -t b.pdb", "a.pdb -t b.pdb"},
    {"BlanksAndQuotesKept", "prog", "-t  \"my job.pdb\" x", " \"my job.pdb\" x"},
    {"NoBlankAfterOption", "prog", "-tx /jobs/a.pdb", ""},
    {"UpperCaseIsNotTheOption", "prog", "-T /jobs/a.pdb", ""},
    {"OptionAtTheVeryEnd", "prog", "-t ", ""},
    {"QuotedOptionAtTheEndDropsNothing", "\"prog\"", "-t ", ""},
    {"NoOption", "prog", "", ""},
    {"EmptyLine", "", "", ""},
    {"LongestPathThatFits", "prog", "-t " + std::string(499, 'a'), std::string(499, 'a')},
    {"PathTooLongIsIgnored", "prog", "-t " + std::string(500, 'a'), ""},
};

// The names become part of the test names, so they must be unique and free of blanks and
// punctuation.
INSTANTIATE_TEST_SUITE_P(Cases, CommandLineTest, ::testing::ValuesIn(kCases),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

}  // namespace
