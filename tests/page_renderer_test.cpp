/*
 * Renders spool files built in memory through PageRenderer onto raster surfaces and checks what
 * that leaves behind: the traced drawing calls, the fields of SpoolerState and the position of the
 * stream. The stream position links one page to the next, since NextPageStart works out the next
 * page's first record from where the last drawing stopped reading, so it has to be called after
 * the rendering and on the same stream. The state object links renderings to repaints, because it
 * keeps the shadow bitmap that RepaintFromShadow copies. Text records are first drawn alone
 * through DrawTextRecord, then as whole pages, then mixed with bitmaps, and last in files that are
 * cut short or damaged.
 */
#include "render/page_renderer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/gdi.h"
#include "render/render_target.h"
#include "render/text_record.h"
#include "spool/spool_database.h"
#include "state/spooler_state.h"
#include "tests/support/temp_dir.h"
#include "tools/spoolwriter/spool_writer.h"

namespace {

using platform::HDC;

// Expected whitening calls spell these two sizes out as "0 0 600 800", so a change here has to be
// made in those strings too.
constexpr int kPageWidth = 600;
constexpr int kPageHeight = 800;

// Builds the line a traced surface logs for one drawn text. The trace writes bytes such as 0xFF in
// escaped form, so a caller expecting them passes the four characters \xFF and not the byte
// itself.
std::string Text(int x, int y, const std::string& font, const std::string& text) {
  return "TextOut " + std::to_string(x) + " " + std::to_string(y) + " font=" + font + " \"" + text +
         "\"";
}

// Keeps the text calls in their drawing order and drops the rest, so that a case can compare its
// text without listing the whitening of the page.
std::vector<std::string> TextLines(const std::vector<std::string>& log) {
  std::vector<std::string> lines;
  for (const std::string& line : log)
    if (line.rfind("TextOut", 0) == 0) lines.push_back(line);
  return lines;
}

// Start of a record in the file, which is the position of its type byte. The flags byte follows,
// so the record's data begins at this offset plus 2. Callers pass an index the file really has.
std::int32_t Offset(std::istream& stream, std::int32_t index) {
  std::int32_t offset = 0;
  LocateRecord(stream, index, &offset, nullptr);
  return offset;
}

// The job driver's window drawing at 72 units per inch: fit on, origin 0, 0.
RenderTarget WindowTarget(HDC surface, int width, int height, bool shadow) {
  RenderTarget target;
  target.surface = surface;
  // At 72 units per inch a text cell is 7 by 12 and a line advances 12, which is where the y
  // values 0, 12 and 24 in the expected lines come from.
  target.x_resolution = target.y_resolution = 72;
  target.page_width = width;
  target.page_height = height;
  target.shadow = shadow;
  target.fit = true;
  return target;
}

// The caller owns the surface and ends it with DeleteDC; the fixture does so for its own in
// TearDown.
HDC Surface(int width, int height, int dpi) {
  platform::SurfaceParams params;
  params.width = width;
  params.height = height;
  params.dpi_x = dpi;
  params.dpi_y = dpi;
  return platform::CreateRasterSurface(params);
}

// A traced 600 x 800 raster surface at 72 dpi and a fresh state for every test.
class RendererTest : public ::testing::Test {
 protected:
  void SetUp() override {
    surface_ = Surface(kPageWidth, kPageHeight, 72);
    // The trace writes through this pointer until the surface is deleted, so log_ has to outlive
    // surface_. Calls are appended and never cleared here: a test that draws several cases empties
    // the log itself before each one.
    platform::TraceSurface(surface_, &log_);
  }
  void TearDown() override {
    platform::DeleteDC(surface_);
    // A rendering with a shadow leaves a bitmap in the state, and the fixture releases it. Without
    // such a rendering the field is still null and there is nothing to delete.
    if (state_->shadow_bitmap) platform::DeleteObject(state_->shadow_bitmap);
  }

  // The window rendering of the job driver at 72 units per inch (fit on).
  std::int32_t Render(std::istream& stream, std::int32_t first, std::int32_t count,
                      bool shadow = false) {
    // The result is 0 for a page that was drawn and -1 when the first record had already been read
    // past. The count is the number of records in the job and not how many to draw: first 2 with
    // count 3 draws record 2 alone.
    return PageRenderer(*state_, WindowTarget(surface_, kPageWidth, kPageHeight, shadow), stream,
                        first, count);
  }
  std::int32_t Repaint(HDC surface) { return RepaintFromShadow(*state_, surface); }

  // Shared by all renderings of one test, so the shadow, the view mode and the last record type
  // carry over from one rendering to the next.
  std::unique_ptr<SpoolerState> state_ = std::make_unique<SpoolerState>();
  HDC surface_ = nullptr;
  std::vector<std::string> log_;
};

// --- Text records, drawn on their own ---

struct TextCase {
  const char* name;
  // The record's data alone, without its type and flags bytes.
  std::string payload;
  int resolution;  // both, with fit
  std::vector<std::string> lines;
  // The y where the next record would start, which is the number of lines times the line advance
  // when drawing starts at 0.
  std::int32_t y_end;
};

class TextRecordTest : public RendererTest {
 protected:
  // Draws payload as one text record from (origin_x, y) and returns the y it ends at.
  std::int32_t Draw(const std::string& payload, int resolution, bool fit, std::int32_t origin_x = 0,
                    std::int32_t y = 0, HDC shadow = nullptr, HDC surface = nullptr) {
    RecordTarget target;
    target.surface = surface ? surface : surface_;
    target.shadow_dc = shadow;
    target.origin_x = origin_x;
    target.x_resolution = resolution;
    target.y_resolution = resolution;
    target.page_width = kPageWidth;
    target.page_height = kPageHeight;
    target.fit = fit;
    // Replacing the string puts reading back at its first byte, so one stream member serves all
    // cases. It does not reset the stream's error flags.
    stream_.str(payload);
    // The length passed counts the type and flags bytes, hence the 2 added; an empty payload is a
    // record of length 2. The y goes in as the start of the first line and is moved on by the
    // drawing, which is why it can be returned afterwards.
    DrawTextRecord(*state_, target, stream_, static_cast<std::int32_t>(payload.size() + 2), y);
    return y;
  }

  std::istringstream stream_;
};

TEST_F(TextRecordTest, LinesAndMetricsWithFit) {
  // The expected fonts follow from the resolution: width is a tenth of it and height a sixth, both
  // rounded and at least 1, while the line advance is a sixth cut down to a whole number. At 15
  // that gives 1.5 to 2, 2.5 to 3 and an advance of 2, so two lines end at 4. At 4 the advance is
  // 0, so both lines land on y 0 although the cell is still 1 high.
  const TextCase cases[] = {
      {"two lines", "AB\nCD\n", 72, {Text(0, 0, "7x12", "AB"), Text(0, 12, "7x12", "CD")}, 24},
      {"a 0 byte ends a line",
       std::string("AB\0CD", 5),
       72,
       {Text(0, 0, "7x12", "AB"), Text(0, 12, "7x12", "CD")},
       24},
      {"no line end", "AB", 72, {Text(0, 0, "7x12", "AB")}, 12},
      {"carriage return dropped",
       "A\r\nB",
       72,
       {Text(0, 0, "7x12", "A"), Text(0, 12, "7x12", "B")},
       24},
      {"byte 15 dropped anywhere",
       "\x0f"
       "A\x0f"
       "B\n\x0f",
       72,
       {Text(0, 0, "7x12", "AB")},
       12},
      {"empty lines advance only", "\n\n", 72, {}, 24},
      {"nothing but dropped bytes", "\r\x0f", 72, {}, 0},
      {"length 2", "", 72, {}, 0},
      // Advance 100 / 6 = 16, one below the rounded height 17.
      {"advance below height",
       "A\nB",
       100,
       {Text(0, 0, "10x17", "A"), Text(0, 16, "10x17", "B")},
       32},
      {"halves round away from zero",
       "A\nB",
       15,
       {Text(0, 0, "2x3", "A"), Text(0, 2, "2x3", "B")},
       4},
      {"minimum cell at 4", "A\nB", 4, {Text(0, 0, "1x1", "A"), Text(0, 0, "1x1", "B")}, 0},
      {"minimum cell at 0", "A", 0, {Text(0, 0, "1x1", "A")}, 0},
  };
  for (const TextCase& c : cases) {
    log_.clear();
    EXPECT_EQ(Draw(c.payload, c.resolution, true), c.y_end) << c.name;
    EXPECT_EQ(TextLines(log_), c.lines) << c.name;
    EXPECT_EQ(state_->view_mode, ViewMode::TextPage) << c.name;
  }
}

TEST_F(TextRecordTest, PrinterMetricsWithoutFit) {
  // At 300 dpi the cell is 30 by 50, so two lines end at y 100. With the 72 that is passed in they
  // would end at 24, which tells the two sources of the resolution apart.
  HDC printer = Surface(2550, 3300, 300);
  std::vector<std::string> printer_log;
  platform::TraceSurface(printer, &printer_log);
  // The resolutions passed in are ignored without fit: the surface's LOGPIXELS decide.
  EXPECT_EQ(Draw("A\nB\n", 72, false, 0, 0, nullptr, printer), 100);
  EXPECT_EQ(TextLines(printer_log),
            (std::vector<std::string>{Text(0, 0, "30x50", "A"), Text(0, 50, "30x50", "B")}));
  platform::DeleteDC(printer);
}

TEST_F(TextRecordTest, LinesStartAtTheOriginAndGoToTheShadowToo) {
  // The shadow surface has 96 dpi on purpose of the check: with fit on, the metrics come from the
  // target's resolution of 72, so both surfaces must log the same 7x12 lines.
  HDC shadow = Surface(kPageWidth, kPageHeight, 96);
  std::vector<std::string> shadow_log;
  platform::TraceSurface(shadow, &shadow_log);
  EXPECT_EQ(Draw("one\ntwo", 72, true, 5, 100, shadow), 124);
  const std::vector<std::string> lines = {Text(5, 100, "7x12", "one"), Text(5, 112, "7x12", "two")};
  EXPECT_EQ(TextLines(log_), lines);
  EXPECT_EQ(TextLines(shadow_log), lines);
  platform::DeleteDC(shadow);
}

// The line buffer holds 32000 bytes; a line that fills it while more data follows is
// abandoned with the rest of the record unread.
TEST_F(TextRecordTest, LineBufferLimit) {
  // A full buffer is still drawn when the record ends right there (32000 bytes and no more) or
  // when the 32000th byte is the line end. One further byte, even a line end, makes the line too
  // long: nothing is drawn, y stays 0, and reading stops at 32000 however much data is left.
  const struct {
    std::size_t run;
    std::string tail;
    bool drawn;
    std::int32_t y_end;
    std::int64_t stops_at;
  } cases[] = {
      {32000, "", true, 12, 32000},      {31999, "\n", true, 12, 32000},
      {32000, "\nZ\n", false, 0, 32000}, {32001, "", false, 0, 32000},
      {100000, "\n", false, 0, 32000},
  };
  for (const auto& c : cases) {
    log_.clear();
    EXPECT_EQ(Draw(std::string(c.run, 'x') + c.tail, 72, true), c.y_end) << c.run;
    EXPECT_EQ(TextLines(log_).size(), c.drawn ? 1u : 0u) << c.run;
    EXPECT_EQ(static_cast<std::int64_t>(stream_.tellg()), c.stops_at) << c.run;
  }
}

// --- Pages ---

TEST_F(RendererTest, TextPageDrawsItsLinesAfterWhitening) {
  std::istringstream stream(BuildSpoolFile({TextRecord("AB\nCD\n")}));
  EXPECT_EQ(Render(stream, 0, 1), 0);
  EXPECT_EQ(log_, (std::vector<std::string>{"PatBlt 0 0 600 800 WHITENESS",
                                            Text(0, 0, "7x12", "AB"), Text(0, 12, "7x12", "CD")}));
  EXPECT_EQ(state_->view_mode, ViewMode::TextPage);
  EXPECT_EQ(state_->last_record_type, 1);
  // Reading ends exactly behind the last record. A position of -1 here would mean that the stream
  // had been driven into a failed state.
  EXPECT_EQ(stream.tellg(), static_cast<std::streamoff>(stream.str().size()));
}

TEST_F(RendererTest, ChainingAndPaging) {
  // Type 7 is neither text nor a bitmap, so it must leave the current y alone: the text after it
  // continues at 12 and not at 24. Its continuation flag still counts.
  const SpoolRecord junk{7, kContinues, "junk\n"};
  const struct {
    const char* name;
    std::vector<SpoolRecord> records;
    std::vector<std::string> lines;
    // The index NextPageStart must return after the rendering; a value equal to the number of
    // records means that the job is finished.
    std::int32_t next_page;
    std::int32_t last_type;
  } cases[] = {
      {"three records chained are one page",
       {TextRecord("one\n", true), TextRecord("two\n", true), TextRecord("three\n")},
       {Text(0, 0, "7x12", "one"), Text(0, 12, "7x12", "two"), Text(0, 24, "7x12", "three")},
       3,
       1},
      {"the page stops at the first record without the flag",
       {TextRecord("A", true), TextRecord("B"), TextRecord("C")},
       {Text(0, 0, "7x12", "A"), Text(0, 12, "7x12", "B")},
       2,
       1},
      {"an unknown type draws nothing and its flag goes on",
       {TextRecord("A", true), junk, TextRecord("B")},
       {Text(0, 0, "7x12", "A"), Text(0, 12, "7x12", "B")},
       3,
       1},
      {"a page ending on an unknown type",
       {TextRecord("A", true), SpoolRecord{7, 0, "junk"}, TextRecord("B")},
       {Text(0, 0, "7x12", "A")},
       2,
       7},
      {"the last record's flag has nowhere to go",
       {TextRecord("A", true)},
       {Text(0, 0, "7x12", "A")},
       1,
       1},
  };
  for (const auto& c : cases) {
    log_.clear();
    const std::int32_t count = static_cast<std::int32_t>(c.records.size());
    std::istringstream stream(BuildSpoolFile(c.records));
    EXPECT_EQ(Render(stream, 0, count), 0) << c.name;
    EXPECT_EQ(TextLines(log_), c.lines) << c.name;
    EXPECT_EQ(state_->last_record_type, c.last_type) << c.name;
    EXPECT_EQ(state_->view_mode, ViewMode::TextPage) << c.name;
    // Asked straight after the rendering, because the answer depends on where the drawing left the
    // stream.
    const std::int32_t next = NextPageStart(stream, 0, count);
    EXPECT_EQ(next, c.next_page) << c.name;
    // The position is compared when the page ended on a text record, whose data is read through to
    // the next record's offset. It is left out for a page ending on the unknown type, and when no
    // next record exists to ask the offset of.
    if (next < count && c.last_type == 1) {
      EXPECT_EQ(stream.tellg(), Offset(stream, next)) << c.name << ": text read to its end";
    }
  }
}

TEST_F(RendererTest, SecondPageStartsWhereTheFirstStopped) {
  std::istringstream stream(
      BuildSpoolFile({TextRecord("A", true), TextRecord("B"), TextRecord("C\nD")}));
  ASSERT_EQ(Render(stream, 0, 3), 0);
  // Records 0 and 1 are chained, so this is 2. The second rendering then begins again at y 0, as a
  // new page does.
  const std::int32_t next = NextPageStart(stream, 0, 3);
  log_.clear();
  EXPECT_EQ(Render(stream, next, 3), 0);
  EXPECT_EQ(TextLines(log_),
            (std::vector<std::string>{Text(0, 0, "7x12", "C"), Text(0, 12, "7x12", "D")}));
  EXPECT_EQ(NextPageStart(stream, next, 3), 3);
}

// A record abandoned on a full line buffer leaves the stream inside its own data: a page that
// ends there leaves the next record to the next page; a chained record starts a fresh line
// at the same y.
TEST_F(RendererTest, AbandonedLine) {
  // 40001 bytes of data, so that the stop after 32000 bytes falls well inside record 0 and cannot
  // be mistaken for its end.
  const std::string overlong = std::string(40000, 'x') + "\n";
  for (bool chained : {false, true}) {
    log_.clear();
    std::istringstream stream(BuildSpoolFile({TextRecord(overlong, chained), TextRecord("after")}));
    // Skips the type and flags bytes, so that positions can be counted from the first data byte.
    const std::int32_t data_start = Offset(stream, 0) + 2;
    EXPECT_EQ(Render(stream, 0, 2), 0);
    if (chained) {
      EXPECT_EQ(TextLines(log_), (std::vector<std::string>{Text(0, 0, "7x12", "after")}));
    } else {
      EXPECT_TRUE(TextLines(log_).empty());
      EXPECT_EQ(stream.tellg(), data_start + 32000);
      EXPECT_EQ(NextPageStart(stream, 0, 2), 1);
    }
  }
}

// Text data is read in blocks, from a file as the job driver reads it: lines across a block's
// edge, records and full line buffers ending on one, and data running past the end of the file
// give what a byte-by-byte reading gives.
TEST_F(RendererTest, TextBlockEdges) {
  // The case with 768 carriage returns holds for a block of 8192 bytes: 768 + 32000 = 32768 = 4 *
  // 8192. With another block size its line would no longer fill up on an edge, and its expected
  // stop would have to be worked out anew.
  constexpr std::size_t kBlock = kTextReadBlock;
  // One byte short of a block, so the next character is the last of the first block and the one
  // after it the first of the second. In the first case "b" and "c" fall on the two sides of the
  // edge, and reading stops after kBlock - 1 + 3 = kBlock + 2 bytes.
  const std::string a(kBlock - 1, 'a');
  const std::string b(kBlock - 1, 'b');
  const std::string x(kBlock - 1, 'x');
  // Eight missing bytes as the trace shows them. The cut keeps the first line and "yz" of the
  // record, and the eight "w" behind them lie past the end of the file, where each reads as 0xFF.
  const std::string ff8 = "\\xFF\\xFF\\xFF\\xFF\\xFF\\xFF\\xFF\\xFF";
  const struct {
    const char* name;
    std::vector<SpoolRecord> records;
    std::size_t cut_after;  // the file ends this many bytes into record 0's data (0: whole)
    std::vector<std::string> lines;
    std::int64_t stops_at;  // from the start of record 0's data; -1: the end of the file
  } cases[] = {
      {"a line across an edge",
       {TextRecord(a + "bc\n"), TextRecord("next\n")},
       0,
       {Text(0, 0, "7x12", a + "bc")},
       kBlock + 2},
      {"a record ending on the second edge",
       {TextRecord(a + "\n" + b + "\n", true), TextRecord("next\n")},
       0,
       {Text(0, 0, "7x12", a), Text(0, 12, "7x12", b), Text(0, 24, "7x12", "next")},
       -1},
      // 768 dropped carriage returns put the line's 32000th byte last in the fourth block.
      {"the line buffer full on an edge",
       {TextRecord(std::string(768, '\r') + std::string(32000, 'z') + "more\n"),
        TextRecord("next\n")},
       0,
       {},
       4 * kBlock},
      {"a read across the end",
       {TextRecord(x + "\nyz" + std::string(8, 'w')), TextRecord("n")},
       kBlock + 2,
       {Text(0, 0, "7x12", x), Text(0, 12, "7x12", "yz" + ff8)},
       -1},
      {"a line filled past the end",
       {TextRecord("yz" + std::string(40000, 'w')), TextRecord("n")},
       2,
       {},
       -1},
  };
  TempDir dir;
  for (const auto& c : cases) {
    log_.clear();
    std::string file = BuildSpoolFile(c.records);
    // Works on the whole file, before the cut below shortens the string. The cut removes data
    // only, so the record still claims its full length and the renderer has to read past the end
    // of the file.
    std::istringstream reader(file);
    const std::int32_t data_start = Offset(reader, 0) + 2;
    if (c.cut_after > 0) file.resize(data_start + c.cut_after);
    const std::unique_ptr<std::istream> stream =
        platform::OpenFileStream(dir.Write("edges.pdb", file).c_str());
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(Render(*stream, 0, 2), 0) << c.name;
    EXPECT_EQ(TextLines(log_), c.lines) << c.name;
    const std::int64_t end =
        c.stops_at < 0 ? static_cast<std::int64_t>(file.size()) : data_start + c.stops_at;
    EXPECT_EQ(static_cast<std::int64_t>(stream->tellg()), end) << c.name;
  }
}

TEST_F(RendererTest, FirstRecordAlreadyConsumed) {
  std::istringstream earlier(BuildSpoolFile({TextRecord("MMMMMMMM\nMMMMMMMM\n")}));
  // Leaves a shadow with dark text in the state: 8 characters of 7 by 12 on two lines, an area of
  // 56 by 24 pixels. The failed rendering below has to replace it.
  ASSERT_EQ(Render(earlier, 0, 1, true), 0);

  std::istringstream stream(BuildSpoolFile({TextRecord("AB\n"), TextRecord("CD\n")}));
  // One byte into record 0 is enough for it to count as read. The page is whitened all the same,
  // but nothing is drawn, the result is -1 and the stream stays where it was.
  const std::int32_t inside = Offset(stream, 0) + 1;
  stream.seekg(inside);
  log_.clear();
  EXPECT_EQ(Render(stream, 0, 2, true), -1);
  EXPECT_EQ(stream.tellg(), inside);
  EXPECT_EQ(log_, (std::vector<std::string>{"PatBlt 0 0 600 800 WHITENESS"}));

  // The earlier shadow is gone: the repaint shows the new, white one.
  HDC window = Surface(kPageWidth, kPageHeight, 96);
  // Black pixels put on the window first show that the repaint really paints: without them a
  // repaint that did nothing would pass as well.
  for (int x = 0; x < 50; ++x) platform::SetPixel(window, x, 5, 0);
  ASSERT_EQ(Repaint(window), 0);
  // These 60 by 24 pixels cover the 56 by 24 area in which the earlier text stood.
  for (int y = 0; y < 24; ++y)
    for (int x = 0; x < 60; ++x)
      ASSERT_EQ(platform::GetPixel(window, x, y), 0xFFFFFFu) << x << "," << y;
  platform::DeleteDC(window);
}

TEST_F(RendererTest, RepaintWithoutShadowDrawsNothing) {
  // No shadow has been rendered yet. The surface is not even whitened, so the log stays empty.
  EXPECT_EQ(Repaint(surface_), -1);
  EXPECT_TRUE(log_.empty());
}

bool Near(platform::COLORREF a, platform::COLORREF b) {
  // A 16-bit pixel keeps about five bits of a channel, so a value can shift by nearly 8 on its way
  // through the shadow; 255 cut to five bits is 248, for example.
  return std::abs(platform::GetRValue(a) - platform::GetRValue(b)) <= 8 &&
         std::abs(platform::GetGValue(a) - platform::GetGValue(b)) <= 8 &&
         std::abs(platform::GetBValue(a) - platform::GetBValue(b)) <= 8;
}

// The repaint shows what the last shadow rendering drew, to within the shadow's 16 bits.
void ExpectSameArea(HDC a, HDC b, int width, int height) {
  // Two blank areas would compare equal and prove nothing, so at least one dark pixel is required.
  int dark = 0;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const platform::COLORREF pa = platform::GetPixel(a, x, y);
      // A fatal assertion leaves this helper but not the test that called it, which goes on with
      // its next statement.
      ASSERT_TRUE(Near(pa, platform::GetPixel(b, x, y))) << x << "," << y;
      if (platform::GetRValue(pa) < 128) ++dark;
    }
  }
  EXPECT_GT(dark, 0) << "the compared area holds drawn text";
}

TEST_F(RendererTest, RepaintCopiesTheLastShadow) {
  std::istringstream first(BuildSpoolFile({TextRecord("first page\n")}));
  ASSERT_EQ(Render(first, 0, 1, true), 0);
  EXPECT_EQ(state_->shadow_width, kPageWidth);
  EXPECT_EQ(state_->shadow_height, kPageHeight);

  // A second shadow rendering on a smaller page replaces the first shadow.
  HDC small = Surface(300, 200, 72);
  std::istringstream second(BuildSpoolFile({TextRecord("WWWW\nMMMM\n")}));
  ASSERT_EQ(PageRenderer(*state_, WindowTarget(small, 300, 200, true), second, 0, 1), 0);
  EXPECT_EQ(state_->shadow_width, 300);
  EXPECT_EQ(state_->shadow_height, 200);

  HDC window = Surface(640, 480, 96);
  std::vector<std::string> window_log;
  platform::TraceSurface(window, &window_log);
  // Painting twice shows that a repaint does not use up the shadow.
  for (int repaint = 0; repaint < 2; ++repaint) {
    window_log.clear();
    ASSERT_EQ(Repaint(window), 0);
    // The whole window is whitened, then the 300 by 200 shadow is copied pixel for pixel to its
    // corner, although the window has 96 dpi and the page was drawn at 72.
    EXPECT_EQ(window_log, (std::vector<std::string>{"PatBlt 0 0 640 480 WHITENESS",
                                                    "BitBlt 0 0 300 200 <- 0 0"}));
    ExpectSameArea(small, window, 300, 200);
  }
  platform::DeleteDC(window);
  platform::DeleteDC(small);
}

// --- Pages with bitmap records ---

std::string BitmapHeader(int width, int height, int dpi) {
  // Written by hand so that a record can hold a header with no pixel data behind it. Six fields of
  // two bytes, high byte first, are followed by the reserved bytes as zeros.
  std::string header;
  for (int field : {width, height, 0, 0, dpi, dpi}) header += BigEndianBytes(field, 2);
  return header + std::string(kBitmapReservedSize, '\0');
}

TEST_F(RendererTest, TextAndBitmapsShareTheCurrentY) {
  // One text line ends at y 12, the bitmap takes the 4 rows from there, and the last text starts
  // at 16. Eight pixels of one bit make one byte per row, hence 4 bytes of pixel data.
  BitmapParams params;
  params.type = kRecord1Bit;
  params.width = 8;
  params.height = 4;
  params.continues = true;
  std::istringstream stream(BuildSpoolFile(
      {TextRecord("A\n", true), BitmapRecord(params, std::string(4, '\x81')), TextRecord("B")}));
  EXPECT_EQ(Render(stream, 0, 3), 0);
  EXPECT_EQ(log_,
            (std::vector<std::string>{"PatBlt 0 0 600 800 WHITENESS", Text(0, 0, "7x12", "A"),
                                      "StretchBlt 0 12 8 4 <- 0 0 8 4", Text(0, 16, "7x12", "B")}));
  EXPECT_EQ(state_->view_mode, ViewMode::TextPage);
  EXPECT_EQ(state_->last_record_type, 1);

  std::istringstream bitmap_last(BuildSpoolFile(
      {TextRecord("A", true), BitmapRecord(BitmapParams{kRecord1Bit, 8, 4}, "abcd")}));
  EXPECT_EQ(Render(bitmap_last, 0, 2), 0);
  // The last record drawn decides the view mode: the same kind of mix that ended in TextPage above
  // ends in BitmapPage once the bitmap comes last.
  EXPECT_EQ(state_->view_mode, ViewMode::BitmapPage);
  EXPECT_EQ(state_->last_record_type, 0);
}

// Compressed data is read on past its record: record 0 holds only the header of a 4 x 2 image,
// and its pixels are the control byte 0x1C (repeat 8 times) and operand 0x05 that are record
// 1's type and flags bytes. Record 1 is then consumed and skipped, whether the page goes on
// (record 2 joins it) or not (the next page starts at record 2).
TEST_F(RendererTest, RecordsReadByCompressedDataAreSkipped) {
  for (bool chained : {true, false}) {
    log_.clear();
    const std::uint8_t flags = kCompressed | (chained ? kContinues : 0);
    std::istringstream stream(
        BuildSpoolFile({SpoolRecord{kRecord8Bit, flags, BitmapHeader(4, 2, 72)},
                        SpoolRecord{0x1C, 0x05, "zz"}, TextRecord("after")}));
    EXPECT_EQ(Render(stream, 0, 3), 0);
    // Alone, reading stops behind record 1's type and flags bytes, 2 past its start, so the next
    // page begins at record 2. Chained, the page goes on with "after" at y 2, below the two bitmap
    // rows, and reads to the end of the file.
    const std::streamoff end = chained ? stream.str().size() : Offset(stream, 1) + 2;
    EXPECT_EQ(stream.tellg(), end);
    std::vector<std::string> expected = {"PatBlt 0 0 600 800 WHITENESS",
                                         "StretchBlt 0 0 4 2 <- 0 0 4 2"};
    if (chained) expected.push_back(Text(0, 2, "7x12", "after"));
    EXPECT_EQ(log_, expected) << (chained ? "chained" : "alone");
    EXPECT_EQ(NextPageStart(stream, 0, 3), chained ? 3 : 2);
  }
}

// --- Damaged files ---

// The job driver's stream is a file: a record cut short reads 0xFF, and records beyond the end
// have type -1 and draw nothing.
TEST_F(RendererTest, RecordsBeyondTheEndOfAFile) {
  std::string file =
      BuildSpoolFile({TextRecord("AB", true), TextRecord("CD", true), TextRecord("EF")});
  std::istringstream reader(file);
  const std::int32_t first = Offset(reader, 0);
  // The second highest byte of the record's offset, stored high byte first: 0x10 there adds
  // 0x00100000, or 1048576.
  file[RecordEntryOffset(2) + 1] = '\x10';  // record 2 a megabyte on, beyond the end
  // Leaves the type byte, the flags byte and "A". The "B" that the record still claims is read as
  // 0xFF and joins the same line, which gives "A\xFF".
  file.resize(first + 3);                   // record 0 ends after "A"
  TempDir dir;
  std::ifstream stream(dir.Write("cut.pdb", file), std::ios::binary);
  EXPECT_EQ(Render(stream, 0, 3), 0);
  EXPECT_EQ(TextLines(log_), (std::vector<std::string>{Text(0, 0, "7x12", "A\\xFF")}));
  EXPECT_EQ(state_->last_record_type, -1);
}

// What the driver does with a job: page after page until the records run out.
int RenderJob(SpoolerState& state, HDC surface, const std::string& bytes) {
  std::istringstream stream(bytes);
  const std::int32_t count = ReadRecordCount(stream);
  // Rewinds after the count was read, because a position beyond record 0's start would make the
  // first page count as already read and return -1.
  stream.seekg(0);
  int pages = 0;
  // The loop relies on NextPageStart moving k forward or returning the count. A count of 0 or
  // below renders no page at all.
  for (std::int32_t k = 0; k < count; k = NextPageStart(stream, k, count)) {
    const std::int32_t result =
        PageRenderer(state, WindowTarget(surface, 200, 150, true), stream, k, count);
    // A damaged file may make a page fail with -1, but no other result is accepted. Such a page is
    // not counted, and the loop still goes on from the stream's position.
    EXPECT_TRUE(result == 0 || result == -1);
    if (result == 0) ++pages;
  }
  return pages;
}

TEST_F(RendererTest, TruncatedJobsRenderWithoutHarm) {
  BitmapParams one_bit{kRecord1Bit, 10, 3};
  one_bit.continues = true;
  BitmapParams palette{kRecord8Bit, 6, 4};
  palette.compressed = true;
  BitmapParams wide{kRecord16Bit, 3, 2};
  wide.compressed = true;
  wide.continues = true;
  // Two pages: records 0 to 2 are chained up to the palette bitmap, which lacks the flag, and
  // records 3 to 6 run from "page two" to the last text. The pixel sizes are whole images: 2 bytes
  // by 3 rows, 6 by 4, and 6 by 2.
  const std::string job = BuildSpoolFile(
      {TextRecord("Hello\nWorld", true), BitmapRecord(one_bit, std::string(6, '\xA5')),
       BitmapRecord(palette, std::string(24, '\x07')), TextRecord("page two\n", true),
       BitmapRecord(wide, std::string(12, '\x1F')), SpoolRecord{7, kContinues, "x"},
       TextRecord("end")});
  HDC surface = Surface(200, 150, 72);
  EXPECT_EQ(RenderJob(*state_, surface, job), 2);
  // Goes from an empty file to one that lacks just its last byte, so cuts fall in the header, the
  // record table, the bitmap headers and the pixel data. The number of pages is not compared, as
  // it depends on the cut; state and surface are reused throughout.
  for (std::size_t cut = 0; cut < job.size(); ++cut) {
    RenderJob(*state_, surface, job.substr(0, cut));
    ASSERT_FALSE(HasFatalFailure()) << "cut at " << cut;
  }
  platform::DeleteDC(surface);
}

// Positions of the next page's first record, from where the last drawing stopped reading.
TEST(NextPageStart, SkipsRecordsAlreadyRead) {
  const std::string file = BuildSpoolFile(
      {TextRecord("zero"), TextRecord("one"), TextRecord("two"), TextRecord("three")});
  std::istringstream stream(file);
  // The positions are taken before the cases move the stream about.
  const std::int32_t at1 = Offset(stream, 1);
  const std::int32_t at2 = Offset(stream, 2);
  const std::int32_t at3 = Offset(stream, 3);
  // A record counts as read as soon as the position lies beyond its first byte, so at1 gives 1 but
  // at1 + 1 gives 2. The count is the upper limit: a position at record 3 with a count of 2 gives
  // 2.
  const struct {
    const char* name;
    std::int64_t position;
    std::int32_t page_start;
    std::int32_t count;
    std::int32_t next;
  } cases[] = {
      {"at the next record", at1, 0, 4, 1},
      {"inside the next record", at1 + 1, 0, 4, 2},
      {"read into two records", at2 + 3, 0, 4, 3},
      {"at a later record", at3, 1, 4, 3},
      {"past every record", static_cast<std::int64_t>(file.size()), 0, 4, 4},
      {"last page", at3 + 1, 3, 4, 4},
      {"the count bounds the search", at3, 0, 2, 2},
      {"page start at the count", at1, 4, 4, 4},
      {"empty job", 0, 0, 0, 0},
      {"negative count", 0, 0, -1, -1},
  };
  for (const auto& c : cases) {
    // Flags left by an earlier case, such as the one at the end of the file, could make the seek
    // fail and tellg return -1.
    stream.clear();
    stream.seekg(c.position);
    EXPECT_EQ(NextPageStart(stream, c.page_start, c.count), c.next) << c.name;
    // Asking for the next page must not move the stream, since the following rendering carries on
    // from this position.
    EXPECT_EQ(static_cast<std::int64_t>(stream.tellg()), c.position) << c.name;
  }
}

}  // namespace
