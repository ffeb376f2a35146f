// The build tree installed with cmake --install into a temporary prefix, as a user installs it
// into ~/.local: the files a desktop and man(1) look for, and the installed programs answering
// --help and --version without a display. Also which command lines the spooler takes as help.
#include <gtest/gtest.h>

#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "app/help_request.h"
#include "tests/support/program_run.h"
#include "tests/support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

const char* const kPrograms[] = {"scrivonel-spooler", "scrivonel-render", "scrivonel-mkspool",
                                 "scrivonel-setup"};

// The hicolor theme's fixed sizes that panels, trays and software centres ask for.
const int kIconSizes[] = {16, 22, 24, 32, 48, 64, 128, 256};

using Result = ProgramResult;

// Runs a program as a script on a machine without a session would: no display and no Qt
// platform chosen, so a program that made its application object first could not start.
// extra_env adds variables after that.
Result RunProgram(const fs::path& program, const std::vector<std::string>& args,
                  const std::map<QString, QString>& extra_env = {}) {
  QProcess process;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"}) env.remove(name);
  for (const auto& [name, value] : extra_env) env.insert(name, value);
  process.setProcessEnvironment(env);
  return RunToEnd(process, QString::fromStdString(program.string()), args, 120000);
}

std::string ReadText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The key=value lines of one group of a desktop entry.
std::map<std::string, std::string> DesktopEntry(const std::string& text,
                                                const std::string& group = "[Desktop Entry]") {
  std::map<std::string, std::string> keys;
  std::istringstream lines(text);
  std::string line;
  bool in_group = false;
  while (std::getline(lines, line)) {
    if (!line.empty() && line[0] == '[') in_group = line == group;
    const std::size_t equals = line.find('=');
    if (in_group && equals != std::string::npos)
      keys[line.substr(0, equals)] = line.substr(equals + 1);
  }
  return keys;
}

// The options a usage text names: words that start with one or two minus signs and a letter.
std::set<std::string> OptionsNamed(const std::string& text) {
  static const QRegularExpression option("(?<![\\w-])(--?[a-z][a-z-]*)");
  std::set<std::string> options;
  auto matches = option.globalMatch(QString::fromStdString(text));
  while (matches.hasNext()) options.insert(matches.next().captured(1).toStdString());
  return options;
}

// One cmake --install of this build tree per test program, shared by its tests.
class Installed : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    prefix_ = new TempDir;
    install_ = new Result(RunProgram(
        SCRIVONEL_CMAKE, {"--install", SCRIVONEL_BUILD_DIR, "--prefix", prefix_->path().string()}));
  }
  static void TearDownTestSuite() {
    delete install_;
    delete prefix_;
  }
  void SetUp() override { ASSERT_EQ(install_->status, 0) << install_->out << install_->err; }

  static fs::path In(const std::string& dir, const std::string& name) {
    return prefix_->path() / dir / name;
  }
  static fs::path Program(const std::string& name) { return In(SCRIVONEL_INSTALL_BINDIR, name); }
  static fs::path ManPage(const std::string& program) {
    return In(SCRIVONEL_INSTALL_MANDIR, "man1/" + program + ".1");
  }
  static fs::path CupsFilter() {
    return In(SCRIVONEL_INSTALL_CUPS_FILTERDIR, "scrivonel-cupsfilter");
  }
  static fs::path CupsMime(const std::string& name) {
    return In(SCRIVONEL_INSTALL_CUPS_MIMEDIR, name);
  }
  static fs::path DesktopFile() {
    return In(SCRIVONEL_INSTALL_DATADIR, "applications/scrivonel-spooler.desktop");
  }
  static fs::path PngIcon(int size) {
    const std::string folder = std::to_string(size) + "x" + std::to_string(size);
    return In(SCRIVONEL_INSTALL_DATADIR, "icons/hicolor/" + folder + "/apps/scrivonel-spooler.png");
  }
  static fs::path Metainfo() {
    return In(SCRIVONEL_INSTALL_DATADIR, "metainfo/com.orrinvale.scrivonel.spooler.metainfo.xml");
  }

  static TempDir* prefix_;
  static Result* install_;
};

TempDir* Installed::prefix_ = nullptr;
Result* Installed::install_ = nullptr;

// Exactly these files: no test program, build tool, library or stray build file goes with them.
TEST_F(Installed, PutsTheProgramsEntryIconsMetadataAndManualPagesAndNothingElse) {
  std::set<fs::path> expected = {
      DesktopFile(),
      Metainfo(),
      In(SCRIVONEL_INSTALL_DATADIR, "icons/hicolor/scalable/apps/scrivonel-spooler.svg"),
      CupsFilter(),
      CupsMime("scrivonel.types"),
      CupsMime("scrivonel.convs"),
      In(SCRIVONEL_INSTALL_MANDIR, "man8/scrivonel-cupsfilter.8")};
  for (const int size : kIconSizes) expected.insert(PngIcon(size));
  for (const char* program : kPrograms) {
    expected.insert(Program(program));
    expected.insert(ManPage(program));
  }
  for (const char* desktop_type :
       {"applications/scrivonel-spool-print.desktop", "mime/packages/scrivonel.xml",
        "thumbnailers/scrivonel.thumbnailer"})
    expected.insert(In(SCRIVONEL_INSTALL_DATADIR, desktop_type));
  std::set<fs::path> found;
  for (const auto& entry : fs::recursive_directory_iterator(prefix_->path()))
    if (!entry.is_directory()) found.insert(entry.path());
  EXPECT_EQ(found, expected);

  for (const char* program : kPrograms) {
    SCOPED_TRACE(program);
    EXPECT_TRUE(fs::is_regular_file(Program(program)));
    EXPECT_NE(fs::status(Program(program)).permissions() & fs::perms::owner_exec, fs::perms::none);
  }
}

TEST_F(Installed, DesktopEntryStartsTheInstalledSpoolerWithTheInstalledIcon) {
  const std::string text = ReadText(DesktopFile());
  std::map<std::string, std::string> entry = DesktopEntry(text);
  EXPECT_EQ(entry["Type"], "Application");
  EXPECT_EQ(entry["Name"], "Scrivonel Spooler");
  EXPECT_EQ(entry["Terminal"], "false");
  EXPECT_FALSE(entry["Categories"].empty());
  EXPECT_EQ(entry["Categories"].back(), ';');
  // A menu finds the program on PATH, so Exec is its bare name, with no arguments.
  EXPECT_EQ(entry["Exec"], "scrivonel-spooler");
  EXPECT_TRUE(fs::is_regular_file(Program(entry["Exec"])));
  // Its one action sets up the HotSync folders, which a first start without them asks for.
  EXPECT_EQ(entry["Actions"], "setup;");
  EXPECT_EQ(DesktopEntry(text, "[Desktop Action setup]")["Exec"], "scrivonel-setup --notify");
  // A theme name, not a path: the desktop looks it up in the hicolor theme.
  const fs::path icon =
      In(SCRIVONEL_INSTALL_DATADIR, "icons/hicolor/scalable/apps/" + entry["Icon"] + ".svg");
  ASSERT_TRUE(fs::is_regular_file(icon)) << icon;
  const QImage image(QString::fromStdString(icon.string()));
  EXPECT_FALSE(image.isNull()) << "the icon does not load as an SVG image";

  const QString validator = QStandardPaths::findExecutable("desktop-file-validate");
  ASSERT_FALSE(validator.isEmpty())
      << "desktop-file-validate is missing; scripts/setup installs it";
  const Result check = RunProgram(validator.toStdString(), {DesktopFile().string()});
  EXPECT_EQ(check.status, 0) << check.out << check.err;
  EXPECT_EQ(check.out + check.err, "");
}

// Each PNG is the icon drawn at its folder's size: square, that many pixels, transparent in
// the corners and the printer's blue in the middle (res/102.svg), not a blank or another size.
TEST_F(Installed, PngIconsAreTheIconAtTheirFoldersSizes) {
  for (const int size : kIconSizes) {
    SCOPED_TRACE(size);
    const QImage png(QString::fromStdString(PngIcon(size).string()), "PNG");
    ASSERT_FALSE(png.isNull()) << PngIcon(size);
    EXPECT_EQ(png.width(), size);
    EXPECT_EQ(png.height(), size);
    ASSERT_TRUE(png.hasAlphaChannel());
    EXPECT_EQ(qAlpha(png.pixel(0, 0)), 0);
    EXPECT_EQ(qAlpha(png.pixel(size - 1, size - 1)), 0);
    EXPECT_EQ(png.pixel(size / 2, size / 2), qRgba(0x3c, 0x5a, 0x78, 0xff));
  }
}

// Each page renders without a warning, has the sections a reader looks for, a NAME line that
// whatis can index, and names every option that its program's --help names.
TEST_F(Installed, ManualPagesRenderCleanlyAndNameEveryOptionOfTheirProgram) {
  const QString groff = QStandardPaths::findExecutable("groff");
  ASSERT_FALSE(groff.isEmpty()) << "groff is missing; scripts/setup installs it";
  for (const char* program : kPrograms) {
    SCOPED_TRACE(program);
    const std::string page = ManPage(program).string();
    const Result lint = RunProgram(groff.toStdString(), {"-man", "-ww", "-z", page});
    EXPECT_EQ(lint.status, 0);
    EXPECT_EQ(lint.err, "");

    // Long lines and no hyphenation, so that every option stays whole in the text.
    const Result text = RunProgram(groff.toStdString(),
                                   {"-man", "-rLL=1000n", "-rHY=0", "-Tutf8", "-P-cbou", page});
    ASSERT_EQ(text.status, 0) << text.err;
    for (const char* section :
         {"\nNAME\n", "\nSYNOPSIS\n", "\nDESCRIPTION\n", "\nOPTIONS\n", "\nEXIT STATUS\n"})
      EXPECT_NE(text.out.find(section), std::string::npos) << section;
    EXPECT_NE(text.out.find("NAME\n       " + std::string(program) + " - "), std::string::npos);
    EXPECT_NE(text.out.find(SCRIVONEL_VERSION), std::string::npos);

    const std::set<std::string> in_page = OptionsNamed(text.out);
    for (const std::string& option : OptionsNamed(RunProgram(Program(program), {"--help"}).out))
      EXPECT_TRUE(in_page.count(option)) << option << " is missing from the manual page";
    if (std::string(program) != "scrivonel-spooler") continue;
    for (const char* name :
         {"\nFILES\n", "\nENVIRONMENT\n", "scrivonel/registry.reg", "SCRIVONEL_REGISTRY",
          "XDG_CONFIG_HOME", "PRINTER", "LPDEST", "CUPS_SERVER"})
      EXPECT_NE(text.out.find(name), std::string::npos) << name;
  }
}

TEST_F(Installed, ProgramsAnswerHelpAndVersionWithoutADisplay) {
  for (const char* program : kPrograms) {
    SCOPED_TRACE(program);
    const Result help = RunProgram(Program(program), {"--help"});
    EXPECT_EQ(help.status, 0) << help.err;
    EXPECT_EQ(help.out.rfind("Usage: " + std::string(program) + " ", 0), 0u) << help.out;
    EXPECT_EQ(help.err, "");

    const Result version = RunProgram(Program(program), {"--version"});
    EXPECT_EQ(version.status, 0) << version.err;
    EXPECT_EQ(version.out, std::string(program) + " " SCRIVONEL_VERSION "\n");
    EXPECT_EQ(version.err, "");
  }
}

// The Registry Error box is the handheld system's own; the hint to run scrivonel-setup goes on
// standard error beside it. The snapshot's closing of the window ends the box's run.
TEST_F(Installed, AStartWithoutAPalmFolderNamesTheSetUpProgram) {
  TempDir dir;
  const std::string hive = dir.Write("registry.reg", "REGEDIT4\n");
  const Result run = RunProgram(Program("scrivonel-spooler"), {},
                                {{"QT_QPA_PLATFORM", "offscreen"},
                                 {"SCRIVONEL_REGISTRY", QString::fromStdString(hive)},
                                 {"SCRIVONEL_SNAPSHOT", QString::fromStdString(dir.File("w.png"))},
                                 {"SCRIVONEL_SNAPSHOT_AFTER", "1"}});
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("scrivonel-spooler: no Palm Desktop folder in the settings hive; "
                         "scrivonel-setup finds your HotSync backup folders and names it\n"),
            std::string::npos)
      << run.err;
}

// The installed filter and MIME files, in a ServerBin and DataDir of their own beside the
// system's MIME files (as CUPS's folders hold them once linked in), make CUPS's own filter
// chain turn a spool file, known by its name, into a PDF of every page.
TEST_F(Installed, CupsTypesASpoolFileAndTheInstalledFilterTurnsItIntoPdf) {
  const QString cupsfilter = QStandardPaths::findExecutable("cupsfilter");
  ASSERT_FALSE(cupsfilter.isEmpty()) << "cupsfilter is missing; scripts/setup installs cups";
  const Result datadir = RunProgram("cups-config", {"--datadir"});
  ASSERT_EQ(datadir.status, 0) << datadir.err;
  const fs::path system_mime = fs::path(datadir.out.substr(0, datadir.out.find('\n'))) / "mime";
  TempDir dir;
  fs::create_directories(dir.path() / "serverbin/filter");
  fs::create_directories(dir.path() / "datadir/mime");
  fs::create_symlink(CupsFilter(), dir.path() / "serverbin/filter/scrivonel-cupsfilter");
  for (const fs::path& file : {system_mime / "mime.types", system_mime / "mime.convs",
                               CupsMime("scrivonel.types"), CupsMime("scrivonel.convs")})
    fs::create_symlink(file, dir.path() / "datadir/mime" / file.filename());
  const std::string conf =
      dir.Write("cups-files.conf",
                "ServerBin " + dir.File("serverbin") + "\nDataDir " + dir.File("datadir") + "\n");
  const Result made =
      RunProgram(Program("scrivonel-mkspool"),
                 {"-o", dir.File("Scrivonel Spool File.pdb"), "--text", conf, "--text", conf});
  ASSERT_EQ(made.status, 0) << made.err;

  // cupsfilter names a queue of its own, which no scheduler here may be asked about.
  const Result pdf =
      RunProgram(cupsfilter.toStdString(),
                 {"-c", conf, "-m", "application/pdf", dir.File("Scrivonel Spool File.pdb")},
                 {{"CUPS_SERVER", QString::fromStdString(dir.File("no-scheduler.sock"))}});
  EXPECT_EQ(pdf.status, 0) << pdf.err;
  EXPECT_EQ(pdf.out.rfind("%PDF-", 0), 0u) << pdf.err;
  EXPECT_NE(pdf.err.find("INFO: 2 pages ready"), std::string::npos) << pdf.err;
}

// Only the one word as the whole argument list is a request; anything else is the spooler's
// command line, where "-t --help" names a spool file called "--help".
TEST(SpoolerHelp, OnlyTheOneWordAloneIsARequest) {
  enum class Answer { Help, Version, Spooler };
  const struct {
    std::vector<const char*> args;
    Answer answer;
  } cases[] = {
      {{"--help"}, Answer::Help},
      {{"--version"}, Answer::Version},
      {{}, Answer::Spooler},
      {{"-t", "job.pdb"}, Answer::Spooler},
      {{"--help", "-t", "x"}, Answer::Spooler},
      {{"-t", "--help"}, Answer::Spooler},
      {{"--version", "--help"}, Answer::Spooler},
      {{"--help="}, Answer::Spooler},
      {{"--HELP"}, Answer::Spooler},
      {{"-h"}, Answer::Spooler},
      {{""}, Answer::Spooler},
  };
  for (const auto& test : cases) {
    std::vector<const char*> argv = {"/usr/bin/scrivonel-spooler"};
    argv.insert(argv.end(), test.args.begin(), test.args.end());
    std::string trace;
    for (const char* arg : test.args) trace += std::string("[") + arg + "]";
    SCOPED_TRACE(trace);
    const char* answer = HelpRequestAnswer(static_cast<int>(argv.size()), argv.data());
    switch (test.answer) {
      case Answer::Help:
        ASSERT_NE(answer, nullptr);
        EXPECT_EQ(std::string(answer).rfind("Usage: scrivonel-spooler [-t PATH]\n", 0), 0u);
        break;
      case Answer::Version:
        ASSERT_NE(answer, nullptr);
        EXPECT_EQ(std::string(answer), "scrivonel-spooler " SCRIVONEL_VERSION "\n");
        break;
      case Answer::Spooler:
        EXPECT_EQ(answer, nullptr);
        break;
    }
  }
}

// The help says where the hive is, since the hive is what a new user must edit first.
TEST(SpoolerHelp, NamesTheOptionsAndTheHive) {
  const char* argv[] = {"scrivonel-spooler", "--help"};
  const std::string help = HelpRequestAnswer(2, argv);
  for (const char* text : {"-t PATH", "--help", "--version", "$SCRIVONEL_REGISTRY",
                           "$XDG_CONFIG_HOME/scrivonel/registry.reg"})
    EXPECT_NE(help.find(text), std::string::npos) << text;
}

}  // namespace
