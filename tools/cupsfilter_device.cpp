#include "tools/cupsfilter_device.h"

#include <cups/cups.h>
#include <cups/ppd.h>
#include <strings.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <sstream>
#include <utility>

#include "platform/printer.h"
#include "tools/cupsfilter_queue.h"

// The PPD interface is marked deprecated, yet it is what CUPS 2.4 hands a filter: the scheduler
// makes a PPD for every queue that runs filters, driverless ones included.
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"

namespace {

constexpr int kPointsPerInch = 72;
// What a job is laid out on when nothing names its paper: Letter, no margins.
constexpr cups_size_t kLetter = {
    "na_letter_8.5x11in", platform::kLetterPaperWidth, platform::kLetterPaperLength, 0, 0, 0, 0};

struct Options {
  explicit Options(const std::string& text) { count = cupsParseOptions(text.c_str(), 0, &list); }
  ~Options() { cupsFreeOptions(count, list); }
  Options(const Options&) = delete;
  Options& operator=(const Options&) = delete;
  const char* Get(const char* name) const { return cupsGetOption(name, count, list); }

  int count = 0;
  cups_option_t* list = nullptr;
};

struct PpdCloser {
  void operator()(ppd_file_t* ppd) const { ppdClose(ppd); }
};
using PpdPtr = std::unique_ptr<ppd_file_t, PpdCloser>;

// The queue's PPD with its defaults and then the job's options marked, as a filter reads it.
PpdPtr OpenMarkedPpd(const std::string& path, Options& options) {
  if (path.empty()) return nullptr;
  PpdPtr ppd(ppdOpenFile(path.c_str()));
  if (!ppd) return nullptr;
  ppdMarkDefaults(ppd.get());
  cupsMarkOptions(ppd.get(), options.count, options.list);
  return ppd;
}

// PPD points in hundredths of a millimetre, rounded as CUPS rounds them for the scheduler's own
// media list, which is where the spooler reads a queue's paper.
int HundredthsFromPoints(float points) {
  return static_cast<int>(std::lround(points * platform::kHundredthsMmPerInch / kPointsPerInch));
}

bool SaneMedia(const cups_size_t& size) {
  return size.width > 0 && size.length > 0 && size.width <= platform::kMaxPaperHundredths &&
         size.length <= platform::kMaxPaperHundredths && size.left >= 0 && size.right >= 0 &&
         size.top >= 0 && size.bottom >= 0 && size.left + size.right < size.width &&
         size.top + size.bottom < size.length;
}

// The PPD's marked page size with its imageable area's margins.
std::optional<cups_size_t> PpdMedia(ppd_file_t* ppd) {
  const ppd_size_t* size = ppdPageSize(ppd, nullptr);
  if (!size) return std::nullopt;
  cups_size_t media{};
  std::snprintf(media.media, sizeof media.media, "%s", size->name);
  media.width = HundredthsFromPoints(size->width);
  media.length = HundredthsFromPoints(size->length);
  media.left = HundredthsFromPoints(size->left);
  media.bottom = HundredthsFromPoints(size->bottom);
  media.right = HundredthsFromPoints(size->width - size->right);
  media.top = HundredthsFromPoints(size->length - size->top);
  if (!SaneMedia(media)) return std::nullopt;
  return media;
}

// A media name as users write it (PWG "iso_a4_210x297mm", legacy "A4", PPD "Letter"), without
// margins; media's value may also name a tray or a type, as in "A4,Tray1".
std::optional<cups_size_t> NamedMedia(const Options& options) {
  for (const char* option : {"media", "PageSize"}) {
    std::istringstream parts(options.Get(option) ? options.Get(option) : "");
    for (std::string part; std::getline(parts, part, ',');) {
      pwg_media_t* pwg = pwgMediaForPWG(part.c_str());
      if (!pwg) pwg = pwgMediaForLegacy(part.c_str());
      if (!pwg) pwg = pwgMediaForPPD(part.c_str());
      if (!pwg || !pwg->pwg) continue;
      cups_size_t media{};
      std::snprintf(media.media, sizeof media.media, "%s", pwg->pwg);
      media.width = pwg->width;
      media.length = pwg->length;
      if (SaneMedia(media)) return media;
    }
  }
  return std::nullopt;
}

// Where the queue's defaults come from: its PPD, else what the scheduler says of it.
struct Queue {
  ppd_file_t* ppd = nullptr;
  std::optional<QueueFacts> facts;
};

cups_size_t JobMedia(const Queue& queue, const Options& options, std::string* notes) {
  // With a PPD the options are marked in it already, so its page size is the job's.
  if (queue.ppd) {
    if (const auto media = PpdMedia(queue.ppd)) return *media;
  } else if (queue.facts && queue.facts->media && SaneMedia(*queue.facts->media)) {
    return *queue.facts->media;
  } else if (const auto media = NamedMedia(options)) {
    return *media;
  }
  *notes += "no paper size found; printing on Letter\n";
  return kLetter;
}

// "600dpi", "600x300dpi" or "236dpcm"; nothing for anything else or out of range.
std::optional<std::pair<int, int>> ParseResolution(const char* text) {
  if (!text) return std::nullopt;
  int x = 0, y = 0;
  char units[8] = {};
  const int fields = std::sscanf(text, "%dx%d%7s", &x, &y, units);
  if (fields < 3) {
    y = 0;
    if (std::sscanf(text, "%d%7s", &x, units) != 2) return std::nullopt;
    y = x;
  }
  if (strcasecmp(units, "dpcm") == 0) {
    x = platform::DpiFromDotsPerCm(x);
    y = platform::DpiFromDotsPerCm(y);
  } else if (strcasecmp(units, "dpi") != 0) {
    return std::nullopt;
  }
  if (!platform::BelievableDpi(x, y)) return std::nullopt;
  return std::pair{x, y};
}

// The options' resolution, else the PPD's marked one (its default unless the options chose).
std::pair<int, int> JobResolution(const Queue& queue, const Options& options, std::string* notes) {
  for (const char* option : {"Resolution", "printer-resolution"})
    if (const auto dpi = ParseResolution(options.Get(option))) return *dpi;
  if (queue.facts && queue.facts->resolution) return *queue.facts->resolution;
  if (ppd_file_t* ppd = queue.ppd) {
    if (const ppd_choice_t* choice = ppdFindMarkedChoice(ppd, "Resolution"))
      if (const auto dpi = ParseResolution(choice->choice)) return *dpi;
    if (const ppd_attr_t* attr = ppdFindAttr(ppd, "DefaultResolution", nullptr))
      if (const auto dpi = ParseResolution(attr->value)) return *dpi;
  }
  *notes += "no resolution found; printing at " + std::to_string(platform::kFallbackPrinterDpi) +
            " dpi\n";
  return {platform::kFallbackPrinterDpi, platform::kFallbackPrinterDpi};
}

// The values of print-color-mode and ColorModel that ask for greys.
bool AsksForGreys(const char* mode) {
  for (const char* grey : {"monochrome", "process-monochrome", "auto-monochrome", "bi-level",
                           "gray", "grey", "fastgray", "kgray", "black", "mono", "devicegray"})
    if (strcasecmp(mode, grey) == 0) return true;
  return false;
}

// A grey-only queue, or greys asked for: by the options, else by the queue's default mode.
bool TwoColours(const Queue& queue, const Options& options) {
  ppd_file_t* ppd = queue.ppd;
  if ((ppd && !ppd->color_device) || (queue.facts && queue.facts->grey_only)) return true;
  for (const char* option : {"print-color-mode", "ColorModel"})
    if (const char* mode = options.Get(option)) return AsksForGreys(mode);
  const ppd_choice_t* model = ppd ? ppdFindMarkedChoice(ppd, "ColorModel") : nullptr;
  return model && AsksForGreys(model->choice);
}

}  // namespace

FilterDevice JobDevice(const std::string& options_text, const std::string& ppd_path,
                       const std::string& printer, std::string* notes) {
  Options options(options_text);
  const PpdPtr ppd = OpenMarkedPpd(ppd_path, options);
  if (!ppd_path.empty() && !ppd) *notes += "cannot read the PPD " + ppd_path + "\n";
  Queue queue{ppd.get(), std::nullopt};
  if (!ppd && !printer.empty()) {
    const auto named = NamedMedia(options);
    queue.facts = AskScheduler(printer, named ? named->media : "");
    if (!queue.facts) *notes += "the scheduler told nothing of queue " + printer + "\n";
  }
  const cups_size_t media = JobMedia(queue, options, notes);
  const auto [dpi_x, dpi_y] = JobResolution(queue, options, notes);
  FilterDevice device;
  platform::SurfaceParams& surface = device.surface;
  surface.dpi_x = dpi_x;
  surface.dpi_y = dpi_y;
  surface.width = platform::PixelsOnPaper(media.width - media.left - media.right, dpi_x);
  surface.height = platform::PixelsOnPaper(media.length - media.top - media.bottom, dpi_y);
  surface.offset_x = platform::PixelsOnPaper(media.left, dpi_x);
  surface.offset_y = platform::PixelsOnPaper(media.top, dpi_y);
  surface.num_colors = TwoColours(queue, options) ? 2 : -1;
  device.paper_width = media.width;
  device.paper_length = media.length;
  return device;
}
