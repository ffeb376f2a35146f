/*
 * Turns the arguments of the spool writer tool into an output path and an ordered item list.
 * ParseMkspoolOptions walks the words once from left to right, keeping a running set of bitmap
 * settings that the Set functions change and that is copied into an item when a file is named, so
 * the place of an option matters. Whatever concerns the list as a whole, its length and its joins,
 * is checked after the last word. Errors travel as text: an empty string is success, and the first
 * other one ends the parse, leaving options partly filled.
 */
#include "tools/mkspool_options.h"

#include "spool/spool_format.h"
#include "tools/tool_args.h"

// The compression default named here is set in ParseMkspoolOptions, the others come from
// BitmapParams' own initial values; the text has to follow both.
const char kMkspoolUsage[] =
    "Usage: scrivonel-mkspool -o FILE [SETTING]... (--text FILE | --image FILE | --join)...\n"
    "Writes a spool file whose records are the given text files and images, in order.\n"
    "\n"
    "Records:\n"
    "  --text FILE         a text record holding FILE's bytes (Windows-1252; a line feed\n"
    "                      ends a line)\n"
    "  --image FILE        a bitmap record made from an image in any format Qt reads\n"
    "  --join              the next record goes on with the current page\n"
    "Settings for the images that follow them:\n"
    "  --bits 1|8|16       1-bit black and white, 8-bit palette (default) or 16-bit colour\n"
    "  --compress, --raw   run-length compressed pixel data (default) or raw\n"
    "  --dpi X[,Y]         the image's resolution in pixels per inch (default 72)\n"
    "  --offset X,Y        the image's offset in image pixels (default 0,0)\n"
    "Other options:\n"
    "  -o, --output FILE   the spool file to write\n"
    "  --help              show this help\n"
    "  --version           show the version\n"
    "\n"
    "Exit status: 0 done, 1 an input could not be read or the output written, 2 a bad\n"
    "command line.\n";

namespace {

constexpr int kMaxField = kMaxBitmapField;            // bitmap header fields
constexpr std::size_t kMaxRecords = kMaxRecordCount;  // the count a reader takes as records

std::string Bad(const std::string& option, const std::string& value) {
  return "bad value '" + value + "' for " + option;
}

std::string SetBits(const std::string& value, BitmapParams& params) {
  const auto bits = ParseNumber(value, BitsPerPixel(kRecord1Bit), BitsPerPixel(kRecord16Bit));
  // The range alone is not enough: 4 lies between 1 and 16 but matches no type and falls through
  // to the error, as does an empty bits, which equals no number.
  for (const RecordType type : {kRecord1Bit, kRecord8Bit, kRecord16Bit}) {
    if (bits == BitsPerPixel(type)) {
      params.type = type;
      return {};
    }
  }
  return Bad("--bits", value);
}

std::string SetDpi(const std::string& value, BitmapParams& params) {
  // A pair is tried first, so 72,96 sets the axes apart; other text is read as one number for
  // both, 300 giving 300 by 300. The lower bound of 1 refuses a zero resolution.
  if (const auto pair = ParseNumberPair(value, ',', 1, kMaxField)) {
    params.dpi_x = pair->first;
    params.dpi_y = pair->second;
  } else if (const auto dpi = ParseNumber(value, 1, kMaxField)) {
    params.dpi_x = params.dpi_y = *dpi;
  } else {
    return Bad("--dpi", value);
  }
  return {};
}

std::string SetOffset(const std::string& value, BitmapParams& params) {
  const auto pair = ParseNumberPair(value, ',', 0, kMaxField);
  if (!pair) return Bad("--offset", value);
  params.offset_x = pair->first;
  params.offset_y = pair->second;
  return {};
}

// Options that take a value; their handlers fill in the output or the bitmap settings.
std::string TakeValueOption(const std::string& option, const std::string& value,
                            MkspoolOptions& options, BitmapParams& settings) {
  if (option == "-o" || option == "--output") {
    if (value.empty()) return Bad(option, value);
    options.output = value;
    return {};
  }
  if (option == "--text" || option == "--image") {
    if (value.empty()) return Bad(option, value);
    const auto kind = option == "--text" ? MkspoolItem::Kind::Text : MkspoolItem::Kind::Image;
    // The settings go in by value, so --bits 1 --image a --bits 16 --image b gives a 1 bit and b
    // 16.
    options.items.push_back({kind, value, settings});
    return {};
  }
  if (option == "--bits") return SetBits(value, settings);
  if (option == "--dpi") return SetDpi(value, settings);
  // The only name left is --offset. A name added to TakesValue without a branch above would end up
  // here and be read as an offset.
  return SetOffset(value, settings);
}

bool TakesValue(const std::string& option) {
  for (const char* name : {"-o", "--output", "--text", "--image", "--bits", "--dpi", "--offset"})
    if (option == name) return true;
  return false;
}

bool IsFlag(const std::string& option) {
  for (const char* name : {"--help", "--version", "--compress", "--raw", "--join"})
    if (option == name) return true;
  return false;
}

// A join needs a record before it and one after it.
std::string CheckJoins(const std::vector<MkspoolItem>& items) {
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (items[i].kind != MkspoolItem::Kind::Join) continue;
    // In a, join, join, b the second join fails here, since only a record counts as what comes
    // before.
    if (i == 0 || items[i - 1].kind == MkspoolItem::Kind::Join)
      return "--join needs a record before it";
    if (i + 1 == items.size()) return "--join needs a record after it";
  }
  return {};
}

std::size_t RecordCount(const std::vector<MkspoolItem>& items) {
  std::size_t records = 0;
  // Adds 1 for a record and 0 for a join: a, join, b counts 2.
  for (const MkspoolItem& item : items) records += item.kind != MkspoolItem::Kind::Join;
  return records;
}

}  // namespace

std::string ParseMkspoolOptions(const std::vector<std::string>& args, MkspoolOptions& options) {
  OptionReader reader(args);
  BitmapParams settings;
  settings.compressed = true;
  while (!reader.AtEnd()) {
    const std::string arg = reader.Next();
    if (TakesValue(arg)) {
      const auto value = reader.Value();
      if (!value) return arg + " needs a value";
      if (std::string error = TakeValueOption(arg, *value, options, settings); !error.empty())
        return error;
      continue;
    }
    if (!IsFlag(arg))
      return arg.rfind('-', 0) == 0 ? "unknown option " + arg : "unexpected argument " + arg;
    if (reader.HasAttachedValue()) return arg + " takes no value";
    if (arg == "--help" || arg == "--version") {
      (arg == "--help" ? options.help : options.version) = true;
    } else if (arg == "--compress" || arg == "--raw") {
      settings.compressed = arg == "--compress";
    } else {
      options.items.push_back({MkspoolItem::Kind::Join, {}, {}});
    }
  }
  // Help and version skip the checks for completeness, but an error met in the loop has already
  // returned, even after --help.
  if (options.help || options.version) return {};
  if (options.output.empty()) return "no output file given (-o FILE)";
  if (RecordCount(options.items) > kMaxRecords)
    return "more than " + std::to_string(kMaxRecords) + " records";
  return CheckJoins(options.items);
}
