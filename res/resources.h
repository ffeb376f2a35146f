// Resource and command identifiers: the class menu 101, the icon 102 and the menu commands.
#pragma once

#include "platform/window.h"

constexpr int IDR_MAIN_MENU = 101;
constexpr int IDI_MAIN_ICON = 102;

constexpr platform::UINT ID_EXIT = 40001;
constexpr platform::UINT ID_ABOUT = 40002;
constexpr platform::UINT ID_USE_DEFAULT_PRINTER = 40003;
constexpr platform::UINT ID_PRINT_TO_SCREEN = 40005;
constexpr platform::UINT ID_DISPLAY_STATUS = 40006;
constexpr platform::UINT ID_REPRINT = 40007;
constexpr platform::UINT ID_OPEN_MINIMIZED = 40009;
constexpr platform::UINT ID_PAUSE_PAGES = 40010;
constexpr platform::UINT ID_SCAN_MISSED = 40011;
constexpr platform::UINT ID_SAVE_BMP = 40012;

// Menu resource 101.
extern const platform::MenuTemplate kMainMenu;
