// SetPixel takes a shortcut on plain 24-bit surfaces; these check that it notices every change
// that ends the shortcut: another bitmap selected, a change hook, a trace.
#include <gtest/gtest.h>

#include <QRect>
#include <string>
#include <vector>

#include "platform/gdi.h"
#include "tests/support/platform_internals.h"
#include "tests/support/surfaces.h"

using namespace platform;

namespace {

constexpr COLORREF kWhite = RGB(255, 255, 255);
constexpr COLORREF kColour = RGB(0x12, 0x34, 0xAB);
constexpr COLORREF kColourIn555 = RGB(0x10, 0x31, 0xAD);  // five bits each, widened

TEST(PixelPaths, SetPixelFollowsTheDepthOfTheSelectedBitmap) {
  Dc memory(CreateCompatibleDC(nullptr));
  HBITMAP wide = Dib(3, 1, 24);
  HBITMAP narrow = Dib(3, 1, 16);
  const HBITMAP placeholder = SelectObject(memory, wide);
  const struct {
    HBITMAP bitmap;
    COLORREF stored;
  } steps[] = {{wide, kColour}, {narrow, kColourIn555}, {wide, kColour}};
  for (const auto& step : steps) {
    SCOPED_TRACE(step.bitmap == wide ? "24 bits" : "16 bits");
    SelectObject(memory, step.bitmap);
    PatBlt(memory, 0, 0, 3, 1, WHITENESS);
    EXPECT_EQ(SetPixel(memory, 1, 0, kColour), step.stored);
    EXPECT_EQ(GetPixel(memory, 1, 0), step.stored);
    EXPECT_EQ(GetPixel(memory, 0, 0), kWhite);  // a word too wide would reach a neighbour
    EXPECT_EQ(GetPixel(memory, 2, 0), kWhite);
    EXPECT_EQ(SetPixel(memory, 3, 0, kColour), CLR_INVALID);
  }
  SelectObject(memory, placeholder);
  EXPECT_EQ(SetPixel(memory, 1, 0, kColour), CLR_INVALID);  // the 1 x 1 placeholder again
  DeleteObject(wide);
  DeleteObject(narrow);
}

TEST(PixelPaths, HookAndTraceSeeSetPixelUntilRemovedAndAcrossSelections) {
  Dc memory(CreateCompatibleDC(nullptr));
  HBITMAP first = Dib(4, 4, 24);
  HBITMAP second = Dib(4, 4, 24);
  const HBITMAP placeholder = SelectObject(memory, first);
  std::vector<QRect> changed;
  std::vector<std::string> log;
  SetSurfaceChangeHook(memory, [&](const QRect& r) { changed.push_back(r); });
  SetPixel(memory, 1, 2, kColour);  // watched only
  TraceSurface(memory, &log);
  SelectObject(memory, second);
  SetPixel(memory, 3, 3, kColour);
  SetSurfaceChangeHook(memory, {});
  SetPixel(memory, 0, 0, kColour);  // traced only
  TraceSurface(memory, nullptr);
  SetPixel(memory, 0, 1, kColour);  // neither
  EXPECT_EQ(changed, (std::vector<QRect>{QRect(1, 2, 1, 1), QRect(3, 3, 1, 1)}));
  EXPECT_EQ(log, (std::vector<std::string>{"SetPixel 3 3 1234AB", "SetPixel 0 0 1234AB"}));
  EXPECT_EQ(GetPixel(memory, 0, 1), kColour);
  SelectObject(memory, placeholder);
  DeleteObject(first);
  DeleteObject(second);
}

}  // namespace
