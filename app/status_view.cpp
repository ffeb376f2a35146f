/*
 * Draws the status page from top to bottom on any surface it is given, reading the state without
 * changing it. A single y runs through all the sections: Line draws at it and moves it down, so
 * adding or dropping a line shifts everything below.
 */
#include <cstdio>
#include <cstring>

#include "app/spooler_app.h"

using namespace platform;

namespace {

constexpr COLORREF kHeadingColor = RGB(0, 128, 128);
constexpr COLORREF kValueColor = RGB(0, 0, 0);

// Switches the surface to a text style and returns its line height.
int UseStyle(HDC dc, COLORREF color, int stock_font) {
  SetTextColor(dc, color);
  SelectObject(dc, GetStockObject(stock_font));
  TEXTMETRICA metrics;
  GetTextMetricsA(dc, &metrics);
  return metrics.tmHeight;
}

void Line(HDC dc, int x, int& y, int height, const char* text) {
  TextOutA(dc, x, y, text, static_cast<int>(std::strlen(text)));
  y += height;
}

// Leaves the value style selected and returns that style's line height, not the heading's, for the
// Line calls that follow. With y at 10 and a heading height of 16, the first value is drawn at 36.
int Heading(HDC dc, int& y, const char* text) {
  const int height = UseStyle(dc, kHeadingColor, SYSTEM_FIXED_FONT);
  Line(dc, 10, y, height, text);
  y += 10;
  return UseStyle(dc, kValueColor, DEFAULT_GUI_FONT);
}

}  // namespace

int PaintStatusView(const SpoolerState& state, HDC dc) {
  // Whitens the whole surface first, so text of an earlier, longer page does not show through.
  PatBlt(dc, 0, 0, GetDeviceCaps(dc, HORZRES), GetDeviceCaps(dc, VERTRES), WHITENESS);
  int y = 10;

  int v = Heading(dc, y, "Palm Desktop Install Folder:");
  Line(dc, 25, y, v, state.palm_path);
  y += 10;

  v = Heading(dc, y, "Monitoring Users:");
  for (int i = 0; i < state.user_count; ++i) {
    Line(dc, 25, y, v, state.users[i].user_name);
    Line(dc, 35, y, v, state.users[i].display_text);
  }
  y += 10;

  v = Heading(dc, y, "Session Activity:");
  char counter[32];
  std::snprintf(counter, sizeof(counter), "Jobs: %d", state.job_count);
  Line(dc, 25, y, v, counter);
  std::snprintf(counter, sizeof(counter), "Pages: %d", state.page_count);
  Line(dc, 25, y, v, counter);
  y += 10;

  v = Heading(dc, y, "Last Page Printed:");
  Line(dc, 25, y, v, state.last_print_path[0] ? state.last_print_path : "(None)");
  return 0;
}
