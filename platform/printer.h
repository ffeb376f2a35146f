// Printers: CUPS destinations whose pages are drawn through QPainter into a PDF, one CUPS job
// per document; the default destination; the print dialog. A printer surface takes every
// drawing operation of platform/gdi.h, with the destination's capabilities. TraceSurface on it
// also logs each document call as it is made, refused or not: StartDoc "NAME", StartPage,
// EndPage, EndDoc, AbortDoc.
#pragma once

#include <functional>

#include "platform/gdi.h"
#include "platform/types.h"

namespace platform {

struct DOCINFOA {
  int cbSize = 20;
  const char* lpszDocName = nullptr;
  const char* lpszOutput = nullptr;
  const char* lpszDatatype = nullptr;
  DWORD fwType = 0;
};

// A printer surface for the named CUPS destination, a queue or "queue/instance", with its own
// settings: every job carries its options as lp sends them (lpoptions defaults and instances)
// and asks for the paper it is laid out on, the options' media when the destination has it,
// else its default media. Driver, port and init are not used. Null when the destination does
// not exist or CUPS cannot be reached. Capabilities: LOGPIXELSX/Y the default resolution (300
// when it reports none), HORZRES and VERTRES the printable area of that paper,
// PHYSICALOFFSETX/Y that area's offset on the paper, NUMCOLORS 2 for a grey-only printer and
// -1 otherwise. Released with DeleteDC.
HDC CreateDCA(const char* driver, const char* device, const char* port, const void* init);

// A printer surface with the given capabilities whose documents are written to the PDF file
// at path (each document replaces the file) instead of going to CUPS.
HDC CreatePdfPrinterSurface(const SurfaceParams& params, const char* path);
// The same on the given paper, in hundredths of a millimetre, as a destination's surface has
// its media's paper (the printable area and its offset are the params'); null for a paper of
// no size.
HDC CreatePdfPrinterSurfaceOnPaper(const SurfaceParams& params, int paper_width, int paper_length,
                                   const char* path);

// StartDocA creates the document (for a destination, a CUPS job named by lpszDocName) and
// returns a positive number, or -1 when the print system refuses it. StartPage and EndPage
// return a positive number, or -1 on failure. EndDoc sends the pages and returns a positive
// number when the print system took them, -1 when it refused the document (scheduler gone,
// job cancelled or aborted) or no document was started. When memory runs out for the document,
// StartDocA and StartPage throw std::bad_alloc (the document then to be aborted), and EndDoc
// throws it having abandoned the document as AbortDoc does.
int StartDocA(HDC dc, const DOCINFOA* info);
int StartPage(HDC dc);
int EndPage(HDC dc);
int EndDoc(HDC dc);
// Ends the open document without printing any of it: its pages are dropped and its CUPS job,
// if any, cancelled. Returns a positive number, or -1 when no document was started. Never
// refused, and never throws: the document's painter is ended with the room kept for that.
int AbortDoc(HDC dc);

// The default destination's name (what CUPS gives for no name, honouring PRINTER, LPDEST and
// lpoptions), cut to *size - 1 bytes. FALSE when there is none or CUPS cannot be reached.
BOOL GetDefaultPrinterA(char* buffer, DWORD* size);

constexpr DWORD PD_COLLATE = 0x10;
constexpr DWORD PD_RETURNDC = 0x100;

struct PRINTDLGA {
  DWORD lStructSize = 66;
  HWND hwndOwner = nullptr;
  void* hDevMode = nullptr;
  void* hDevNames = nullptr;
  HDC hDC = nullptr;
  DWORD Flags = 0;
  WORD nFromPage = 0;
  WORD nToPage = 0;
  WORD nMinPage = 0;
  WORD nMaxPage = 0;
  WORD nCopies = 0;
  HINSTANCE hInstance = nullptr;
  LPARAM lCustData = 0;
  void* lpfnPrintHook = nullptr;
  void* lpfnSetupHook = nullptr;
  const char* lpPrintTemplateName = nullptr;
  const char* lpSetupTemplateName = nullptr;
  void* hPrintTemplate = nullptr;
  void* hSetupTemplate = nullptr;
};

// The print dialog, modal, owned by hwndOwner, on the default printer with nCopies and the
// Collate box as PD_COLLATE says; it only chooses the destination. With PD_RETURNDC, hDC is
// the chosen destination's printer surface (null when it cannot be made). Returns 0 when the
// user cancels or the dialog fails. Paints and timer ticks go on while it is open.
BOOL PrintDlgA(PRINTDLGA* request);

}  // namespace platform

namespace platform::test {

// Stand-in for the user in the print dialog: called in place of showing it, with the request
// as PrintDlgA received it; its result is PrintDlgA's. Empty: the real dialog.
using PrintDialogHook = std::function<BOOL(PRINTDLGA* request)>;
void SetPrintDialogHook(PrintDialogHook hook);

// Stand-in for a printer that refuses: every printer surface made while it is set keeps it,
// and calls it before StartDocA, StartPage, EndPage and EndDoc with the operation's name
// ("StartDoc", "StartPage", "EndPage", "EndDoc"); returning false makes that call fail without
// reaching the print system (a refused EndDoc abandons the document, as AbortDoc does). Empty:
// surfaces made from then on refuse nothing.
using PrinterRefusalHook = std::function<bool(const char* operation)>;
void SetPrinterRefusalHook(PrinterRefusalHook hook);

}  // namespace platform::test
