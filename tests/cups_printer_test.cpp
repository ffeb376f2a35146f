// Printer surfaces on the private CUPS: the destinations' capabilities, documents that arrive
// as jobs with their pages where they were drawn, the user's own options (lpoptions defaults
// and instances) on every job and its paper, and every way the print system can refuse a
// document (scheduler gone, queue rejecting jobs, job cancelled) seen where the driver looks.
#include <cups/cups.h>
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QRect>
#include <QSpinBox>
#include <QTimer>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "platform/gdi.h"
#include "platform/printer.h"
#include "tests/support/cups_rig.h"
#include "tests/support/cups_rig_options.h"
#include "tests/support/cups_rig_queues.h"
#include "tests/support/surfaces.h"
#include "tests/support/temp_dir.h"

using namespace platform;

namespace {

int StartDocument(HDC dc, const char* name) {
  DOCINFOA info;
  info.lpszDocName = name;
  return StartDocA(dc, &info);
}

// One IPP operation on a queue of the rig (the scheduler allows them all); true on success.
bool QueueOperation(ipp_op_t operation, const std::string& queue) {
  char uri[HTTP_MAX_URI];
  httpAssembleURIf(HTTP_URI_CODING_ALL, uri, sizeof uri, "ipp", nullptr, "localhost", 0,
                   "/printers/%s", queue.c_str());
  ipp_t* request = ippNewRequest(operation);
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri);
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr,
               cupsUser());
  ippDelete(cupsDoRequest(CUPS_HTTP_DEFAULT, request, "/admin/"));
  return cupsLastError() <= IPP_STATUS_OK_CONFLICTING;
}

// The job the scheduler knows by id; id 0 when it knows none.
cups_rig::Job FindJob(const std::string& queue, int id) {
  for (const cups_rig::Job& job : cups_rig::Jobs(queue))
    if (job.id == id) return job;
  return {};
}

std::size_t CompletedJobs(const std::string& queue) {
  std::size_t count = 0;
  for (const cups_rig::Job& job : cups_rig::Jobs(queue)) count += job.state == IPP_JSTATE_COMPLETED;
  return count;
}

// An instance as a user makes one with lpoptions, and what its jobs carry in the scheduler's
// words.
struct Instance {
  const char* name;
  std::vector<std::string> options;
  std::map<std::string, std::string> job;
};

// A4 paper printed on both sides, in draft and in greys.
const Instance kDuplexA4 = {"scrivonel-color/duplex-a4",
                            {"media=iso_a4_210x297mm", "sides=two-sided-long-edge",
                             "print-quality=3", "print-color-mode=monochrome"},
                            {{"media", "iso_a4_210x297mm"},
                             {"sides", "two-sided-long-edge"},
                             {"print-quality", "draft"},
                             {"print-color-mode", "monochrome"}}};

// A4 paper printed on one side in the best quality.
const Instance kBestA4 = {"scrivonel-color/best-a4",
                          {"media=iso_a4_210x297mm", "print-quality=5"},
                          {{"media", "iso_a4_210x297mm"}, {"print-quality", "high"}}};

// A page printed on a surface, as the scheduler and the printer have it.
struct PrintedPage {
  std::map<std::string, std::string> job;   // the job's attributes
  std::vector<cups_rig::RasterPage> pages;  // what the printer received
  QRect ink;                                // the bounding box of the black pixels
};

// Prints one page on dc with a black box of 600 x 300 device pixels at 300,600 and waits until
// its job on queue has completed.
void PrintBox(HDC dc, const std::string& queue, PrintedPage* printed) {
  const int last_job = cups_rig::LastJobId(queue);
  const std::size_t files = cups_rig::JobFiles(queue).size();
  Dc memory(CreateCompatibleDC(nullptr));
  HBITMAP black = Dib(1, 1, 24);
  HBITMAP placeholder = SelectObject(memory, black);
  SetPixel(memory, 0, 0, 0);
  DOCINFOA info;
  info.lpszDocName = "";
  const int job = StartDocA(dc, &info);
  ASSERT_GT(job, 0);
  ASSERT_GE(StartPage(dc), 0);
  StretchBlt(dc, 300, 600, 600, 300, memory, 0, 0, 1, 1, SRCCOPY);
  ASSERT_GT(EndPage(dc), 0);
  ASSERT_GT(EndDoc(dc), 0);
  SelectObject(memory, placeholder);
  DeleteObject(black);
  ASSERT_TRUE(cups_rig::WaitForCompletedAfter(queue, last_job, 1));
  printed->job = cups_rig::JobAttributes(job);
  const std::vector<std::string> kept = cups_rig::JobFiles(queue);
  ASSERT_EQ(kept.size(), files + 1);
  printed->pages = cups_rig::ReadRaster(kept.back());
  ASSERT_FALSE(printed->pages.empty());
  for (const cups_rig::RasterPage& page : printed->pages)
    for (unsigned y = 0; y < page.height; ++y)
      for (unsigned x = 0; x < page.width; ++x)
        if (page.Rgb(x, y) == 0) printed->ink |= QRect(int(x), int(y), 1, 1);
}

// The job carries the options and the printer received the paper the job asks for, with the
// box at its own size: the page was laid out on that paper, not scaled onto another. A page
// printed on both sides comes with the blank back of its sheet.
void ExpectPrintedAsAsked(const PrintedPage& printed,
                          const std::map<std::string, std::string>& options) {
  for (const auto& [name, value] : options) {
    const auto found = printed.job.find(name);
    EXPECT_TRUE(found != printed.job.end() && found->second == value)
        << name << " is " << (found == printed.job.end() ? "absent" : found->second) << ", not "
        << value;
  }
  EXPECT_EQ(printed.pages.size(),
            printed.job.count("sides") && printed.job.at("sides") != "one-sided" ? 2u : 1u);
  EXPECT_LE(std::abs(printed.ink.width() - 600) + std::abs(printed.ink.height() - 300), 4)
      << printed.ink.width() << " x " << printed.ink.height();
  for (const cups_rig::RasterPage& page : printed.pages) {
    ASSERT_EQ(printed.job.count("media"), 1u)
        << "the job asks for no paper; the printer received " << page.width << " x " << page.height;
    const cups_rig::Paper paper = cups_rig::MediaPixels(printed.job.at("media"), page.resolution);
    EXPECT_NEAR(page.width, paper.width, 1) << printed.job.at("media");
    EXPECT_NEAR(page.height, paper.height, 1) << printed.job.at("media");
  }
}

// The box lies on the paper where dc drew it: device (0, 0) at the physical offsets.
void ExpectBoxWhereDrawn(HDC dc, const PrintedPage& printed) {
  const QPoint expected(GetDeviceCaps(dc, PHYSICALOFFSETX) + 300,
                        GetDeviceCaps(dc, PHYSICALOFFSETY) + 600);
  EXPECT_LE((printed.ink.topLeft() - expected).manhattanLength(), 4)
      << printed.ink.x() << "," << printed.ink.y() << " for " << expected.x() << ","
      << expected.y();
}

class CupsPrinterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    ASSERT_FALSE(cups_rig::Dir(&why).empty()) << why;
  }
  // Whatever a test did to the scheduler or the queue, the next finds them ready.
  void TearDown() override {
    if (cups_rig::DefaultDestination().empty()) cups_rig::StartScheduler();
    QueueOperation(IPP_OP_CUPS_ACCEPT_JOBS, cups_rig::kColorQueue);
  }
};

TEST_F(CupsPrinterTest, DestinationsReportTheirCapabilities) {
  for (const char* queue : {cups_rig::kColorQueue, cups_rig::kGreyQueue}) {
    SCOPED_TRACE(queue);
    Dc dc(CreateDCA(nullptr, queue, nullptr, nullptr));
    ASSERT_NE(dc.dc, nullptr);
    const int dpi = GetDeviceCaps(dc, LOGPIXELSX);
    EXPECT_EQ(dpi, 600);
    EXPECT_EQ(GetDeviceCaps(dc, LOGPIXELSY), 600);
    EXPECT_EQ(GetDeviceCaps(dc, NUMCOLORS), cups_rig::IsGreyOnly(queue) ? 2 : -1);
    // The printable area and its offsets fill most of a Letter or A4 paper at 600 dpi.
    const int right = GetDeviceCaps(dc, HORZRES) + GetDeviceCaps(dc, PHYSICALOFFSETX);
    const int bottom = GetDeviceCaps(dc, VERTRES) + GetDeviceCaps(dc, PHYSICALOFFSETY);
    const bool letter = right <= 5100 && bottom <= 6600 && right > 4800 && bottom > 6000;
    const bool a4 = right <= 4961 && bottom <= 7016 && right > 4700 && bottom > 6500;
    EXPECT_TRUE(letter || a4) << right << " x " << bottom;
    EXPECT_GE(GetDeviceCaps(dc, PHYSICALOFFSETX), 0);
    EXPECT_GE(GetDeviceCaps(dc, PHYSICALOFFSETY), 0);
    Dc memory(CreateCompatibleDC(dc));
    EXPECT_EQ(GetDeviceCaps(memory, NUMCOLORS), GetDeviceCaps(dc, NUMCOLORS));
  }
  EXPECT_EQ(CreateDCA(nullptr, "no-such-queue", nullptr, nullptr), nullptr);
  EXPECT_EQ(CreateDCA(nullptr, "", nullptr, nullptr), nullptr);
}

// The user's default is an instance: its name, its paper in the surface's capabilities, and
// its options on every job, which libcups's destination also fills with the printer's own
// description (printer-info, device-uri, ...): none of those may reach the job. The printer
// prints the back of a two-sided sheet turned, so where the box lies is not compared here.
TEST_F(CupsPrinterTest, DefaultInstanceGivesItsPaperAndItsOptionsToEveryJob) {
  cups_rig::UserOptions user;
  ASSERT_TRUE(user.Set(kDuplexA4.name, kDuplexA4.options));
  ASSERT_TRUE(user.SetDefault(kDuplexA4.name));
  char name[500];
  DWORD size = sizeof name;
  ASSERT_TRUE(GetDefaultPrinterA(name, &size));
  EXPECT_STREQ(name, kDuplexA4.name);

  Dc dc(CreateDCA(nullptr, name, nullptr, nullptr));
  ASSERT_NE(dc.dc, nullptr);
  const cups_rig::Paper a4 = cups_rig::MediaPixels("iso_a4_210x297mm", 600);
  const int right = GetDeviceCaps(dc, HORZRES) + GetDeviceCaps(dc, PHYSICALOFFSETX);
  const int bottom = GetDeviceCaps(dc, VERTRES) + GetDeviceCaps(dc, PHYSICALOFFSETY);
  EXPECT_TRUE(right <= int(a4.width) && right > 4700 && bottom <= int(a4.height) && bottom > 6600)
      << right << " x " << bottom;
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE("job " + std::to_string(i + 1));
    PrintedPage printed;
    ASSERT_NO_FATAL_FAILURE(PrintBox(dc, cups_rig::kColorQueue, &printed));
    ExpectPrintedAsAsked(printed, kDuplexA4.job);
    for (const char* attribute : {"printer-info", "printer-uri-supported", "device-uri",
                                  "printer-make-and-model", "printer-state", "printer-type"})
      EXPECT_EQ(printed.job.count(attribute), 0u) << attribute;
  }
}

// A job carries what lp sends for the same destination: the lpoptions options of the queue
// or instance merged with the printer's own job defaults, and none of the printer's
// description that libcups also lists among the destination's options.
TEST_F(CupsPrinterTest, JobsCarryTheOptionsLpSendsForTheSameDestination) {
  const Instance cases[] = {
      {"scrivonel-color/lp", {"media=A4", "sides=two-sided-short-edge", "job-priority=70"}, {}},
      {cups_rig::kGreyQueue, {"media=iso_a4_210x297mm", "print-quality=5"}, {}},
  };
  const char* const kCompared[] = {
      "copies",     "finishings",   "job-cancel-after", "job-hold-until",       "job-priority",
      "job-sheets", "media",        "number-up",        "print-color-mode",     "print-quality",
      "sides",      "printer-info", "device-uri",       "printer-uri-supported"};
  TempDir dir;
  const std::string text = dir.Write("lp.txt", "lp\n");
  for (const Instance& c : cases) {
    SCOPED_TRACE(c.name);
    cups_rig::UserOptions user;
    ASSERT_TRUE(user.Set(c.name, c.options));
    const std::string queue = std::string(c.name).substr(0, std::string(c.name).find('/'));
    const int last_job = cups_rig::LastJobId(queue);
    ASSERT_EQ(std::system(("lp -s -d '" + std::string(c.name) + "' '" + text + "'").c_str()), 0);
    Dc dc(CreateDCA(nullptr, c.name, nullptr, nullptr));
    ASSERT_NE(dc.dc, nullptr);
    ASSERT_GT(StartDocument(dc, ""), 0);
    ASSERT_GE(StartPage(dc), 0);
    ASSERT_GT(EndPage(dc), 0);
    ASSERT_GT(EndDoc(dc), 0);
    ASSERT_TRUE(cups_rig::WaitForCompletedAfter(queue, last_job, 2));
    const std::vector<cups_rig::Job> jobs = cups_rig::JobsAfter(queue, last_job);
    ASSERT_EQ(jobs.size(), 2u);
    const std::map<std::string, std::string> lp = cups_rig::JobAttributes(jobs[0].id);
    const std::map<std::string, std::string> ours = cups_rig::JobAttributes(jobs[1].id);
    for (const char* name : kCompared) {
      EXPECT_EQ(ours.count(name) ? ours.at(name) : "absent",
                lp.count(name) ? lp.at(name) : "absent")
          << name;
    }
  }
}

TEST_F(CupsPrinterTest, DefaultPrinterNameIsCutToTheBuffer) {
  struct Case {
    DWORD size;
    std::string name;
  };
  const std::string full = cups_rig::kColorQueue;
  const Case cases[] = {{500, full}, {5, full.substr(0, 4)}, {1, ""}};
  for (const Case& c : cases) {
    char buffer[500];
    DWORD size = c.size;
    ASSERT_TRUE(GetDefaultPrinterA(buffer, &size)) << c.size;
    EXPECT_EQ(std::string(buffer), c.name);
  }
}

// A document is one job with its name; its page reaches the printer with the drawing where it
// was drawn: device (0, 0) at the physical offsets on the paper.
TEST_F(CupsPrinterTest, DocumentsArriveAsNamedJobsWithTheirPage) {
  struct Case {
    const char* queue;
    const char* name;
  };
  const Case cases[] = {{cups_rig::kColorQueue, "first job"}, {cups_rig::kGreyQueue, ""}};
  Dc memory(CreateCompatibleDC(nullptr));
  HBITMAP black = Dib(1, 1, 24);
  HBITMAP placeholder = SelectObject(memory, black);
  SetPixel(memory, 0, 0, 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.queue);
    const std::size_t files = cups_rig::JobFiles(c.queue).size();
    const std::size_t completed = CompletedJobs(c.queue);
    Dc dc(CreateDCA(nullptr, c.queue, nullptr, nullptr));
    ASSERT_NE(dc.dc, nullptr);
    const int job = StartDocument(dc, c.name);
    ASSERT_GT(job, 0);
    ASSERT_GE(StartPage(dc), 0);
    StretchBlt(dc, 300, 600, 600, 300, memory, 0, 0, 1, 1, SRCCOPY);
    ASSERT_GT(EndPage(dc), 0);
    ASSERT_GT(EndDoc(dc), 0);
    ASSERT_TRUE(cups_rig::WaitForCompleted(c.queue, completed + 1));
    const cups_rig::Job recorded = FindJob(c.queue, job);
    EXPECT_EQ(recorded.state, IPP_JSTATE_COMPLETED);
    EXPECT_EQ(recorded.pages, 1);
    EXPECT_EQ(recorded.name, std::string(c.name));

    const std::vector<std::string> kept = cups_rig::JobFiles(c.queue);
    ASSERT_EQ(kept.size(), files + 1);
    const std::vector<cups_rig::RasterPage> pages = cups_rig::ReadRaster(kept.back());
    ASSERT_EQ(pages.size(), 1u);
    QRect ink;
    for (unsigned y = 0; y < pages[0].height; ++y)
      for (unsigned x = 0; x < pages[0].width; ++x)
        if (pages[0].Rgb(x, y) == 0) ink |= QRect(int(x), int(y), 1, 1);
    const QRect expected(GetDeviceCaps(dc, PHYSICALOFFSETX) + 300,
                         GetDeviceCaps(dc, PHYSICALOFFSETY) + 600, 600, 300);
    EXPECT_LE((ink.topLeft() - expected.topLeft()).manhattanLength(), 4)
        << ink.x() << "," << ink.y() << " for " << expected.x() << "," << expected.y();
    EXPECT_LE(std::abs(ink.width() - expected.width()) + std::abs(ink.height() - 300), 4);
  }
  SelectObject(memory, placeholder);
  DeleteObject(black);
}

// Each refusal fails where the driver looks: StartDocA for a scheduler that is gone or a
// queue that rejects jobs, EndDoc for a job cancelled or a scheduler gone meanwhile.
TEST_F(CupsPrinterTest, RefusalsFailTheDocument) {
  Dc dc(CreateDCA(nullptr, cups_rig::kColorQueue, nullptr, nullptr));
  ASSERT_NE(dc.dc, nullptr);

  ASSERT_TRUE(QueueOperation(IPP_OP_CUPS_REJECT_JOBS, cups_rig::kColorQueue));
  EXPECT_LE(StartDocument(dc, ""), 0);
  ASSERT_TRUE(QueueOperation(IPP_OP_CUPS_ACCEPT_JOBS, cups_rig::kColorQueue));

  int job = StartDocument(dc, "cancelled");
  ASSERT_GT(job, 0);
  ASSERT_EQ(cupsCancelJob2(CUPS_HTTP_DEFAULT, cups_rig::kColorQueue, job, 0), IPP_STATUS_OK);
  ASSERT_GE(StartPage(dc), 0);
  EndPage(dc);
  EXPECT_LE(EndDoc(dc), 0);

  job = StartDocument(dc, "stranded");
  ASSERT_GT(job, 0);
  ASSERT_GE(StartPage(dc), 0);
  EndPage(dc);
  ASSERT_TRUE(cups_rig::StopScheduler());
  EXPECT_LE(EndDoc(dc), 0);
  EXPECT_LE(StartDocument(dc, ""), 0);
  char name[500];
  DWORD size = sizeof name;
  EXPECT_FALSE(GetDefaultPrinterA(name, &size));
  EXPECT_EQ(CreateDCA(nullptr, cups_rig::kColorQueue, nullptr, nullptr), nullptr);
  ASSERT_TRUE(cups_rig::StartScheduler());

  // The surface works again once the scheduler is back.
  ASSERT_GT(StartDocument(dc, "after"), 0);
  ASSERT_GE(StartPage(dc), 0);
  EndPage(dc);
  EXPECT_GT(EndDoc(dc), 0);
}

TEST_F(CupsPrinterTest, DeletingASurfaceCancelsItsUnfinishedJob) {
  HDC dc = CreateDCA(nullptr, cups_rig::kColorQueue, nullptr, nullptr);
  ASSERT_NE(dc, nullptr);
  const int job = StartDocument(dc, "left open");
  ASSERT_GT(job, 0);
  ASSERT_GE(StartPage(dc), 0);
  DeleteDC(dc);
  EXPECT_EQ(FindJob(cups_rig::kColorQueue, job).state, IPP_JSTATE_CANCELED);
}

// The real dialog starts on the default destination with the copies and Collate asked for,
// offers no printing to a file, and returns a printer surface of the destination chosen.
TEST_F(CupsPrinterTest, PrintDialogChoosesTheDestination) {
  struct Seen {
    QString printer;
    int copies = 0;
    bool collate = false;
    bool to_file_offered = true;
  } seen;
  QTimer::singleShot(200, [&] {
    auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    ASSERT_NE(dialog, nullptr);
    auto* printers = dialog->findChild<QComboBox*>("printers");
    ASSERT_NE(printers, nullptr);
    seen.printer = printers->currentText();
    seen.to_file_offered = false;
    for (int i = 0; i < printers->count(); ++i)
      seen.to_file_offered |= printers->itemText(i).contains("File");
    if (auto* copies = dialog->findChild<QSpinBox*>("copies")) seen.copies = copies->value();
    if (auto* collate = dialog->findChild<QCheckBox*>("collate"))
      seen.collate = collate->isChecked();
    printers->setCurrentIndex(printers->findText(cups_rig::kGreyQueue));
    dialog->accept();
  });
  PRINTDLGA request;
  request.Flags = PD_RETURNDC | PD_COLLATE;
  request.nCopies = 1;
  ASSERT_TRUE(PrintDlgA(&request));
  EXPECT_EQ(seen.printer, cups_rig::kColorQueue);
  EXPECT_EQ(seen.copies, 1);
  EXPECT_TRUE(seen.collate);
  EXPECT_FALSE(seen.to_file_offered);
  ASSERT_NE(request.hDC, nullptr);
  EXPECT_EQ(GetDeviceCaps(request.hDC, NUMCOLORS), 2);  // the grey queue
  DeleteDC(request.hDC);

  QTimer::singleShot(200, [] {
    if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget())) dialog->reject();
  });
  EXPECT_FALSE(PrintDlgA(&request));
}

// An instance the user picks in the real dialog: its jobs carry its options and are laid out on
// its paper. The dialog starts on the user's default when that is an instance.
TEST_F(CupsPrinterTest, PrintDialogSendsTheOptionsOfTheInstanceChosen) {
  cups_rig::UserOptions user;
  ASSERT_TRUE(user.Set(kBestA4.name, kBestA4.options));
  QString offered;
  QTimer::singleShot(200, [&offered] {
    auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    ASSERT_NE(dialog, nullptr);
    auto* printers = dialog->findChild<QComboBox*>("printers");
    ASSERT_NE(printers, nullptr);
    offered = printers->itemText(printers->findText(kBestA4.name));
    printers->setCurrentIndex(printers->findText(kBestA4.name));
    dialog->accept();
  });
  PRINTDLGA request;
  request.Flags = PD_RETURNDC | PD_COLLATE;
  request.nCopies = 1;
  ASSERT_TRUE(PrintDlgA(&request));
  ASSERT_EQ(offered, kBestA4.name) << "the dialog does not offer the instance";
  ASSERT_NE(request.hDC, nullptr);
  PrintedPage printed;
  ASSERT_NO_FATAL_FAILURE(PrintBox(request.hDC, cups_rig::kColorQueue, &printed));
  ExpectPrintedAsAsked(printed, kBestA4.job);
  ExpectBoxWhereDrawn(request.hDC, printed);
  DeleteDC(request.hDC);

  ASSERT_TRUE(user.SetDefault(kBestA4.name));
  QString first;
  QTimer::singleShot(200, [&first] {
    auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    ASSERT_NE(dialog, nullptr);
    if (auto* printers = dialog->findChild<QComboBox*>("printers")) first = printers->currentText();
    dialog->reject();
  });
  EXPECT_FALSE(PrintDlgA(&request));
  EXPECT_EQ(first, kBestA4.name);
}

}  // namespace
