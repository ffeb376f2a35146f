/*
 * Queries a CUPS scheduler over IPP and decodes the raster files its simulated printers kept. The
 * job and printer queries build a request, pass it through Ask, which hands back the response as
 * an owning pointer, and copy what they need into plain values before that response is freed. A
 * scheduler that cannot be reached shows up as an empty or false result, not as a distinct error.
 * Call Dir first: it is the check that CUPS_SERVER names the rig's socket, while the queries go to
 * whichever scheduler libcups is set to use.
 */
#include "tests/support/cups_rig.h"

#include <cups/cups.h>
#include <cups/raster.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <thread>

namespace cups_rig {
namespace {

struct IppDeleter {
  void operator()(ipp_t* ipp) const { ippDelete(ipp); }
};
using Ipp = std::unique_ptr<ipp_t, IppDeleter>;

std::string QueueUri(const std::string& queue) { return "ipp://localhost/printers/" + queue; }

// Sends request to the scheduler on CUPS_SERVER; null when it cannot be reached or refuses.
Ipp Ask(ipp_t* request) {
  // cupsDoRequest frees the request whether it succeeds or not, so callers must neither delete nor
  // reuse what they pass in.
  Ipp response(cupsDoRequest(CUPS_HTTP_DEFAULT, request, "/"));
  // The successful IPP codes run up to this one, so an answer that merely ignored some attributes
  // still counts, while a client error such as not-found is higher and becomes null.
  if (!response || ippGetStatusCode(response.get()) > IPP_STATUS_OK_EVENTS_COMPLETE) {
    return nullptr;
  }
  return response;
}

// A missing attribute reads as 0, the same value a Job starts with.
int IntegerOf(ipp_attribute_t* attr) { return attr ? ippGetInteger(attr, 0) : 0; }

// Runs the rig script with a command on the rig's folder; true when it exits 0.
bool RunScript(const char* command) {
  std::string why;
  std::string dir = Dir(&why);
  if (dir.empty()) return false;
  std::string line =
      std::string("'") + SCRIVONEL_CUPS_RIG_SCRIPT + "' " + command + " '" + dir + "' >&2";
  return std::system(line.c_str()) == 0;
}

// Reads the leading digits of the file name and stops at the first other character, so "12-a.urf"
// gives 12; a name without leading digits gives 0.
int JobNumber(const std::filesystem::path& file) {
  return std::atoi(file.filename().string().c_str());
}

struct RasterCloser {
  void operator()(cups_raster_t* raster) const { cupsRasterClose(raster); }
};

// The pixel layouts the simulated printers accept, checked before a page is allocated.
bool KnownLayout(const cups_page_header2_t& header) {
  constexpr std::uint64_t kMaxPageBytes = std::uint64_t{1} << 30;
  unsigned bpp = header.cupsBitsPerPixel;
  if (header.cupsColorOrder != CUPS_ORDER_CHUNKED || (bpp != 1 && bpp != 8 && bpp != 24)) {
    return false;
  }
  // Bits are rounded up to whole bytes: 9 pixels at 1 bit take (9 + 7) / 8 = 2 bytes. The 64-bit
  // type keeps width times depth from wrapping.
  std::uint64_t line = (std::uint64_t{header.cupsWidth} * bpp + 7) / 8;
  // Equality with the 32-bit cupsBytesPerLine is tested before the product, so line times height
  // cannot overflow 64 bits.
  return header.cupsWidth > 0 && header.cupsHeight > 0 && header.cupsBytesPerLine == line &&
         line * header.cupsHeight <= kMaxPageBytes;
}

}  // namespace

std::string Dir(std::string* why) {
  unsetenv("PRINTER");
  unsetenv("LPDEST");
  const char* dir = std::getenv("SCRIVONEL_CUPS_RIG");
  const char* server = std::getenv("CUPS_SERVER");
  if (!dir || !*dir) {
    *why = "SCRIVONEL_CUPS_RIG is not set: run this suite through ctest, which starts the rig";
    return {};
  }
  // The comparison is by exact text: with the folder /tmp/rig only /tmp/rig/cups.sock passes, not
  // another spelling of the same path.
  if (!server || std::string(server) != std::string(dir) + "/cups.sock") {
    *why = "CUPS_SERVER does not name the rig's socket; refusing to use another scheduler";
    return {};
  }
  return dir;
}

std::vector<Job> Jobs(const std::string& queue) {
  static const char* const kWanted[] = {"job-id", "job-name", "job-state",
                                        "job-impressions-completed"};
  ipp_t* request = ippNewRequest(IPP_OP_GET_JOBS);
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr,
               QueueUri(queue).c_str());
  // Without this, Get-Jobs lists only jobs that are not finished yet, and the completed ones would
  // never be counted.
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "which-jobs", nullptr, "all");
  ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes",
                static_cast<int>(std::size(kWanted)), nullptr, kWanted);
  Ipp response = Ask(request);
  std::vector<Job> jobs;
  if (!response) return jobs;
  // Each job is one group of attributes, in no set order; a separator or another group ends it.
  bool in_job = false;
  for (ipp_attribute_t* attr = ippFirstAttribute(response.get()); attr;
       attr = ippNextAttribute(response.get())) {
    // The separator between two jobs has no name, so it lands here and clears in_job; the next
    // named job attribute then opens a new entry.
    if (ippGetGroupTag(attr) != IPP_TAG_JOB || !ippGetName(attr)) {
      in_job = false;
      continue;
    }
    if (!in_job) jobs.push_back({});
    in_job = true;
    std::string name = ippGetName(attr);
    if (name == "job-id") {
      jobs.back().id = IntegerOf(attr);
    } else if (name == "job-name") {
      // A job-name that is present but has no text becomes an empty string; name stays unset only
      // when the attribute is absent.
      const char* text = ippGetString(attr, 0, nullptr);
      jobs.back().name = text ? text : "";
    } else if (name == "job-state") {
      jobs.back().state = IntegerOf(attr);
    } else if (name == "job-impressions-completed") {
      jobs.back().pages = IntegerOf(attr);
    }
  }
  // LastJobId takes the last element as the highest id, so this order must stay.
  std::sort(jobs.begin(), jobs.end(), [](const Job& a, const Job& b) { return a.id < b.id; });
  return jobs;
}

std::map<std::string, std::string> JobAttributes(int job) {
  ipp_t* request = ippNewRequest(IPP_OP_GET_JOB_ATTRIBUTES);
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "job-uri", nullptr,
               ("ipp://localhost/jobs/" + std::to_string(job)).c_str());
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", nullptr, "all");
  Ipp response = Ask(request);
  std::map<std::string, std::string> attributes;
  if (!response) return attributes;
  for (ipp_attribute_t* attr = ippFirstAttribute(response.get()); attr;
       attr = ippNextAttribute(response.get())) {
    if (ippGetGroupTag(attr) != IPP_TAG_JOB || !ippGetName(attr)) continue;
    // Longer values are cut to fit the buffer, terminator included; several values of one
    // attribute are joined by commas.
    char value[2048];
    ippAttributeString(attr, value, sizeof value);
    attributes[ippGetName(attr)] = value;
  }
  return attributes;
}

// Counts every completed job the queue has, earlier tests' included, so count is a total and not a
// number of new jobs. The queue is polled before the deadline is looked at, which gives even a
// timeout of 0 one full check.
bool WaitForCompleted(const std::string& queue, std::size_t count, int timeout_ms) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    std::vector<Job> jobs = Jobs(queue);
    auto done = std::count_if(jobs.begin(), jobs.end(),
                              [](const Job& job) { return job.state == IPP_JSTATE_COMPLETED; });
    if (static_cast<std::size_t>(done) >= count) return true;
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

std::string DefaultDestination() {
  // A null name asks for the default, where the user's own lpoptions choice comes before the
  // scheduler's. Only the queue name is returned; an instance is dropped.
  cups_dest_t* dest = cupsGetNamedDest(CUPS_HTTP_DEFAULT, nullptr, nullptr);
  std::string name = dest && dest->name ? dest->name : "";
  cupsFreeDests(dest ? 1 : 0, dest);
  return name;
}

bool IsGreyOnly(const std::string& queue) {
  ipp_t* request = ippNewRequest(IPP_OP_GET_PRINTER_ATTRIBUTES);
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr,
               QueueUri(queue).c_str());
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", nullptr,
               "print-color-mode-supported");
  Ipp response = Ask(request);
  if (!response) return false;
  ipp_attribute_t* modes =
      ippFindAttribute(response.get(), "print-color-mode-supported", IPP_TAG_KEYWORD);
  // False also covers a failed query or a printer that does not report its modes, so it is no
  // proof of colour.
  return modes && !ippContainsString(modes, "color");
}

bool StopScheduler() { return RunScript("stop-scheduler"); }

bool StartScheduler() { return RunScript("start-scheduler"); }

std::vector<std::string> JobFiles(const std::string& queue) {
  std::string why;
  std::string dir = Dir(&why);
  std::vector<std::filesystem::path> files;
  std::error_code error;
  // With the error code a missing folder yields no entries instead of throwing, and the result is
  // then empty.
  for (const auto& entry :
       std::filesystem::directory_iterator(std::filesystem::path(dir) / "jobs" / queue, error)) {
    std::string ext = entry.path().extension().string();
    if (ext == ".urf" || ext == ".pwg") files.push_back(entry.path());
  }
  // Sorting by number puts job 10 after job 9; sorted as text it would come before.
  std::sort(files.begin(), files.end(),
            [](const auto& a, const auto& b) { return JobNumber(a) < JobNumber(b); });
  return {files.begin(), files.end()};
}

// Does no bounds check: x must be below width and y below height. At 1 bit the leftmost pixel is
// the highest bit and a set bit is black, so x = 10 reads byte 1 shifted right by 5. At 8 bits the
// grey is repeated in all three channels, 0x80 becoming 0x808080.
std::uint32_t RasterPage::Rgb(unsigned x, unsigned y) const {
  const std::uint8_t* line = bytes.data() + std::size_t{y} * bytes_per_line;
  switch (bits_per_pixel) {
    case 1:
      return (line[x / 8] >> (7 - x % 8)) & 1 ? 0x000000 : 0xFFFFFF;
    case 8:
      return line[x] * 0x010101u;
    default: {
      const std::uint8_t* p = line + std::size_t{x} * 3;
      return (std::uint32_t{p[0]} << 16) | (std::uint32_t{p[1]} << 8) | p[2];
    }
  }
}

std::vector<RasterPage> ReadRaster(const std::string& path) {
  std::vector<RasterPage> pages;
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return pages;
  std::unique_ptr<cups_raster_t, RasterCloser> raster(cupsRasterOpen(fd, CUPS_RASTER_READ));
  cups_page_header2_t header;
  while (raster && cupsRasterReadHeader2(raster.get(), &header)) {
    // Checked before the pixel buffer is sized from the header. Stopping here keeps the pages
    // already read.
    if (!KnownLayout(header)) break;
    RasterPage page;
    page.width = header.cupsWidth;
    page.height = header.cupsHeight;
    page.resolution = header.HWResolution[0];
    page.bits_per_pixel = header.cupsBitsPerPixel;
    page.bytes_per_line = header.cupsBytesPerLine;
    page.bytes.resize(std::size_t{page.bytes_per_line} * page.height);
    // Reads one row at a time; a page whose rows end early is dropped by the check after the loop,
    // so each returned page has all its bytes.
    std::size_t done = 0;
    while (done < page.bytes.size() &&
           cupsRasterReadPixels(raster.get(), page.bytes.data() + done, page.bytes_per_line)) {
      done += page.bytes_per_line;
    }
    if (done < page.bytes.size()) break;
    pages.push_back(std::move(page));
  }
  // cupsRasterClose leaves the descriptor open, so it has to be closed separately.
  close(fd);
  return pages;
}

Paper MediaPixels(const std::string& media, unsigned dpi) {
  constexpr unsigned kHundredthsPerInch = 2540;
  pwg_media_t* size = pwgMediaForPWG(media.c_str());
  if (!size || size->width <= 0 || size->length <= 0) return {};
  // The media size is in hundredths of a millimetre. Multiplying first and then dividing drops
  // only the final fraction: A4 at 600 dpi is 21000 * 600 / 2540 = 4960.6, giving 4960.
  return {unsigned(size->width) * dpi / kHundredthsPerInch,
          unsigned(size->length) * dpi / kHundredthsPerInch};
}

}  // namespace cups_rig
