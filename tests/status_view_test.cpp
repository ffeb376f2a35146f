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
  EXPECT_EQ(PaintStatusView(state, surface), 0);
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

struct Case {
  const char* name;
  int users;
  const char* last_path;  // "" for none
};
void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

class StatusViewTest : public ::testing::TestWithParam<Case> {};

TEST_P(StatusViewTest, DrawsTheFourSectionsLineByLine) {
  const Case& c = GetParam();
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

  const int h = LineHeight(SYSTEM_FIXED_FONT);
  const int v = LineHeight(DEFAULT_GUI_FONT);
  ASSERT_NE(h, v) << "the layout check needs the two heights apart";

  // The expected texts top to bottom: headings at x 10, each followed by a gap of 10; every
  // section's last value line followed by a gap of 10.
  std::vector<Drawn> expected;
  int y = 10;
  auto heading = [&](const char* text) {
    expected.push_back({"008080", 10, y, "font=stock16", text});
    y += h + 10;
  };
  auto value = [&](int x, const std::string& text) {
    expected.push_back({"000000", x, y, "font=stock17", text});
    y += v;
  };
  heading("Palm Desktop Install Folder:");
  value(25, "/home/ann/Palm");
  y += 10;
  const int monitoring_y = y;
  heading("Monitoring Users:");
  for (int i = 0; i < c.users; ++i) {
    value(25, "User" + std::to_string(i));
    value(35, "Watching folder " + std::to_string(i));
  }
  y += 10;
  const int session_y = y;
  heading("Session Activity:");
  value(25, "Jobs: 3");
  value(25, "Pages: 7");
  y += 10;
  heading("Last Page Printed:");
  value(25, c.last_path[0] ? c.last_path : "(None)");

  const Painted painted = Paint(*state);
  EXPECT_EQ(painted.fill, "PatBlt 0 0 400 600 WHITENESS");
  ASSERT_EQ(painted.texts.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(expected[i].text);
    EXPECT_EQ(painted.texts[i].text, expected[i].text);
    EXPECT_EQ(painted.texts[i].x, expected[i].x);
    EXPECT_EQ(painted.texts[i].y, expected[i].y);
    EXPECT_EQ(painted.texts[i].font, expected[i].font);
    EXPECT_EQ(painted.texts[i].color, expected[i].color);
  }
  // The user section's height in the terms users see it: H + 20 when empty, two lines a user.
  EXPECT_EQ(session_y - monitoring_y, h + 20 + 2 * c.users * v);
}

// A path longer than the surface is wide is drawn whole; the surface cuts it off.
const std::string kLongPath = "/home/ann/" + std::string(300, 'x') + "/job.pdb";

INSTANTIATE_TEST_SUITE_P(Cases, StatusViewTest,
                         ::testing::Values(Case{"NoUsersNoJob", 0, ""},
                                           Case{"OneUserWithJob", 1, "/srv/spool/last.pdb"},
                                           Case{"FullTableOfUsers", kMaxUsers, ""},
                                           Case{"LongPath", 1, kLongPath.c_str()}),
                         [](const ::testing::TestParamInfo<Case>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
