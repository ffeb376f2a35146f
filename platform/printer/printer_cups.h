// The CUPS side of a printer surface: a destination, its capabilities and its jobs, through
// libcups only. Platform-internal; the other printer files never see a CUPS type.
#pragma once

#include <QByteArray>
#include <QPageSize>
#include <memory>

#include "platform/gdi.h"

namespace platform {

struct CupsQueue;
struct CupsQueueDeleter {
  void operator()(CupsQueue* queue) const;
};
using CupsQueuePtr = std::unique_ptr<CupsQueue, CupsQueueDeleter>;

// The named destination with the options its jobs carry, its capabilities and the paper its
// jobs are laid out on and ask for; null when it does not exist or CUPS cannot be reached.
CupsQueuePtr OpenCupsQueue(const char* name, SurfaceParams* caps, QPageSize* paper);

// A new job titled title with the destination's options; its id, or 0 when the print system
// refuses it (a status that CUPS ignored or substituted an option is no refusal).
int CreateCupsJob(CupsQueue& queue, const char* title);
// Sends pdf as the job's one and last document; false when it was refused, the job then to be
// cancelled (once pdf is let go: cancelling takes memory too).
bool SendCupsDocument(CupsQueue& queue, int job, const QByteArray& pdf);
void CancelCupsJob(CupsQueue& queue, int job);

}  // namespace platform
