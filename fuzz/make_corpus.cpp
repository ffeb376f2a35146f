// Writes the seed corpora of the fuzz targets into the folder named on the command line, one
// subfolder per target, with the spool writer: valid jobs of every record kind and a few
// damaged ones, run-length data, hive files and command lines.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tools/spoolwriter/spool_writer.h"

namespace {

namespace fs = std::filesystem;

// Creates the folder with its parents on first use and leaves an existing one alone, so the seed
// functions need no setup. A seed of the same name from an earlier run is overwritten.
void Write(const fs::path& folder, const std::string& name, const std::string& bytes) {
  fs::create_directories(folder);
  std::ofstream(folder / name, std::ios::binary) << bytes;
}

// A test pattern of the record's own layout: diagonal stripes, with runs for the compressor.
std::string Pattern(int type, int width, int height) {
  const int row_bytes = RowBytes(type, width);
  // The cast comes before the multiplication so that the product is formed in size_t, not int.
  std::string pixels(static_cast<std::size_t>(row_bytes) * height, '\0');
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < row_bytes; ++x) {
      // Bands three bytes wide alternate between varying bytes and 0xFF. Row 0 starts 0, 7, 14,
      // then three 0xFF, then 42, 49, 56; each further row moves the bands one byte left. Values
      // above 255 keep their low byte, so x = 37 in row 0 gives 259, stored as 3.
      pixels[y * row_bytes + x] = static_cast<char>(((x + y) / 3 % 2) ? 0xFF : (x * 7 + y));
    }
  }
  return pixels;
}

SpoolRecord Image(BitmapParams params) {
  return BitmapRecord(params, Pattern(params.type, params.width, params.height));
}

void SpoolJobs(const fs::path& folder) {
  // The order matters: the damaged files below take jobs[0], text_lines, and jobs[10], mixed_page,
  // by position. Add new jobs at the end.
  const std::vector<std::pair<std::string, std::vector<SpoolRecord>>> jobs = {
      {"text_lines", {TextRecord("Hello, printer.\nSecond line\r\nthird\n")}},
      {"text_pages",
       {TextRecord("page one\n", true), TextRecord("still one\n"),
        TextRecord("page two \x80\x9f\xe9\n")}},
      {"text_no_line_end", {TextRecord(std::string(300, 'w'))}},
      {"mono_raw", {BitmapRecord({kRecord1Bit, 10, 1}, "\xA0\x40")}},
      {"mono_compressed", {Image({kRecord1Bit, 40, 30, 2, 3, 72, 72, true})}},
      {"palette_raw", {Image({kRecord8Bit, 16, 12, 0, 0, 36, 36})}},
      {"palette_no_data", {BitmapRecord({kRecord8Bit, 4, 2, 0, 0, 72, 72}, "")}},
      {"rgb16_raw", {Image({kRecord16Bit, 12, 10, 4, 4, 48, 24})}},
      {"rgb16_compressed", {Image({kRecord16Bit, 20, 20, 0, 0, 72, 72, true})}},
      {"fit_wide", {Image({kRecord8Bit, 400, 8, 0, 0, 20, 20, true})}},
      {"mixed_page",
       {TextRecord("title\n", true), Image({kRecord8Bit, 30, 20, 0, 0, 72, 72, true, true}),
        TextRecord("caption\n"), Image({kRecord1Bit, 16, 16, 0, 0, 72, 72})}},
      {"unknown_type", {SpoolRecord{7, kContinues, "xyz"}, TextRecord("after\n")}},
      {"zero_dpi", {Image({kRecord8Bit, 8, 8, 0, 0, 0, 0})}},
  };
  for (const auto& [name, records] : jobs) Write(folder, name, BuildSpoolFile(records));

  // The header only, from an empty image; the data comes next.
  const std::string compressed =
      BuildSpoolFile({BitmapRecord({kRecord8Bit, 4, 2, 0, 0, 72, 72, true}, "")});
  Write(folder, "palette_rle_example", compressed + std::string("\x0C\x05\x0F", 3));
  const std::string full = BuildSpoolFile(jobs[10].second);
  // Integer arithmetic: a 100-byte job would keep its first 66 bytes.
  Write(folder, "truncated", full.substr(0, full.size() * 2 / 3));
  std::string negative = BuildSpoolFile(jobs[0].second);
  // Only this byte changes; the records stay those of text_lines.
  negative[kRecordCountOffset] = '\x80';
  Write(folder, "negative_count", negative);
}

void RleData(const fs::path& folder) {
  // Builds the five-byte header that fuzz_rle reads before the data. For "example" it is 00 04 00
  // 02 40, which gives a buffer of 4 * 2 + 64 = 72 bytes. The spare room must lie in 0 to 255 to
  // fit its one byte.
  auto seed = [&](const std::string& name, int row_bytes, int height, int spare,
                  const std::string& data) {
    Write(
        folder, name,
        BigEndianBytes(row_bytes, 2) + BigEndianBytes(height, 2) + static_cast<char>(spare) + data);
  };
  seed("example", 4, 2, 64, std::string("\x0C\x05\x0F", 3));
  // The explicit lengths matter: this literal starts with a zero byte, and without the 4 the
  // string would be empty.
  seed("controls", 70, 3, 64,
       std::string("\x00\x01\x41\xFD", 4) + std::string(64, 'L') +
           std::string("\x02\x03\xFE\xFF\x7F", 5));
  // With no spare room the buffer is exactly 5 bytes, the image itself.
  seed("overshoot", 5, 1, 0, std::string("\x1C\x07", 2));
  seed("above_first_row", 8, 4, 16, std::string("\x1F\xFF\x01\x09", 4));
  for (int type : {kRecord1Bit, kRecord8Bit, kRecord16Bit}) {
    // 33 pixels is no multiple of 8, so a 1-bit row ends in a partly used byte.
    const int width = 33;
    const int row_bytes = RowBytes(type, width);
    seed("pattern" + std::to_string(type), row_bytes, 9, 255,
         CompressRle(Pattern(type, width, 9), row_bytes));
  }
}

void Hives(const fs::path& folder) {
  // First byte: key and value name; second: the length of the value's data that follows.
  auto seed = [&](const std::string& name, int pick, const std::string& value,
                  const std::string& hive) {
    // The braces make a string of exactly two characters, so a pick of 0 is kept as a byte. In
    // fuzz_hive the pick's lowest bit chooses the key and the bits above it the name: 5 is key 1
    // and name 2, "Path".
    Write(folder, name,
          std::string{static_cast<char>(pick), static_cast<char>(value.size())} + value + hive);
  };
  const std::string settings =
      "REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\Software\\Orrinvale Software\\Scrivonel\\v2.0]\r\n"
      "\"window_x\"=hex:19,00,00,00\r\n\"show_dialog\"=dword:00000001\r\n"
      "\"last_print_path\"=hex:2f,74,6d,70,2f,61,2e,70,64,62,00,00,00,00,00,00,00,00,00,\\\r\n"
      "  00,00,00\r\n";
  const std::string palm =
      "REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\U.S. Robotics\\Pilot Desktop\\Core]\n"
      "\"Path\"=\"/home/ann/palm \\\"x\\\" \\\\ y\"\n@=\"default\"\n\"Other\"=hex(2):41,00\n";
  seed("settings", 0, std::string("\x20\x00\x00\x00", 4), settings);
  seed("palm_path", 5, "/srv/palm", palm);
  // Pick 2 replaces last_print_path, whose old data runs over a continued line.
  seed("damaged", 2, std::string(12, 'p'),
       settings +
           "\"window_y\"=hex:zz\r\n[HKEY_CURRENT_USER\\Software\nnot a line\r\n"
           "\"window_w\"=dword:1\r\n\"unterminated\"=\"abc\r\n");
  seed("empty", 3, "v", "");
  // Pick 6 writes WINDOW_X, while the hive spells the name and its key path in other cases.
  seed("case", 6, "x",
       "REGEDIT4\n[hkey_current_user\\SOFTWARE\\orrinvale software\\"
       "SCRIVONEL\\V2.0]\n\"Window_X\"=hex:01\n");
}

void CommandLines(const fs::path& folder) {
  // The target ends the program path at the first blank, so the second line is split inside its
  // quoted path, and in the fourth the "-t" of the folder name falls before the split.
  const std::vector<std::string> lines = {
      "/usr/bin/scrivonel-spooler -t /home/ann/a.pdb",
      "\"/opt/my prog/scrivonel-spooler\" -t /jobs/b.pdb\"",
      "/usr/bin/scrivonel-spooler -tx -T x -t ",
      "/srv/dir-t /x/scrivonel-spooler -t \"quoted path\" more",
      "/usr/bin/scrivonel-spooler -t " + std::string(520, 'p'),
  };
  for (std::size_t i = 0; i < lines.size(); ++i)
    Write(folder, "line" + std::to_string(i), lines[i]);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s CORPUS_FOLDER\n", argv[0]);
    return 2;
  }
  const fs::path top(argv[1]);
  // Each subfolder bears the name of the target whose input layout its seeds follow.
  SpoolJobs(top / "fuzz_spool_job");
  RleData(top / "fuzz_rle");
  Hives(top / "fuzz_hive");
  CommandLines(top / "fuzz_command_line");
  return 0;
}
