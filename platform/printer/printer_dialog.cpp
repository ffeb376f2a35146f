// The print dialog: Qt's, on the default destination, used only to choose a destination;
// the chosen one becomes a printer surface of our own through CreateDCA.
#include <QPrintDialog>
#include <QPrinter>

#include "platform/printer.h"
#include "platform/printer/cups_connection.h"
#include "platform/test_hooks.h"
#include "platform/window/window_internal.h"

namespace platform {

namespace {

test::PrintDialogHook& DialogHook() {
  static test::PrintDialogHook hook;
  return hook;
}

}  // namespace

BOOL PrintDlgA(PRINTDLGA* request) {
  if (!request) return FALSE;
  if (DialogHook()) return DialogHook()(request);
  // Qt's own CUPS code, which lists the printers, waits on the scheduler without a limit: a
  // scheduler that accepts and does not answer gets no dialog, which then fails.
  if (!SchedulerAnswers() && SchedulerLeftAlone()) return FALSE;
  QPrinter printer;
  char name[kPrinterNameSize] = {};
  DWORD size = kPrinterNameSize;
  if (GetDefaultPrinterA(name, &size)) printer.setPrinterName(QString::fromLocal8Bit(name));
  printer.setCopyCount(request->nCopies > 0 ? request->nCopies : 1);
  printer.setCollateCopies((request->Flags & PD_COLLATE) != 0);
  QWidget* owner = request->hwndOwner ? request->hwndOwner->widget : nullptr;
  QPrintDialog dialog(&printer, owner);
  dialog.setOption(QAbstractPrintDialog::PrintToFile, false);
  // exec runs a nested loop, so the main window's paints and timer ticks go on meanwhile.
  if (dialog.exec() != QDialog::Accepted) return FALSE;
  request->hDC = nullptr;
  if (request->Flags & PD_RETURNDC) {
    request->hDC =
        CreateDCA(nullptr, printer.printerName().toLocal8Bit().constData(), nullptr, nullptr);
  }
  return TRUE;
}

}  // namespace platform

namespace platform::test {

void SetPrintDialogHook(PrintDialogHook hook) { DialogHook() = std::move(hook); }

}  // namespace platform::test
