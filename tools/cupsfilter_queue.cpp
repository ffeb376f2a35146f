/*
 * Asks the scheduler over one connection for a queue's paper, resolution and colour ability. The
 * connection leads to the destination, and that to its capability info, which the three lookups
 * share. Failure at any of these steps gives no facts at all, while a lookup that finds nothing
 * leaves only its own fact unset.
 */
#include "tools/cupsfilter_queue.h"

#include <cstring>
#include <memory>

#include "platform/printer.h"

namespace {

struct HttpCloser {
  void operator()(http_t* http) const { httpClose(http); }
};
struct DestFreer {
  // A single destination is freed as an array of one.
  void operator()(cups_dest_t* dest) const { cupsFreeDests(1, dest); }
};
struct InfoFreer {
  void operator()(cups_dinfo_t* info) const { cupsFreeDestInfo(info); }
};

std::optional<std::pair<int, int>> DefaultResolution(http_t* http, cups_dest_t* dest,
                                                     cups_dinfo_t* info) {
  ipp_attribute_t* attr = cupsFindDestDefault(http, dest, info, "printer-resolution");
  // The tag is checked first, since ippGetResolution only has meaning for a resolution value.
  if (!attr || ippGetValueTag(attr) != IPP_TAG_RESOLUTION) return std::nullopt;
  int y = 0;
  ipp_res_t units = IPP_RES_PER_INCH;
  int x = ippGetResolution(attr, 0, &y, &units);
  // Dots per centimetre become dpi before the range check: 118 per cm is about 300 dpi.
  if (units == IPP_RES_PER_CM) {
    x = platform::DpiFromDotsPerCm(x);
    y = platform::DpiFromDotsPerCm(y);
  }
  if (!platform::BelievableDpi(x, y)) return std::nullopt;
  return std::pair{x, y};
}

// color-supported false, or print-color-mode-supported without "color".
bool GreyOnly(http_t* http, cups_dest_t* dest, cups_dinfo_t* info) {
  // CUPS adds "-supported" to the name it is given, so this reads color-supported.
  ipp_attribute_t* color = cupsFindDestSupported(http, dest, info, "color");
  if (color && ippGetValueTag(color) == IPP_TAG_BOOLEAN && !ippGetBoolean(color, 0)) return true;
  ipp_attribute_t* modes = cupsFindDestSupported(http, dest, info, "print-color-mode");
  // A queue that doesn't list its modes counts as colour.
  if (!modes) return false;
  for (int i = 0; i < ippGetCount(modes); ++i) {
    const char* mode = ippGetString(modes, i, nullptr);
    if (mode && std::strcmp(mode, "color") == 0) return false;
  }
  return true;
}

std::optional<cups_size_t> Media(http_t* http, cups_dest_t* dest, cups_dinfo_t* info,
                                 const std::string& name) {
  cups_size_t size{};
  if (!name.empty() &&
      cupsGetDestMediaByName(http, dest, info, name.c_str(), CUPS_MEDIA_FLAGS_DEFAULT, &size))
    return size;
  // Reached when no paper was named or the name wasn't matched; the default then overwrites size.
  if (cupsGetDestMediaDefault(http, dest, info, CUPS_MEDIA_FLAGS_DEFAULT, &size)) return size;
  return std::nullopt;
}

}  // namespace

std::optional<QueueFacts> AskScheduler(const std::string& queue, const std::string& media_name) {
  // The owners are declared in order of dependence, so on every return info is freed first, then
  // the destination, and the connection closes last.
  std::unique_ptr<http_t, HttpCloser> http(httpConnect2(cupsServer(), ippPort(), nullptr, AF_UNSPEC,
                                                        cupsEncryption(), 1,
                                                        platform::kSchedulerConnectMs, nullptr));
  if (!http) return std::nullopt;
  httpSetTimeout(http.get(), platform::kSchedulerAnswerSeconds, nullptr, nullptr);
  std::unique_ptr<cups_dest_t, DestFreer> dest(
      cupsGetNamedDest(http.get(), queue.c_str(), nullptr));
  if (!dest) return std::nullopt;
  std::unique_ptr<cups_dinfo_t, InfoFreer> info(cupsCopyDestInfo(http.get(), dest.get()));
  if (!info) return std::nullopt;
  QueueFacts facts;
  facts.media = Media(http.get(), dest.get(), info.get(), media_name);
  facts.resolution = DefaultResolution(http.get(), dest.get(), info.get());
  facts.grey_only = GreyOnly(http.get(), dest.get(), info.get());
  return facts;
}
