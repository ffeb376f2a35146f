// The private CUPS that ctest starts for the cups_* suites (scripts/cups-rig): its queues, the
// jobs the scheduler recorded, the scheduler stopped and started again, and the raster pages
// the simulated printers received. Every call talks to the rig's socket (CUPS_SERVER) only.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace cups_rig {

inline constexpr const char* kColorQueue = "scrivonel-color";  // the default; two-sided too
inline constexpr const char* kGreyQueue = "scrivonel-grey";    // grey only, one-sided only

// The rig's folder from SCRIVONEL_CUPS_RIG, or an empty string with the reason in *why when
// the suite does not run against the rig (not started through ctest, or CUPS_SERVER pointing
// elsewhere). Also unsets PRINTER and LPDEST, which would override the default destination.
std::string Dir(std::string* why);

struct Job {
  int id = 0;
  std::optional<std::string> name;  // job-name; absent when the scheduler recorded none
  int state = 0;                    // ipp_jstate_t: 9 completed, 7 canceled, 8 aborted
  int pages = 0;                    // job-impressions-completed
};

// Every job of queue the scheduler knows (pending, active and kept), lowest id first; empty
// when the scheduler cannot be reached.
std::vector<Job> Jobs(const std::string& queue);

// The attributes the scheduler keeps for job (Get-Job-Attributes), each value in IPP's text form
// ("iso_a4_210x297mm", "two-sided-long-edge", "high"); empty when it knows no such job.
std::map<std::string, std::string> JobAttributes(int job);

// Waits up to timeout_ms for at least count completed jobs on queue; true when they are there.
// The simulated printer takes about a second a job, far longer on a loaded machine.
bool WaitForCompleted(const std::string& queue, std::size_t count, int timeout_ms = 90000);

// The default destination's name as libcups gives it to a client; empty when there is none.
std::string DefaultDestination();

// Whether queue reports only greys (print-color-mode-supported without "color").
bool IsGreyOnly(const std::string& queue);

// Stops the scheduler alone / starts it again and waits until both queues accept jobs. The
// simulated printers, the queues and the job history stay. True on success.
bool StopScheduler();
bool StartScheduler();

// The files the simulated printer of queue kept, one per job, in the order it received them.
std::vector<std::string> JobFiles(const std::string& queue);

// One page of a PWG or Apple raster file, its pixels as the printer received them.
struct RasterPage {
  unsigned width = 0;
  unsigned height = 0;
  unsigned resolution = 0;
  unsigned bits_per_pixel = 0;  // 1 (black), 8 (grey) or 24 (RGB)
  unsigned bytes_per_line = 0;
  std::vector<std::uint8_t> bytes;

  // The pixel at x, y as 0xRRGGBB.
  std::uint32_t Rgb(unsigned x, unsigned y) const;
};

// The pages of a raster file; empty when it cannot be read or uses another pixel layout.
std::vector<RasterPage> ReadRaster(const std::string& path);

// The size in whole pixels at dpi of the paper a PWG media name names ("iso_a4_210x297mm" is
// 4960 x 7015 at 600 dpi, as the printers' rasters have it); 0 x 0 when it names none.
struct Paper {
  unsigned width = 0;
  unsigned height = 0;
};
Paper MediaPixels(const std::string& media, unsigned dpi);

}  // namespace cups_rig
