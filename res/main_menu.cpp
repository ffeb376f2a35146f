/*
 * Defines the main menu as one flat constant table of popups, items and separators, published
 * together with its row count.
 */
#include "res/resources.h"

namespace {

using platform::MenuRow;
using platform::MenuTemplateRow;

// Rows hold no parent or depth, so their order carries the structure: a popup's entries follow it,
// up to the next popup.
constexpr MenuTemplateRow kRows[] = {
    {MenuRow::Popup, 0, "&Print", false},
    {MenuRow::Item, ID_DISPLAY_STATUS, "&Display status", false},
    {MenuRow::Separator, 0, nullptr, false},
    {MenuRow::Item, ID_SCAN_MISSED, "Scan for \"&missed\" jobs", false},
    {MenuRow::Item, ID_REPRINT, "&Reprint last job", false},
    {MenuRow::Item, ID_SAVE_BMP, "&Save last job as BMP (graphic jobs only)...", false},
    {MenuRow::Separator, 0, nullptr, false},
    {MenuRow::Item, ID_EXIT, "E&xit", false},
    {MenuRow::Popup, 0, "&Options", false},
    {MenuRow::Item, ID_OPEN_MINIMIZED, "Open program minimized", true},
    {MenuRow::Separator, 0, nullptr, false},
    {MenuRow::Item, ID_PAUSE_PAGES, "Pause for confirmation between pages", true},
    {MenuRow::Item, ID_USE_DEFAULT_PRINTER, "Use &default printer", true},
    {MenuRow::Item, ID_PRINT_TO_SCREEN, "Print to screen only", true},
    {MenuRow::Separator, 0, nullptr, false},
    {MenuRow::Popup, 0, "&Help", false},
    {MenuRow::Item, ID_ABOUT, "&About Scrivonel Spooler...", false},
};

}  // namespace

// The extern declaration in res/resources.h gives this const external linkage; the count follows
// the table as rows are added.
const platform::MenuTemplate kMainMenu{kRows, sizeof(kRows) / sizeof(kRows[0])};
