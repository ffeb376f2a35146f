// Message boxes: modal, one OK button, no owner. Their nested event loop keeps delivering
// paints and timer ticks to the main window.
#include <QMessageBox>

#include "platform/test_hooks.h"
#include "platform/window/window_internal.h"

namespace platform {

namespace {
test::MessageBoxHook& Hook() {
  static test::MessageBoxHook hook;
  return hook;
}
}  // namespace

void test::SetMessageBoxHook(MessageBoxHook hook) { Hook() = std::move(hook); }

int MessageBoxA(HWND, const char* text, const char* caption, UINT) {
  if (Hook()) {
    Hook()(text ? text : "", caption ? caption : "");
    return 1;
  }
  QMessageBox box(QMessageBox::NoIcon, TextFromBytes(caption ? caption : ""),
                  TextFromBytes(text ? text : ""), QMessageBox::Ok);
  box.exec();
  return 1;
}

}  // namespace platform
