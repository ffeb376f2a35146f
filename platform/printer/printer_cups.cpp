// CUPS destinations through libcups: their capabilities, their jobs, and the default
// destination. Every call goes to the scheduler CUPS is configured for (CUPS_SERVER,
// client.conf), over a connection with a limit on its waits: each destination has its own.
#include "platform/printer/printer_cups.h"

#include <cups/cups.h>

#include <QSizeF>
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <sstream>
#include <string>

#include "platform/printer.h"
#include "platform/printer/cups_connection.h"
#include "platform/printer/printer_state.h"

namespace platform {

struct CupsQueue {
  http_t* http = nullptr;
  cups_dest_t* dest = nullptr;
  cups_dinfo_t* info = nullptr;
  // What every job asks for: the destination's options and the paper it is laid out on.
  int num_options = 0;
  cups_option_t* options = nullptr;
};

void CupsQueueDeleter::operator()(CupsQueue* queue) const {
  if (!queue) return;
  cupsFreeOptions(queue->num_options, queue->options);
  if (queue->info) cupsFreeDestInfo(queue->info);
  if (queue->dest) cupsFreeDests(1, queue->dest);
  if (queue->http) httpClose(queue->http);
  delete queue;
}

namespace {

// What a destination that reports no usable default media is printed on: Letter, no margins.
constexpr cups_size_t kFallbackMedia = {
    "na_letter_8.5x11in", kLetterPaperWidth, kLetterPaperLength, 0, 0, 0, 0};

int DefaultResolution(CupsQueue& queue, int* dpi_y) {
  ipp_attribute_t* attr =
      cupsFindDestDefault(queue.http, queue.dest, queue.info, "printer-resolution");
  int x = 0;
  int y = 0;
  ipp_res_t units = IPP_RES_PER_INCH;
  if (attr && ippGetValueTag(attr) == IPP_TAG_RESOLUTION) x = ippGetResolution(attr, 0, &y, &units);
  if (units == IPP_RES_PER_CM) {
    x = DpiFromDotsPerCm(x);
    y = DpiFromDotsPerCm(y);
  }
  if (!BelievableDpi(x, y)) x = y = kFallbackPrinterDpi;
  *dpi_y = y;
  return x;
}

bool SaneMedia(const cups_size_t& size) {
  return size.width > 0 && size.length > 0 && size.width <= kMaxPaperHundredths &&
         size.length <= kMaxPaperHundredths && size.left >= 0 && size.right >= 0 && size.top >= 0 &&
         size.bottom >= 0 && size.left + size.right < size.width &&
         size.top + size.bottom < size.length;
}

// The destination's paper for a media name as users write it: PWG ("iso_a4_210x297mm"),
// legacy ("A4") or PPD ("Letter"). False when it has none of that size.
bool MediaNamed(CupsQueue& queue, const std::string& name, cups_size_t* size) {
  pwg_media_t* pwg = pwgMediaForPWG(name.c_str());
  if (!pwg) pwg = pwgMediaForLegacy(name.c_str());
  if (!pwg) pwg = pwgMediaForPPD(name.c_str());
  return pwg && pwg->pwg &&
         cupsGetDestMediaByName(queue.http, queue.dest, queue.info, pwg->pwg,
                                CUPS_MEDIA_FLAGS_DEFAULT, size) &&
         SaneMedia(*size);
}

// The paper the job's options choose: media (whose value may also name a tray or a type, as
// in "A4,Tray1") or PageSize.
bool ChosenMedia(CupsQueue& queue, cups_size_t* size) {
  for (const char* option : {"media", "PageSize"}) {
    const char* value = cupsGetOption(option, queue.num_options, queue.options);
    std::istringstream parts(value ? value : "");
    for (std::string part; std::getline(parts, part, ',');) {
      if (MediaNamed(queue, part, size)) return true;
    }
  }
  return false;
}

// The destination's own default paper; libcups's guess when it names none that it has.
bool DefaultMedia(CupsQueue& queue, cups_size_t* size) {
  ipp_attribute_t* attr = cupsFindDestDefault(queue.http, queue.dest, queue.info, "media");
  const char* name = attr ? ippGetString(attr, 0, nullptr) : nullptr;
  if (name && MediaNamed(queue, name, size)) return true;
  return cupsGetDestMediaDefault(queue.http, queue.dest, queue.info, CUPS_MEDIA_FLAGS_DEFAULT,
                                 size) &&
         SaneMedia(*size);
}

// The paper the job is laid out on, which is the paper it asks for: the one its options choose
// when the destination has it, else the destination's default, which then goes into the
// options in place of a choice the printer would refuse.
cups_size_t JobMedia(CupsQueue& queue) {
  cups_size_t size{};
  if (ChosenMedia(queue, &size)) return size;
  if (!DefaultMedia(queue, &size)) return kFallbackMedia;
  const pwg_media_t* pwg = pwgMediaForSize(size.width, size.length);
  queue.num_options = cupsRemoveOption("PageSize", queue.num_options, &queue.options);
  queue.num_options =
      cupsAddOption("media", pwg ? pwg->pwg : size.media, queue.num_options, &queue.options);
  return size;
}

// CUPS hands sides to the printer as it is, and a printer asked for sides it lacks cancels the
// job; without the option it prints on its default sides.
bool UnsupportedSides(CupsQueue& queue, const cups_option_t& option) {
  return std::strcmp(option.name, "sides") == 0 &&
         cupsCheckDestSupported(queue.http, queue.dest, queue.info, "sides", nullptr) &&
         !cupsCheckDestSupported(queue.http, queue.dest, queue.info, "sides", option.value);
}

// Every option of the destination, as lp sends them: lpoptions defaults and instances, and the
// printer's job defaults. cupsGetNamedDest also puts the printer's description there
// (printer-info, device-uri, printer-state, ...); libcups's encoder leaves those out of a job.
void CopyJobOptions(CupsQueue& queue) {
  for (int i = 0; i < queue.dest->num_options; ++i) {
    const cups_option_t& option = queue.dest->options[i];
    if (UnsupportedSides(queue, option)) continue;
    queue.num_options = cupsAddOption(option.name, option.value, queue.num_options, &queue.options);
  }
}

// color-supported false, or print-color-mode-supported without "color".
bool GreyOnly(CupsQueue& queue) {
  if (ipp_attribute_t* color = cupsFindDestSupported(queue.http, queue.dest, queue.info, "color")) {
    if (ippGetValueTag(color) == IPP_TAG_BOOLEAN && !ippGetBoolean(color, 0)) return true;
  }
  ipp_attribute_t* modes =
      cupsFindDestSupported(queue.http, queue.dest, queue.info, "print-color-mode");
  if (!modes) return false;
  for (int i = 0; i < ippGetCount(modes); ++i) {
    const char* mode = ippGetString(modes, i, nullptr);
    if (mode && std::strcmp(mode, "color") == 0) return false;
  }
  return true;
}

// "name/instance" names an instance of a destination, as lpoptions writes it.
cups_dest_t* NamedDest(http_t* http, const char* device) {
  const std::string full = device;
  const std::size_t slash = full.find('/');
  const std::string name = full.substr(0, slash);
  const std::string instance = slash == std::string::npos ? "" : full.substr(slash + 1);
  return cupsGetNamedDest(http, name.c_str(), instance.empty() ? nullptr : instance.c_str());
}

const char* PrinterUri(const CupsQueue& queue) {
  return cupsGetOption("printer-uri-supported", queue.dest->num_options, queue.dest->options);
}

// The job-state an answer carries, 0 when it has none; the answer is freed.
int TakeJobState(ipp_t* response) {
  ipp_attribute_t* state = ippFindAttribute(response, "job-state", IPP_TAG_ENUM);
  const int value = state ? ippGetInteger(state, 0) : 0;
  ippDelete(response);
  return value;
}

// The job's state as the scheduler has it; 0 when it cannot tell.
int JobState(CupsQueue& queue, int job) {
  const char* uri = PrinterUri(queue);
  if (!uri || SchedulerLeftAlone()) return 0;
  ipp_t* request = ippNewRequest(IPP_OP_GET_JOB_ATTRIBUTES);
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri);
  ippAddInteger(request, IPP_TAG_OPERATION, IPP_TAG_INTEGER, "job-id", job);
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr,
               cupsUser());
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", nullptr,
               "job-state");
  return TakeJobState(cupsDoRequest(queue.http, request, "/jobs/"));
}

// Ends the document request begun by cupsStartDestDocument, as cupsFinishDestDocument does,
// but keeps the job's state that the answer carries. False when the document was refused.
bool FinishDocument(CupsQueue& queue, int* state) {
  char resource[HTTP_MAX_URI] = "/";
  const char* uri = PrinterUri(queue);
  char scheme[32], user[256], host[256];
  int port = 0;
  if (uri) {
    httpSeparateURI(HTTP_URI_CODING_ALL, uri, scheme, sizeof scheme, user, sizeof user, host,
                    sizeof host, &port, resource, sizeof resource);
  }
  *state = TakeJobState(cupsGetResponse(queue.http, resource));
  return cupsLastError() <= IPP_STATUS_OK_CONFLICTING;
}

}  // namespace

CupsQueuePtr OpenCupsQueue(const char* name, SurfaceParams* caps, QPageSize* paper) {
  if (!name || !*name) return nullptr;
  CupsQueuePtr queue(new CupsQueue);
  queue->http = ConnectToScheduler();
  if (!queue->http) return nullptr;
  queue->dest = NamedDest(queue->http, name);
  if (!queue->dest) return nullptr;
  queue->info = cupsCopyDestInfo(queue->http, queue->dest);
  if (!queue->info) return nullptr;
  CopyJobOptions(*queue);
  caps->dpi_x = DefaultResolution(*queue, &caps->dpi_y);
  const cups_size_t media = JobMedia(*queue);
  caps->width = PixelsOnPaper(media.width - media.left - media.right, caps->dpi_x);
  caps->height = PixelsOnPaper(media.length - media.top - media.bottom, caps->dpi_y);
  caps->offset_x = PixelsOnPaper(media.left, caps->dpi_x);
  caps->offset_y = PixelsOnPaper(media.top, caps->dpi_y);
  caps->num_colors = GreyOnly(*queue) ? 2 : -1;
  *paper = QPageSize(QSizeF(media.width / 100.0, media.length / 100.0), QPageSize::Millimeter,
                     QString(), QPageSize::ExactMatch);
  return queue;
}

// After a wait that passed, the scheduler is not asked again: each call would wait as long.
int CreateCupsJob(CupsQueue& queue, const char* title) {
  if (SchedulerLeftAlone()) return 0;
  int job = 0;
  const ipp_status_t status = cupsCreateDestJob(queue.http, queue.dest, queue.info, &job, title,
                                                queue.num_options, queue.options);
  if (status > IPP_STATUS_OK_CONFLICTING || job <= 0) return 0;
  return job;
}

bool SendCupsDocument(CupsQueue& queue, int job, const QByteArray& pdf) {
  if (SchedulerLeftAlone()) return false;
  bool sent = cupsStartDestDocument(queue.http, queue.dest, queue.info, job, nullptr,
                                    CUPS_FORMAT_PDF, 0, nullptr, 1) == HTTP_STATUS_CONTINUE;
  if (sent) {
    sent = cupsWriteRequestData(queue.http, pdf.constData(),
                                static_cast<std::size_t>(pdf.size())) == HTTP_STATUS_CONTINUE;
    // The request is finished either way, so the connection is left ready for the next one.
    int state = 0;
    sent = FinishDocument(queue, &state) && sent;
    // The scheduler takes a document for a job cancelled meanwhile, and then drops it; its
    // answer says so, and a scheduler that leaves the state out is asked for it.
    if (sent && state == 0) state = JobState(queue, job);
    sent = sent && state != IPP_JSTATE_CANCELED && state != IPP_JSTATE_ABORTED;
  }
  return sent;
}

void CancelCupsJob(CupsQueue& queue, int job) {
  if (job > 0 && !SchedulerLeftAlone()) cupsCancelDestJob(queue.http, queue.dest, job);
}

HDC CreateDCA(const char*, const char* device, const char*, const void*) {
  SurfaceParams caps;
  QPageSize paper;
  CupsQueuePtr queue = OpenCupsQueue(device, &caps, &paper);
  if (!queue) return nullptr;
  return MakePrinterSurface(caps, paper, MakeCupsJobSink(std::move(queue)));
}

BOOL GetDefaultPrinterA(char* buffer, DWORD* size) {
  if (!buffer || !size || *size == 0) return FALSE;
  http_t* http = ConnectToScheduler();
  if (!http) return FALSE;
  cups_dest_t* dest = cupsGetNamedDest(http, nullptr, nullptr);
  httpClose(http);
  if (!dest) return FALSE;
  std::string name = dest->name;
  if (dest->instance) name += std::string("/") + dest->instance;
  cupsFreeDests(1, dest);
  const std::size_t length = std::min<std::size_t>(name.size(), *size - 1);
  std::memcpy(buffer, name.data(), length);
  buffer[length] = '\0';
  return TRUE;
}

}  // namespace platform
