// Where a printer surface's documents go, chosen as the surface is made: each to a CUPS job
// (printer_cups_sink.cpp) or into the PDF file it replaces (printer_file_sink.cpp), so that
// no document operation asks which. Platform-internal.
#pragma once

#include <QIODevice>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/printer/printer_cups.h"

namespace platform {

// One document at a time: Open, StartJob, then Deliver, or Drop and Cancel to abandon it.
class DocumentSink {
 public:
  virtual ~DocumentSink() = default;

  // The device the next document's PDF is written into, open and empty; null when it cannot be
  // made. It stays the sink's, and lives until the next Open.
  virtual QIODevice* Open() = 0;
  // Starts the document's job titled title, once the document is made, so that a document that
  // cannot be made leaves no job behind: a positive number, or -1 when the print system refuses.
  virtual int StartJob(const char* title) = 0;
  // The memory that writing bytes more into the device may take at once.
  virtual std::int64_t MemoryToWrite(std::int64_t bytes) const = 0;
  // Hands over the written document, its painter ended: false when it was refused, its job
  // then cancelled.
  virtual bool Deliver() = 0;
  // Lets go of what the document wrote, to give its end room; the device stays open.
  virtual void Drop() noexcept = 0;
  // Cancels the document's job and lets its device go; called once the document itself is let
  // go, since cancelling takes memory too.
  virtual void Cancel() noexcept = 0;
};

// Each document held in memory, as one page, and sent to a CUPS job of queue when it ends.
std::unique_ptr<DocumentSink> MakeCupsJobSink(CupsQueuePtr queue);
// Each document written into a replacement of the file at path as it is drawn, so that a long
// job's pages do not pile up in memory, and put in place when it ends.
std::unique_ptr<DocumentSink> MakePdfFileSink(const std::string& path);

}  // namespace platform
