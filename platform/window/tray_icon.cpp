// The tray icon: the window's icon, a tooltip, a left click that restores the window or
// minimizes it again, and a context menu with the commands of the window's menu. The window
// menu's check marks are the ones that count; the tray's menu copies them each time it opens.
#include <QGuiApplication>
#include <QMenu>
#include <QSystemTrayIcon>

#include "platform/window/window_internal.h"

namespace platform {

namespace {

// Qt's X11 icon watches for a tray to appear and docks itself then; elsewhere an icon without
// a tray has nowhere to go, so it is made only when a tray exists.
bool TrayMayAppear() {
  return QSystemTrayIcon::isSystemTrayAvailable() ||
         QGuiApplication::platformName() == QLatin1String("xcb");
}

void RestoreOrMinimize(HWND window) {
  if (IsIconic(window) || !window->widget->isVisible()) {
    ShowWindow(window, SW_SHOWNORMAL);
    BringWindowToTop(window);
  } else {
    ShowWindow(window, SW_MINIMIZE);
  }
}

// While a job runs (the window is disabled) or a box is open, the window menu cannot be
// reached, so neither can the tray's, and a click on the icon does nothing.
bool Usable(HWND window) { return IsWindowEnabled(window) && !InputHeld(window); }

}  // namespace

void MirrorTrayMenu(HWND window) {
  const bool usable = Usable(window);
  for (auto item = window->tray_menu.items.cbegin(); item != window->tray_menu.items.cend();
       ++item) {
    const QAction* own = window->menu.items.value(item.key());
    QAction* copy = item.value();
    copy->setCheckable(own && own->isCheckable());
    copy->setChecked(own && own->isChecked());
    copy->setEnabled(usable);
  }
}

void CreateTrayIcon(HWND window, const MenuTemplate& menu, const QIcon& icon) {
  if (!TrayMayAppear()) return;
  auto* context = new QMenu(window->widget);
  BuildMenuRows(
      window, menu, [context](const QString& text) { return context->addMenu(text); },
      window->tray_menu);
  QObject::connect(context, &QMenu::aboutToShow, [window] { MirrorTrayMenu(window); });
  window->tray = new QSystemTrayIcon(icon, window->widget);
  window->tray->setContextMenu(context);
  QObject::connect(window->tray, &QSystemTrayIcon::activated,
                   [window](QSystemTrayIcon::ActivationReason reason) {
                     if (reason == QSystemTrayIcon::Trigger && Usable(window))
                       RestoreOrMinimize(window);
                   });
  window->tray->show();
}

void RemoveTrayIcon(HWND window) {
  if (!window->tray) return;
  window->tray->hide();
  delete window->tray;
  window->tray = nullptr;
}

BOOL SetTrayToolTip(HWND window, const char* text) {
  if (!window || window->destroyed || !window->tray) return FALSE;
  window->tray->setToolTip(TextFromBytes(text ? text : ""));
  return TRUE;
}

}  // namespace platform
