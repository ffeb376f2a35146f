// Menus built from a menu template: the menu bar and the tray icon's. Qt toggles a checkable
// action by itself when it is triggered; here the check mark changes only through
// CheckMenuItem, as the system expects.
#include <QMenu>
#include <QMenuBar>

#include "platform/window/window_internal.h"

namespace platform {

void BuildMenuRows(HWND window, const MenuTemplate& menu,
                   const std::function<QMenu*(const QString&)>& add_popup, Menu& into) {
  QMenu* popup = nullptr;
  for (std::size_t i = 0; i < menu.count; ++i) {
    const MenuTemplateRow& row = menu.rows[i];
    if (row.kind == MenuRow::Popup) {
      popup = add_popup(TextFromBytes(row.text));
      // Qt would hide a separator at the end of a popup; the resource's own are all shown.
      popup->setSeparatorsCollapsible(false);
      continue;
    }
    if (!popup) continue;
    if (row.kind == MenuRow::Separator) {
      popup->addSeparator();
      continue;
    }
    QAction* action = popup->addAction(TextFromBytes(row.text));
    action->setCheckable(row.checked);
    action->setChecked(row.checked);
    const UINT id = row.id;
    QObject::connect(action, &QAction::triggered, [window, action, id] {
      if (action->isCheckable()) action->setChecked(!action->isChecked());
      Dispatch(window, WM_COMMAND, id, 0);
    });
    into.items.insert(id, action);
  }
}

void BuildMenuBar(HWND window, const MenuTemplate& menu) {
  QMenuBar* bar = window->widget->menuBar();
  BuildMenuRows(
      window, menu, [bar](const QString& text) { return bar->addMenu(text); }, window->menu);
}

HMENU GetMenu(HWND window) { return window ? &window->menu : nullptr; }

DWORD CheckMenuItem(HMENU menu, UINT id, UINT flags) {
  if (!menu || !menu->items.contains(id)) return 0xFFFFFFFF;
  QAction* action = menu->items.value(id);
  const DWORD previous = action->isChecked() ? MF_CHECKED : MF_UNCHECKED;
  action->setCheckable(true);
  action->setChecked((flags & MF_CHECKED) != 0);
  return previous;
}

}  // namespace platform
