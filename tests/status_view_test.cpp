// The status view through the trace of a real raster surface: which texts it draws, where, in
// which style, for no, one and the full table of users, with and without a last job.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "app/spooler_app.h"
#include "platform/gdi.h"
#include "tests/support/surfaces.h"

namespace {

using namespace platform;

constexpr int kWidth = 400;
constexpr int kHeight = 600;

// One TextOut of the trace, with the text colour set last before it.
struct Drawn {
  std::string color;
  int x = 0;
  int y = 0;
  std::string font;
  std::string text;
};

struct Painted {
  std::string fill;  // the first operation
  std::vector<Drawn> texts;
};

Painted Paint(const SpoolerState& state) {
  Dc surface(Raster(kWidth, kHeight));
  std::vector<std::string> trace;
  TraceSurface(surface, &trace);
  PaintStatusView(state, surface);
  Painted painted;
  if (!trace.empty()) painted.fill = trace.front();
  std::string color = "none";
  for (const std::string& line : trace) {
    std::istringstream in(line);
    std::string operation;
    in >> operation;
    if (operation == "SetTextColor") in >> color;
    if (operation != "TextOut") continue;
    Drawn drawn;
    drawn.color = color;
    in >> drawn.x >> drawn.y >> drawn.font;
    const std::size_t quote = line.find('"');
    drawn.text = line.substr(quote + 1, line.size() - quote - 2);
    painted.texts.push_back(drawn);
  }
  return painted;
}

int LineHeight(int stock_font) {
  Dc surface(Raster(10, 10));
  SelectObject(surface, GetStockObject(stock_font));
  TEXTMETRICA metrics;
  GetTextMetricsA(surface, &metrics);
  return metrics.tmHeight;
}

// One line of the view, as the user sees it placed.
struct Line {
  int x;
  int y;
  std::string text;
};

struct Case {
  const char* name;
  int users;
  const char* last_path;  // "" for none
  // Top to bottom, worked out by hand from the layout: headings at x 10 (15 pixels high, then
  // a gap of 10), values at x 25 and users' folders at x 35 (14 pixels high), a gap of 10
  // after every section. Of a long table of users only the first and the last are listed.
  std::vector<Line> lines;
};
void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

// A path longer than the surface is wide is drawn whole; the surface cuts it off.
const std::string kLongPath = "/home/ann/" + std::string(300, 'x') + "/job.pdb";

const Case kCases[] = {
    {"NoUsersNoJob",
     0,
     "",
     {{10, 10, "Palm Desktop Install Folder:"},
      {25, 35, "/home/ann/Palm"},
      {10, 59, "Monitoring Users:"},
      {10, 94, "Session Activity:"},
      {25, 119, "Jobs: 3"},
      {25, 133, "Pages: 7"},
      {10, 157, "Last Page Printed:"},
      {25, 182, "(None)"}}},
    {"OneUserWithJob",
     1,
     "/srv/spool/last.pdb",
     {{10, 10, "Palm Desktop Install Folder:"},
      {25, 35, "/home/ann/Palm"},
      {10, 59, "Monitoring Users:"},
      {25, 84, "User0"},
      {35, 98, "Watching folder 0"},
      {10, 122, "Session Activity:"},
      {25, 147, "Jobs: 3"},
      {25, 161, "Pages: 7"},
      {10, 185, "Last Page Printed:"},
      {25, 210, "/srv/spool/last.pdb"}}},
    {"FullTableOfUsers",
     kMaxUsers,
     "",
     {{10, 10, "Palm Desktop Install Folder:"},
      {25, 35, "/home/ann/Palm"},
      {10, 59, "Monitoring Users:"},
      {25, 84, "User0"},
      {35, 98, "Watching folder 0"},
      {25, 1456, "User49"},
      {35, 1470, "Watching folder 49"},
      {10, 1494, "Session Activity:"},
      {25, 1519, "Jobs: 3"},
      {25, 1533, "Pages: 7"},
      {10, 1557, "Last Page Printed:"},
      {25, 1582, "(None)"}}},
    {"LongPath",
     1,
     kLongPath.c_str(),
     {{10, 10, "Palm Desktop Install Folder:"},
      {25, 35, "/home/ann/Palm"},
      {10, 59, "Monitoring Users:"},
      {25, 84, "User0"},
      {35, 98, "Watching folder 0"},
      {10, 122, "Session Activity:"},
      {25, 147, "Jobs: 3"},
      {25, 161, "Pages: 7"},
      {10, 185, "Last Page Printed:"},
      {25, 210, kLongPath}}},
};

// Whether a drawn text is one of the users between the first and the last, which the cases
// leave out.
bool InnerUser(const std::string& text, int users) {
  for (int i = 1; i + 1 < users; ++i) {
    if (text == "User" + std::to_string(i) || text == "Watching folder " + std::to_string(i))
      return true;
  }
  return false;
}

class StatusViewTest : public ::testing::TestWithParam<Case> {};

TEST_P(StatusViewTest, DrawsTheFourSectionsLineByLine) {
  const Case& c = GetParam();
  ASSERT_EQ(LineHeight(SYSTEM_FIXED_FONT), 15) << "the cases are laid out for these heights";
  ASSERT_EQ(LineHeight(DEFAULT_GUI_FONT), 14);
  auto state = std::make_unique<SpoolerState>();
  std::strcpy(state->palm_path, "/home/ann/Palm");
  state->user_count = c.users;
  for (int i = 0; i < c.users; ++i) {
    std::snprintf(state->users[i].user_name, sizeof state->users[i].user_name, "User%d", i);
    std::snprintf(state->users[i].display_text, sizeof state->users[i].display_text,
                  "Watching folder %d", i);
  }
  state->job_count = 3;
  state->page_count = 7;
  std::strcpy(state->last_print_path, c.last_path);

  const Painted painted = Paint(*state);
  EXPECT_EQ(painted.fill, "PatBlt 0 0 400 600 WHITENESS");
  std::vector<Drawn> listed;
  int previous_y = 0;
  for (const Drawn& drawn : painted.texts) {
    if (!InnerUser(drawn.text, c.users)) {
      listed.push_back(drawn);
    } else {
      EXPECT_EQ(drawn.y - previous_y, 14) << drawn.text;  // users' lines follow each other
    }
    previous_y = drawn.y;
  }
  ASSERT_EQ(painted.texts.size() - listed.size(), c.users > 2 ? 2u * (c.users - 2) : 0u);
  ASSERT_EQ(listed.size(), c.lines.size());
  for (std::size_t i = 0; i < c.lines.size(); ++i) {
    const Line& line = c.lines[i];
    SCOPED_TRACE(line.text);
    EXPECT_EQ(listed[i].text, line.text);
    EXPECT_EQ(listed[i].x, line.x);
    EXPECT_EQ(listed[i].y, line.y);
    const bool heading = line.x == 10;
    EXPECT_EQ(listed[i].font, heading ? "font=stock16" : "font=stock17");
    EXPECT_EQ(listed[i].color, heading ? "008080" : "000000");
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, StatusViewTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& param_info) {
                           return std::string(param_info.param.name);
                         });

}  // namespace
