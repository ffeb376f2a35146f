// One program per settings hive: the hive's lock against other processes (held, and free once
// its holder is killed), the names made from the hive's path, and messages over the hive's
// socket to a real window procedure, from a sender in another thread or a real later launch.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <algorithm>
#include <atomic>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/window.h"
#include "tests/support/installation.h"
#include "tests/support/platform_internals.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace platform;

// Runs the event loop until done() holds; false when limit_ms passed first.
bool LoopUntil(const std::function<bool()>& done, int limit_ms) {
  QElapsedTimer clock;
  clock.start();
  while (!done()) {
    if (clock.elapsed() > limit_ms) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  }
  return true;
}

// --- The lock and its names ---

TEST(InstanceLock, AnotherProcessHoldsItUntilItIsKilled) {
  Installation installation;
  const std::string lock = InstancePathsOfHive().lock;
  QProcess holder;
  // flock(1) holds the lock itself (-o: not its shell), which waits on its input meanwhile.
  // The shell is named: -c would take $SHELL, and dash's read without a name exits at once.
  holder.start("flock", {"-o", QString::fromStdString(lock), "sh", "-c", "echo held; read line"});
  ASSERT_TRUE(holder.waitForReadyRead(5000)) << "flock(1) did not take the lock";
  EXPECT_FALSE(ClaimInstanceLock());

  ::kill(static_cast<pid_t>(holder.processId()), SIGKILL);
  holder.waitForFinished(5000);
  EXPECT_TRUE(std::filesystem::exists(lock));  // the file stays; its lock went with its holder
  EXPECT_TRUE(ClaimInstanceLock());
  EXPECT_TRUE(ClaimInstanceLock());  // this process holds it now
  EXPECT_EQ(QProcess::execute("flock", {"-n", QString::fromStdString(lock), "true"}), 1)
      << "another process could take the lock this one holds";
}

TEST(InstanceLock, OneHiveHasOneNameHoweverItIsSpelled) {
  TempDir dir;
  dir.Write("hive.reg", "REGEDIT4\n");
  dir.Write("other.reg", "REGEDIT4\n");
  std::filesystem::create_symlink(dir.path() / "hive.reg", dir.path() / "link.reg");
  CurrentDirectory here(dir.path());
  const auto paths_of = [](const std::string& hive) {
    ScopedEnv registry("SCRIVONEL_REGISTRY", hive.c_str());
    return InstancePathsOfHive();
  };
  const InstancePaths absolute = paths_of((dir.path() / "hive.reg").string());
  struct Spelling {
    const char* name;
    std::string hive;
    bool same;
  };
  const Spelling spellings[] = {
      {"relative", "hive.reg", true},
      {"with dot segments", (dir.path() / "." / "sub" / ".." / "hive.reg").string(), true},
      {"through a link", (dir.path() / "link.reg").string(), true},
      {"another hive", (dir.path() / "other.reg").string(), false},
      {"a hive not made yet", (dir.path() / "new.reg").string(), false},
  };
  for (const Spelling& spelling : spellings) {
    const InstancePaths paths = paths_of(spelling.hive);
    EXPECT_EQ(paths.lock == absolute.lock, spelling.same) << spelling.name;
    EXPECT_EQ(paths.socket == absolute.socket, spelling.same) << spelling.name;
  }
  const std::string runtime = std::getenv("XDG_RUNTIME_DIR");
  EXPECT_EQ(absolute.lock.rfind(runtime + "/scrivonel-spooler-", 0), 0u) << absolute.lock;
  EXPECT_EQ(absolute.socket.substr(0, absolute.lock.size() - 4),
            absolute.lock.substr(0, absolute.lock.size() - 4));

  ScopedEnv no_runtime("XDG_RUNTIME_DIR", nullptr);
  const InstancePaths fallback = paths_of((dir.path() / "hive.reg").string());
  EXPECT_NE(fallback.lock.rfind(runtime, 0), 0u) << fallback.lock;
  EXPECT_TRUE(std::filesystem::is_directory(std::filesystem::path(fallback.lock).parent_path()));
}

// --- Messages to the window of the lock's holder ---

struct Received {
  std::uintptr_t kind;
  std::string bytes;
};
std::vector<Received> g_received;
std::vector<LRESULT> g_answers;  // the procedure's answers in turn; the last one repeats

LRESULT ServedProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message != WM_COPYDATA) return DefWindowProcA(window, message, wparam, lparam);
  const auto& data = *reinterpret_cast<const COPYDATASTRUCT*>(lparam);
  g_received.push_back(
      {data.dwData, std::string(static_cast<const char*>(data.lpData), data.cbData)});
  return g_answers[std::min(g_received.size(), g_answers.size()) - 1];
}

class InstanceMessagesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_received.clear();
    g_answers = {COPYDATA_TAKEN};
    WNDCLASSA window_class;
    window_class.lpfnWndProc = ServedProc;
    window_class.lpszClassName = "InstanceTestClass";
    ASSERT_TRUE(RegisterClassA(&window_class));
    window_ = CreateWindowExA(0, "InstanceTestClass", "Served", WS_OVERLAPPEDWINDOW, 0, 0, 200, 100,
                              nullptr, nullptr, GetModuleInstance(), nullptr);
    ASSERT_NE(window_, nullptr);
    ASSERT_TRUE(ServeInstanceMessages(window_));
  }
  void TearDown() override { UnregisterClassA("InstanceTestClass", GetModuleInstance()); }

  // The sender blocks its thread, so it runs beside the loop that serves.
  static HandOver SendBeside(const COPYDATASTRUCT& data, DWORD timeout_ms) {
    std::atomic<bool> done{false};
    HandOver result = HandOver::NoAnswer;
    std::thread sender([&] {
      result = SendToInstance(data, timeout_ms);
      done = true;
    });
    LoopUntil([&] { return done.load(); }, static_cast<int>(timeout_ms) + 5000);
    sender.join();
    return result;
  }

  Installation installation_;
  HWND window_ = nullptr;
};

struct MessageCase {
  const char* name;
  std::uintptr_t kind;
  std::string bytes;
  LRESULT answer;
  HandOver result;
  bool delivered;
};

TEST_F(InstanceMessagesTest, ReachTheWindowProcedureWhoseAnswerTheSenderGets) {
  const MessageCase cases[] = {
      {"no bytes", 1, "", COPYDATA_TAKEN, HandOver::Taken, true},
      {"a path", 1, std::string("/home/ann/a job.pdb\0", 20), COPYDATA_TAKEN, HandOver::Taken,
       true},
      {"the largest message", 0x12345678, std::string(kMaxCopyData, 'x'), COPYDATA_TAKEN,
       HandOver::Taken, true},
      {"refused", 2, "x", COPYDATA_REFUSED, HandOver::Refused, true},
      {"too large to send", 1, std::string(kMaxCopyData + 1, 'x'), COPYDATA_TAKEN,
       HandOver::Refused, false},
  };
  for (const MessageCase& c : cases) {
    g_received.clear();
    g_answers = {c.answer};
    COPYDATASTRUCT data;
    data.dwData = c.kind;
    data.cbData = static_cast<DWORD>(c.bytes.size());
    data.lpData = c.bytes.data();
    EXPECT_EQ(SendBeside(data, 5000), c.result) << c.name;
    ASSERT_EQ(g_received.size(), c.delivered ? 1u : 0u) << c.name;
    if (!c.delivered) continue;
    EXPECT_EQ(g_received[0].kind, c.kind) << c.name;
    EXPECT_EQ(g_received[0].bytes, c.bytes) << c.name;
  }
}

// A connected socket on the hive's socket path; -1 when it does not connect.
int ConnectRaw() {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string path = InstancePathsOfHive().socket;
  path.copy(address.sun_path, sizeof address.sun_path - 1);
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

TEST_F(InstanceMessagesTest, SendersThatStallOrAreNotOursHoldNoOneUp) {
  const int stalled = ConnectRaw();
  ASSERT_GE(stalled, 0);
  ASSERT_EQ(::send(stalled, "SVS", 3, MSG_NOSIGNAL), 3);  // part of a header, then nothing
  const int stranger = ConnectRaw();
  ASSERT_GE(stranger, 0);
  const std::string not_ours(12, 'Z');
  ASSERT_EQ(::send(stranger, not_ours.data(), not_ours.size(), MSG_NOSIGNAL), 12);

  COPYDATASTRUCT show;
  show.dwData = 1;
  QElapsedTimer clock;
  clock.start();
  EXPECT_EQ(SendBeside(show, 5000), HandOver::Taken);
  EXPECT_LT(clock.elapsed(), 2000) << "the sender waited behind the stalled one";
  EXPECT_EQ(g_received.size(), 1u);

  // The stranger is closed unanswered; the stalled sender is dropped after a while.
  char byte = 0;
  EXPECT_EQ(::recv(stranger, &byte, 1, 0), 0);
  ASSERT_TRUE(LoopUntil([&] { return ::recv(stalled, &byte, 1, MSG_DONTWAIT) == 0; }, 10000))
      << "the stalled sender was never dropped";
  ::close(stalled);
  ::close(stranger);
}

// --- A real later launch of the spooler ---

struct LaunchResult {
  int status = -1;
  std::string err;
};

// The spooler launched beside this process (which holds the hive's lock), from folder.
LaunchResult Launch(const std::filesystem::path& folder, const QStringList& args) {
  QProcess launch;
  launch.setWorkingDirectory(QString::fromStdString(folder.string()));
  launch.start(SCRIVONEL_SPOOLER, args);
  LoopUntil([&] { return launch.state() == QProcess::NotRunning; }, 20000);
  if (launch.state() != QProcess::NotRunning) launch.kill();
  launch.waitForFinished(5000);
  return {launch.exitStatus() == QProcess::NormalExit ? launch.exitCode() : -1,
          launch.readAllStandardError().toStdString()};
}

TEST_F(InstanceMessagesTest, ALaterLaunchHandsOverItsFullPathAndWaitsThroughLater) {
  const std::filesystem::path folder = installation_.dir().path() / "elsewhere";
  std::filesystem::create_directories(folder);
  g_answers = {COPYDATA_LATER, COPYDATA_LATER, COPYDATA_TAKEN};
  const LaunchResult launch = Launch(folder, {"-t", "sub/../a job.pdb"});
  EXPECT_EQ(launch.status, 0) << launch.err;
  ASSERT_EQ(g_received.size(), 3u) << "the launch did not ask again after 'later'";
  const std::string full = (folder / "a job.pdb").string();
  for (const Received& received : g_received)
    EXPECT_EQ(received.bytes, std::string(full.c_str(), full.size() + 1));
}

TEST_F(InstanceMessagesTest, ALaterLaunchThatCannotHandOverSaysSoAndExitsOne) {
  // A name that fits the command line's field, but not the full path's once the folder is added.
  const std::string long_name = std::string(490, 'a') + ".pdb";
  const struct {
    const char* name;
    QStringList args;
    LRESULT answer;
    const char* said;
    std::size_t delivered;
  } cases[] = {
      {"refused", {}, COPYDATA_REFUSED, "refused", 1},
      {"full path too long",
       {"-t", QString::fromStdString(long_name)},
       COPYDATA_TAKEN,
       "too long",
       0},
  };
  for (const auto& c : cases) {
    g_received.clear();
    g_answers = {c.answer};
    const LaunchResult launch = Launch(installation_.dir().path(), c.args);
    EXPECT_EQ(launch.status, 1) << c.name;
    EXPECT_EQ(std::count(launch.err.begin(), launch.err.end(), '\n'), 1) << launch.err;
    EXPECT_NE(launch.err.find(c.said), std::string::npos) << launch.err;
    ASSERT_EQ(g_received.size(), c.delivered) << c.name;
    if (c.delivered) {
      EXPECT_EQ(g_received[0].bytes, "") << "a launch without -t only shows";
    }
  }
}

}  // namespace
