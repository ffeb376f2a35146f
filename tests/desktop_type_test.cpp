// The desktop's knowledge of the spool file, from this build tree installed into a temporary
// prefix used as a private XDG_DATA_HOME: the MIME type as xdg-mime finds it after
// update-mime-database, the thumbnailer entry run as a file manager runs it, and the "Open
// with" entry as desktop-file-validate and gio see it.
#include <gtest/gtest.h>

#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "spool/spool_format.h"
#include "tests/support/program_run.h"
#include "tests/support/temp_dir.h"
#include "tools/spoolwriter/spool_writer.h"

namespace fs = std::filesystem;

namespace {

constexpr char kType[] = "application/vnd.scrivonel-spool";

using KeyFile = std::map<std::string, std::map<std::string, std::string>>;

// A key file as freedesktop.org's desktop entry format has it: groups, then Key=Value lines, blank
// lines and comments. Fails the test on any other line and on a key given twice in a group.
KeyFile ParseKeyFile(const std::string& text) {
  KeyFile groups;
  std::string group;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    if (line.empty() || line[0] == '#') continue;
    if (line.front() == '[' && line.back() == ']') {
      group = line.substr(1, line.size() - 2);
      EXPECT_FALSE(groups.count(group)) << "group given twice: " << line;
      groups[group];
      continue;
    }
    const std::size_t equals = line.find('=');
    EXPECT_TRUE(!group.empty() && equals != std::string::npos && equals > 0) << line;
    if (group.empty() || equals == std::string::npos) continue;
    const bool added =
        groups[group].emplace(line.substr(0, equals), line.substr(equals + 1)).second;
    EXPECT_TRUE(added) << "key given twice: " << line;
  }
  return groups;
}

std::string Tool(const char* name) {
  const QString path = QStandardPaths::findExecutable(name);
  EXPECT_FALSE(path.isEmpty()) << name << " is missing; scripts/setup installs it";
  return path.toStdString();
}

// The installed tree, in a session of its own: the prefix's share folder is the user's data
// folder, the system's folders stay the default data folders (so the system's own Palm types
// compete), and the prefix's programs come first on PATH.
class DesktopType : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    prefix_ = new TempDir;
    install_ = new ProgramResult(Run(
        SCRIVONEL_CMAKE, {"--install", SCRIVONEL_BUILD_DIR, "--prefix", prefix_->path().string()}));
  }
  static void TearDownTestSuite() {
    delete install_;
    delete prefix_;
  }
  void SetUp() override { ASSERT_EQ(install_->status, 0) << install_->out << install_->err; }

  static fs::path Data(const std::string& name) {
    return prefix_->path() / SCRIVONEL_INSTALL_DATADIR / name;
  }

  static ProgramResult Run(const std::string& program, const std::vector<std::string>& args) {
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"XDG_DATA_DIRS", "QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY",
                             "DBUS_SESSION_BUS_ADDRESS", "KDE_SESSION_VERSION"})
      env.remove(name);
    const QString prefix = QString::fromStdString(prefix_->path().string());
    env.insert("HOME", prefix);
    env.insert("XDG_DATA_HOME", QString::fromStdString(Data("").string()));
    env.insert("PATH", prefix + "/" SCRIVONEL_INSTALL_BINDIR ":" + env.value("PATH"));
    // xdg-mime asks the desktop's own library (gio for GNOME); with no desktop named it falls
    // back to file(1), which knows no shared-mime-info. Local files need no gvfs daemon.
    env.insert("XDG_CURRENT_DESKTOP", "GNOME");
    env.insert("GIO_USE_VFS", "local");
    process.setProcessEnvironment(env);
    return RunToEnd(process, QString::fromStdString(program), args, 120000);
  }

  static std::string FileType(const std::string& path) {
    const ProgramResult query = Run(Tool("xdg-mime"), {"query", "filetype", path});
    EXPECT_EQ(query.status, 0) << query.err;
    return query.out;
  }

  static TempDir* prefix_;
  static ProgramResult* install_;
  TempDir files_;
};

TempDir* DesktopType::prefix_ = nullptr;
ProgramResult* DesktopType::install_ = nullptr;

// By its two names (whatever the file holds), and a copy under any other name by the codes at
// byte 60; other Palm databases named *.pdb stay what they were.
TEST_F(DesktopType, XdgMimeNamesTheTypeByFileNameAndByContent) {
  const std::string job = BuildSpoolFile({TextRecord("Hello\n")});
  std::string ebook = job;
  ebook.replace(kDatabaseTypeOffset, 8, "TEXtREAd");
  const std::string other_before = FileType(files_.Write("before/notes.pdb", job));
  EXPECT_NE(other_before, std::string(kType) + "\n") << "known before it was installed";

  const ProgramResult update = Run(Tool("update-mime-database"), {Data("mime").string()});
  ASSERT_EQ(update.status, 0) << update.err;
  const struct {
    std::string name;
    const std::string& bytes;
    bool ours;
  } cases[] = {
      {"Scrivonel Spool File.pdb", job, true},
      {"Scrivonel_Spool_File.pdb", job, true},
      {"by name alone/Scrivonel Spool File.pdb", ebook, true},
      {"renamed.pdb", job, true},
      {"renamed copy", job, true},
      {"notes.pdb", ebook, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string type = FileType(files_.Write("jobs/" + c.name, c.bytes));
    EXPECT_EQ(type == std::string(kType) + "\n", c.ours) << type;
  }
  const std::string definition = ReadFileBytes(Data("mime/application/vnd.scrivonel-spool.xml"));
  EXPECT_NE(definition.find("<comment>Scrivonel spool file</comment>"), std::string::npos)
      << definition;
}

// The entry a file manager reads, and its Exec line run the way the convention says: %s the
// size, %i the input file, %o the PNG to write.
TEST_F(DesktopType, ThumbnailerEntryRunsTheInstalledRenderer) {
  const KeyFile file = ParseKeyFile(ReadFileBytes(Data("thumbnailers/scrivonel.thumbnailer")));
  ASSERT_EQ(file.size(), 1u);
  ASSERT_TRUE(file.count("Thumbnailer Entry"));
  std::map<std::string, std::string> entry = file.at("Thumbnailer Entry");
  EXPECT_EQ(entry["MimeType"], std::string(kType) + ";");
  EXPECT_EQ(entry["TryExec"], "scrivonel-render");
  EXPECT_TRUE(fs::is_regular_file(prefix_->path() / SCRIVONEL_INSTALL_BINDIR / entry["TryExec"]));
  ASSERT_EQ(entry["Exec"], "scrivonel-render --thumbnail %s %i %o");

  const std::string input = files_.Write("a job.pdb", BuildSpoolFile({TextRecord("Hello\n")}));
  const std::string output = files_.File("thumbnail.png");
  std::vector<std::string> args;
  std::istringstream words(entry["Exec"]);
  for (std::string word; words >> word;)
    args.push_back(word == "%s" ? "128" : word == "%i" ? input : word == "%o" ? output : word);
  const ProgramResult made = Run((prefix_->path() / SCRIVONEL_INSTALL_BINDIR / args[0]).string(),
                                 {args.begin() + 1, args.end()});
  ASSERT_EQ(made.status, 0) << made.err;
  EXPECT_EQ(QImage(QString::fromStdString(output)).size(), QSize(99, 128));
}

// Shown only in "Open with" for the type, handing the file to the spooler's -t.
TEST_F(DesktopType, OpenWithEntryIsValidAndOfferedForTheType) {
  const fs::path path = Data("applications/scrivonel-spool-print.desktop");
  const ProgramResult check = Run(Tool("desktop-file-validate"), {path.string()});
  EXPECT_EQ(check.status, 0);
  EXPECT_EQ(check.out + check.err, "");
  std::map<std::string, std::string> entry = ParseKeyFile(ReadFileBytes(path))["Desktop Entry"];
  EXPECT_EQ(entry["Type"], "Application");
  EXPECT_EQ(entry["Name"], "Print with Scrivonel Spooler");
  EXPECT_EQ(entry["NoDisplay"], "true");
  EXPECT_EQ(entry["MimeType"], std::string(kType) + ";");
  EXPECT_EQ(entry["Exec"], "scrivonel-spooler -t %f");

  const ProgramResult cache = Run(Tool("update-desktop-database"), {Data("applications").string()});
  ASSERT_EQ(cache.status, 0) << cache.err;
  const ProgramResult offered = Run(Tool("gio"), {"mime", kType});
  ASSERT_EQ(offered.status, 0) << offered.err;
  const std::size_t registered = offered.out.find("Registered applications:\n");
  ASSERT_NE(registered, std::string::npos) << offered.out;
  EXPECT_NE(offered.out.find("\tscrivonel-spool-print.desktop\n", registered), std::string::npos)
      << offered.out;
}

}  // namespace
