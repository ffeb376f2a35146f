// The printer device a CUPS filter draws a job on: the paper, resolution and colours the job
// asks for in its options, else the queue's own defaults, as the spooler's printer surface has
// them for the same queue.
#pragma once

#include <string>

#include "platform/gdi.h"

// The job's device. options is the filter's options argument ("name=value ..."); ppd_path the
// queue's PPD (the PPD variable that the scheduler sets), empty or unreadable when there is
// none; printer the queue's name (PRINTER), whose defaults the scheduler is asked for when
// there is no PPD. Paper: the options' media or PageSize when the queue has it, else the queue's
// default, else Letter without margins; the printable area and its offset come from the paper's
// margins. Resolution: the options' Resolution or printer-resolution, else the queue's default,
// else 300 dpi. Two colours for a queue that prints only greys or a job that asks for greys. *notes
// receives one line for each choice that fell back, for the job's log.
struct FilterDevice {
  platform::SurfaceParams surface;
  int paper_width = 0;  // the whole paper, in hundredths of a millimetre
  int paper_length = 0;
};
FilterDevice JobDevice(const std::string& options, const std::string& ppd_path,
                       const std::string& printer, std::string* notes);
