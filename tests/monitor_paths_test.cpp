// Joining path parts into fixed buffers, at the edge of fitting.
#include <gtest/gtest.h>

#include <string>

#include "monitor/paths.h"

namespace {

TEST(JoinPath, JoinsWithSingleSeparatorsAndRefusesWhatDoesNotFit) {
  const std::string long_part(kPathBufferSize - 3, 'x');  // "a/" + it + terminator fills 512
  struct Case {
    std::initializer_list<const char*> parts;
    int result;
    std::string joined;
  } cases[] = {
      {{"/palm", "ann", "backup", "Scrivonel Spool File.pdb"},
       0,
       "/palm/ann/backup/Scrivonel Spool File.pdb"},
      {{"/palm/", "ann"}, 0, "/palm/ann"},  // an install path written with a final slash
      {{"/palm", "*"}, 0, "/palm/*"},
      {{"", "*"}, 0, "/*"},
      {{"a", long_part.c_str()}, 0, "a/" + long_part},
      {{"ab", long_part.c_str()}, -1, ""},
      {{"a/", long_part.c_str(), ""}, -1, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.joined.substr(0, 40));
    char out[kPathBufferSize] = "stale";
    EXPECT_EQ(c.result, JoinPath(out, sizeof out, c.parts));
    EXPECT_EQ(c.joined, out);
  }
  char tiny[1] = {'z'};
  EXPECT_EQ(-1, JoinPath(tiny, sizeof tiny, {"a"}));
  EXPECT_EQ('\0', tiny[0]);
}

}  // namespace
