// scrivonel-mkspool: writes a spool file from text files and images, so that a printer can be
// tried without a handheld and tests and demos can make their jobs.
#include <QImage>
#include <QString>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "platform/files.h"
#include "spool/spool_format.h"
#include "tools/mkspool_options.h"
#include "tools/spoolwriter/image_convert.h"
#include "tools/spoolwriter/spool_writer.h"
#include "tools/tool_app.h"

namespace {

constexpr int kMaxImageSide = kMaxBitmapField;      // the header's width and height fields
constexpr std::uintmax_t kMaxFileBytes = 1u << 30;  // record offsets are signed 32-bit

int Fail(int status, const std::string& message) {
  std::cerr << "scrivonel-mkspool: " << message << "\n";
  return status;
}

std::optional<std::string> ReadBytes(const std::string& path) {
  std::error_code error;
  if (!std::filesystem::is_regular_file(path, error)) return std::nullopt;
  std::ifstream in(path, std::ios::binary);
  std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  if (in.bad()) return std::nullopt;
  return bytes;
}

// The record for one text or image item; an empty message, or why the input was unusable.
std::string MakeRecord(const MkspoolItem& item, SpoolRecord& record) {
  if (item.kind == MkspoolItem::Kind::Text) {
    std::error_code error;
    if (std::filesystem::file_size(item.path, error) > kMaxFileBytes && !error)
      return item.path + " is too large for a spool file";
    const auto bytes = ReadBytes(item.path);
    if (!bytes) return "cannot read " + item.path;
    record = TextRecord(*bytes);
    return {};
  }
  QImage image;
  if (!image.load(QString::fromLocal8Bit(item.path))) return "cannot read image " + item.path;
  if (image.width() > kMaxImageSide || image.height() > kMaxImageSide)
    return "image " + item.path + " is larger than " + std::to_string(kMaxImageSide) + " pixels";
  BitmapParams params = item.bitmap;
  params.width = image.width();
  params.height = image.height();
  record = BitmapRecord(params, ImagePixels(image, params.type));
  return {};
}

int Make(const MkspoolOptions& options) {
  std::vector<SpoolRecord> records;
  std::uintmax_t bytes = 0;
  for (const MkspoolItem& item : options.items) {
    if (item.kind == MkspoolItem::Kind::Join) {
      records.back().flags |= kContinues;
      continue;
    }
    SpoolRecord record;
    if (std::string error = MakeRecord(item, record); !error.empty()) return Fail(1, error);
    bytes += record.payload.size();
    if (bytes > kMaxFileBytes) return Fail(1, "the records are too large for a spool file");
    records.push_back(std::move(record));
  }

  // Written whole or not at all: a failed write leaves no part file, and a file that was there
  // keeps its bytes.
  if (!platform::WriteOutputFile(options.output, BuildSpoolFile(records)))
    return Fail(1, "cannot write " + options.output);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  return RunTool<MkspoolOptions>(argc, argv, "scrivonel-mkspool", kMkspoolUsage,
                                 ParseMkspoolOptions, Make);
}
