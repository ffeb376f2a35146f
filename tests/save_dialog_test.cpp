// The save dialog: the real QFileDialog under offscreen, answered by typing into its name
// field, and the request as the user's stand-in sees it.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QLineEdit>
#include <QMainWindow>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/test_hooks.h"
#include "platform/window.h"
#include "tests/support/platform_internals.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace platform;

constexpr char kBmpFilter[] = "Windows Bitmaps (*.bmp)\0*.bmp\0All Files (*.*)\0*.*\0";

// What the open dialog showed when the test answered it.
struct Shown {
  QString title;
  QStringList filters;
  QString suffix;
  QString name;  // the name field's text
  QString folder;
  QWidget* parent = nullptr;
  bool confirms_overwrite = true;
};

class SaveDialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    old_folder_ = std::filesystem::current_path();
    std::filesystem::current_path(dir_.path());
    WNDCLASSA window_class;
    window_class.lpfnWndProc = DefWindowProcA;
    window_class.lpszClassName = "SaveDialogOwner";
    ASSERT_TRUE(RegisterClassA(&window_class));
    owner_ = CreateWindowExA(0, "SaveDialogOwner", "Owner", WS_OVERLAPPEDWINDOW, 0, 0, 300, 200,
                             nullptr, nullptr, GetModuleInstance(), nullptr);
    ASSERT_NE(owner_, nullptr);
    ShowWindow(owner_, SW_SHOWNORMAL);
  }
  void TearDown() override {
    test::SetSaveDialogHook(nullptr);
    owner_->widget->hide();
    UnregisterClassA("SaveDialogOwner", GetModuleInstance());
    std::filesystem::current_path(old_folder_);
  }

  OPENFILENAMEA Request() {
    OPENFILENAMEA ofn;
    ofn.lStructSize = 76;
    ofn.hwndOwner = owner_;
    ofn.lpstrFilter = kBmpFilter;
    ofn.lpstrFile = file_;
    ofn.nMaxFile = sizeof(file_);
    ofn.lpstrTitle = "Select output bmp file";
    ofn.Flags = OFN_EXPLORER | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY;
    ofn.lpstrDefExt = "bmp";
    return ofn;
  }

  // Shows the real dialog; once it is up, types `typed` into its name field and accepts, or
  // rejects it when typed is empty. A dialog still open after that (an overwrite question)
  // is closed and reported.
  BOOL Answer(OPENFILENAMEA& ofn, const QString& typed) {
    guard_.setSingleShot(true);
    QObject::connect(&guard_, &QTimer::timeout, [this] {
      while (QWidget* left = QApplication::activeModalWidget()) {
        left_open_ = true;
        left->close();
      }
    });
    QTimer::singleShot(100, [this, typed] {
      auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
      ASSERT_NE(dialog, nullptr);
      auto* name = dialog->findChild<QLineEdit*>("fileNameEdit");
      ASSERT_NE(name, nullptr);
      shown_ = Shown{dialog->windowTitle(),
                     dialog->nameFilters(),
                     dialog->defaultSuffix(),
                     name->text(),
                     dialog->directory().absolutePath(),
                     dialog->parentWidget(),
                     !dialog->testOption(QFileDialog::DontConfirmOverwrite)};
      if (typed.isEmpty()) {
        dialog->reject();
        return;
      }
      guard_.start(300);  // before accepting, which is where a question would wait
      name->setText(typed);
      static_cast<QDialog*>(dialog)->accept();
    });
    return GetSaveFileNameA(&ofn);
  }

  TempDir dir_;
  std::filesystem::path old_folder_;
  HWND owner_ = nullptr;
  char file_[260] = "screen.bmp";
  std::optional<Shown> shown_;
  QTimer guard_;  // ends with the test, so it never fires into another
  bool left_open_ = false;
};

TEST_F(SaveDialogTest, RealDialogStartsOnTheProposedNameAndAddsTheSuffixWithoutAsking) {
  const std::string existing = dir_.Write("out.bmp", "old");
  OPENFILENAMEA ofn = Request();
  ASSERT_EQ(Answer(ofn, "out"), TRUE);
  ASSERT_TRUE(shown_);
  EXPECT_EQ(shown_->title, "Select output bmp file");
  EXPECT_EQ(shown_->filters, (QStringList{"Windows Bitmaps (*.bmp)", "All Files (*.*)"}));
  EXPECT_EQ(shown_->suffix, "bmp");
  EXPECT_EQ(shown_->name, "screen.bmp");
  EXPECT_EQ(shown_->folder, QDir(QString::fromStdString(dir_.path().string())).absolutePath());
  EXPECT_EQ(shown_->parent, owner_->widget);
  EXPECT_FALSE(shown_->confirms_overwrite);
  EXPECT_FALSE(left_open_) << "replacing a file asked a question";
  EXPECT_EQ(std::string(file_), std::filesystem::canonical(existing).string());
}

TEST_F(SaveDialogTest, RealDialogStartsInTheFolderOfAFullPathAndCancelLeavesTheNameAlone) {
  const std::string proposed = dir_.File("sub/last.bmp");
  std::filesystem::create_directories(dir_.path() / "sub");
  std::strcpy(file_, proposed.c_str());
  OPENFILENAMEA ofn = Request();
  EXPECT_EQ(Answer(ofn, ""), FALSE);
  ASSERT_TRUE(shown_);
  EXPECT_EQ(shown_->name, "last.bmp");
  EXPECT_EQ(shown_->folder.toStdString(), std::filesystem::canonical(dir_.path() / "sub").string());
  EXPECT_EQ(std::string(file_), proposed);
}

// The user types a name and presses Save; with OFN_PATHMUSTEXIST a name whose folder is missing
// (or is a file) brings up a box owned by the dialog, and after it the dialog is still open, so
// the user types a name in the folder itself and saves again. Without the flag the first name
// is taken as it is.
TEST_F(SaveDialogTest, RealDialogRefusesANameInAMissingFolderOnlyWhenThePathMustExist) {
  dir_.Write("plain", "x");
  const std::string folder = std::filesystem::canonical(dir_.path()).string();
  constexpr DWORD kWithout = OFN_EXPLORER | OFN_HIDEREADONLY;
  struct Case {
    const char* label;
    DWORD flags;
    const char* typed;
    std::string refused_folder;  // the first line of the box; empty when there is none
    std::string chosen;
  };
  const Case cases[] = {
      {"MissingFolder", kWithout | OFN_PATHMUSTEXIST, "missing/out", folder + "/missing",
       folder + "/again.bmp"},
      {"FileInTheFoldersPlace", kWithout | OFN_PATHMUSTEXIST, "plain/out", folder + "/plain",
       folder + "/again.bmp"},
      {"MissingFolderWithoutTheFlag", kWithout, "missing/out", "", folder + "/missing/out.bmp"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    std::strcpy(file_, "screen.bmp");
    OPENFILENAMEA ofn = Request();
    ofn.Flags = c.flags;
    std::vector<std::string> boxes;  // the first line of each
    // Answers the refusal box; it ends with the case, so it never fires into the next one.
    QTimer answer_box;
    answer_box.setSingleShot(true);
    QObject::connect(&answer_box, &QTimer::timeout, [&boxes] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      ASSERT_NE(box, nullptr);
      auto* dialog = qobject_cast<QFileDialog*>(box->parentWidget());
      ASSERT_NE(dialog, nullptr);
      EXPECT_EQ(box->windowTitle(), dialog->windowTitle());
      boxes.push_back(box->text().section('\n', 0, 0).toStdString());
      box->buttons().front()->click();
    });
    QTimer::singleShot(100, [&] {
      auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
      ASSERT_NE(dialog, nullptr);
      auto* name = dialog->findChild<QLineEdit*>("fileNameEdit");
      auto* buttons = dialog->findChild<QDialogButtonBox*>("buttonBox");
      ASSERT_TRUE(name && buttons);
      answer_box.start(100);
      name->setText(c.typed);
      buttons->button(QDialogButtonBox::Save)->click();
      if (!dialog->isVisible()) return;
      name->setText("again");
      buttons->button(QDialogButtonBox::Save)->click();
      if (dialog->isVisible()) dialog->reject();
    });
    ASSERT_EQ(GetSaveFileNameA(&ofn), TRUE);
    EXPECT_EQ(std::string(file_), c.chosen);
    EXPECT_EQ(boxes, c.refused_folder.empty() ? std::vector<std::string>{}
                                              : std::vector<std::string>{c.refused_folder});
  }
}

// The stand-in's answers: what lands in the buffer and what GetSaveFileNameA reports.
TEST_F(SaveDialogTest, AnswersLandInTheBufferOnlyWhenTheyFit) {
  struct Case {
    const char* name;
    std::optional<std::string> answer;
    BOOL result;
    std::string buffer_after;
  };
  const std::string fits(259, 'a');
  const Case cases[] = {
      {"chosen", "/tmp/chosen.bmp", TRUE, "/tmp/chosen.bmp"},
      {"cancelled", std::nullopt, FALSE, "screen.bmp"},
      {"exactly fills the buffer", fits, TRUE, fits},
      {"one byte too long", fits + "a", FALSE, "screen.bmp"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::strcpy(file_, "screen.bmp");
    std::vector<test::SaveDialogRequest> seen;
    test::SetSaveDialogHook([&](const test::SaveDialogRequest& request) {
      seen.push_back(request);
      return c.answer;
    });
    OPENFILENAMEA ofn = Request();
    EXPECT_EQ(GetSaveFileNameA(&ofn), c.result);
    EXPECT_EQ(std::string(file_), c.buffer_after);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].title, "Select output bmp file");
    EXPECT_EQ(seen[0].name_filters,
              (std::vector<std::string>{"Windows Bitmaps (*.bmp)", "All Files (*.*)"}));
    EXPECT_EQ(seen[0].default_suffix, "bmp");
    EXPECT_EQ(seen[0].file_name, "screen.bmp");
  }
}

// A description that does not show its patterns gets them, blank-separated, as Qt reads them.
TEST_F(SaveDialogTest, FilterPairsBecomeQtNameFilters) {
  std::vector<std::string> filters;
  test::SetSaveDialogHook([&](const test::SaveDialogRequest& request) {
    filters = request.name_filters;
    return std::nullopt;
  });
  OPENFILENAMEA ofn = Request();
  ofn.lpstrFilter = "Images\0*.png;*.jpg\0Text (*.txt)\0*.txt\0Dangling\0";
  GetSaveFileNameA(&ofn);
  EXPECT_EQ(filters, (std::vector<std::string>{"Images (*.png *.jpg)", "Text (*.txt)"}));
}

}  // namespace
