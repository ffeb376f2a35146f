// The save dialog on QFileDialog. Qt's own dialog rather than the desktop's, so that it
// behaves the same everywhere and its nested loop is Qt's (paints and timer ticks go on).
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <cstring>
#include <optional>

#include "platform/test_hooks.h"
#include "platform/window.h"
#include "platform/window/window_internal.h"

namespace platform {

namespace {

test::SaveDialogHook& Hook() {
  static test::SaveDialogHook hook;
  return hook;
}

// One filter of Qt's kind per description and pattern pair: Qt reads the patterns from the
// parentheses of the text it lists, so a description that does not show its patterns gets
// them appended. Patterns separated by ';' become blank-separated.
QStringList NameFilters(const char* list) {
  QStringList filters;
  while (list && *list) {
    const QString description = TextFromBytes(list);
    list += std::strlen(list) + 1;
    if (!*list) break;
    const QString patterns = TextFromBytes(list).replace(';', ' ');
    list += std::strlen(list) + 1;
    const QString shown = "(" + patterns + ")";
    filters << (description.contains(shown) ? description : description + " " + shown);
  }
  return filters;
}

struct Request {
  QString title;
  QStringList filters;
  QString default_suffix;
  QString file_name;  // the proposed name, as given
};

std::optional<QString> AskHook(const Request& request) {
  test::SaveDialogRequest seen;
  seen.title = request.title.toStdString();
  for (const QString& filter : request.filters) seen.name_filters.push_back(filter.toStdString());
  seen.default_suffix = request.default_suffix.toStdString();
  seen.file_name = QFile::encodeName(request.file_name).toStdString();
  const std::optional<std::string> chosen = Hook()(seen);
  if (!chosen) return std::nullopt;
  return QFile::decodeName(QByteArray::fromStdString(*chosen));
}

// Qt's dialog takes a name in any folder. With OFN_PATHMUSTEXIST a name whose folder does not
// exist is refused in the dialog's own accept (its Save button, Enter): a box owned by the
// dialog says why, and the dialog stays open for a corrected name or a cancel.
class SaveDialog : public QFileDialog {
 public:
  SaveDialog(QWidget* owner, const QString& title, bool path_must_exist)
      : QFileDialog(owner, title), path_must_exist_(path_must_exist) {}

 protected:
  void accept() override {
    const QStringList chosen = selectedFiles();
    const QString folder = chosen.isEmpty() ? QString() : QFileInfo(chosen.front()).absolutePath();
    if (path_must_exist_ && !folder.isEmpty() && !QFileInfo(folder).isDir()) {
      QMessageBox::warning(this, windowTitle(),
                           folder + "\nFolder not found.\nCheck the folder name and try again.");
      return;
    }
    QFileDialog::accept();
  }

 private:
  bool path_must_exist_;
};

std::optional<QString> AskUser(const OPENFILENAMEA& ofn, const Request& request) {
  QWidget* owner = ofn.hwndOwner ? ofn.hwndOwner->widget : nullptr;
  SaveDialog dialog(owner, request.title, (ofn.Flags & OFN_PATHMUSTEXIST) != 0);
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setOption(QFileDialog::DontConfirmOverwrite, (ofn.Flags & OFN_OVERWRITEPROMPT) == 0);
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setFileMode(QFileDialog::AnyFile);
  dialog.setNameFilters(request.filters);
  if (ofn.nFilterIndex > 0 && ofn.nFilterIndex <= static_cast<DWORD>(request.filters.size()))
    dialog.selectNameFilter(request.filters[static_cast<int>(ofn.nFilterIndex) - 1]);
  dialog.setDefaultSuffix(request.default_suffix);
  // A proposed name with a folder starts there; a bare one in the initial folder, else the
  // current one.
  const QFileInfo proposed(request.file_name);
  const bool bare = !request.file_name.contains('/');
  dialog.setDirectory(bare && ofn.lpstrInitialDir ? QFile::decodeName(ofn.lpstrInitialDir)
                                                  : proposed.absolutePath());
  dialog.selectFile(proposed.fileName());
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
  return dialog.selectedFiles().front();
}

}  // namespace

void test::SetSaveDialogHook(SaveDialogHook hook) { Hook() = std::move(hook); }

BOOL GetSaveFileNameA(OPENFILENAMEA* ofn) {
  if (!ofn || !ofn->lpstrFile || ofn->nMaxFile == 0) return FALSE;
  Request request;
  request.title = TextFromBytes(ofn->lpstrTitle ? ofn->lpstrTitle : "");
  request.filters = NameFilters(ofn->lpstrFilter);
  request.default_suffix = TextFromBytes(ofn->lpstrDefExt ? ofn->lpstrDefExt : "");
  request.file_name =
      QFile::decodeName(QByteArray(ofn->lpstrFile, qstrnlen(ofn->lpstrFile, ofn->nMaxFile)));

  const std::optional<QString> chosen = Hook() ? AskHook(request) : AskUser(*ofn, request);
  if (!chosen) return FALSE;
  const QByteArray path = QFile::encodeName(*chosen);
  if (static_cast<DWORD>(path.size()) >= ofn->nMaxFile) return FALSE;
  std::memcpy(ofn->lpstrFile, path.constData(), static_cast<std::size_t>(path.size()) + 1);
  return TRUE;
}

}  // namespace platform
