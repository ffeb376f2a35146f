// A burst on the running spooler with the private CUPS behind it: 50 watched user folders, four
// deliveries of a one-page spool file to each, 200 in all, landing while other jobs run and
// while the same folder's job runs. The program is ticked as its timer would tick it, with
// event processing between ticks; the wait before each job returns at once, the half-second
// pause before each page is really waited.
//
// What must be printed: a delivery counts once its folder is examined and the file's time
// differs from the one recorded, and the job prints the file as it stands after the wait,
// recording that time. So every delivery made after the previous job of its file began its
// pages is printed exactly once, by a job of its own; a delivery made during the wait before
// a job of the same file takes the place of the one that started it, which is never printed.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "monitor/spool_watcher.h"
#include "platform/printer.h"
#include "platform/test_hooks.h"
#include "tests/support/cups_rig.h"
#include "tests/support/cups_rig_queues.h"
#include "tests/support/installation.h"
#include "tests/support/spool_delivery.h"
#include "tests/support/spooler_session.h"
#include "tools/spoolwriter/spool_writer.h"

using namespace platform;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kFolders = 50;
constexpr int kRounds = 4;
constexpr std::int64_t kFirstDate = 1700000000;  // seconds since 1970
constexpr DWORD kPagePause = 500;
constexpr DWORD kSettleWait = 5000;
constexpr auto kBurstLimit = std::chrono::seconds(240);
// How long after a job began its page the next delivery to the same folder comes: during that
// page's pause, just after the job, or while later jobs run.
constexpr int kDelaysMs[] = {0, 150, 700, 2000};

std::string UserName(int folder) {
  char name[16];
  std::snprintf(name, sizeof name, "User%02d", folder);
  return name;
}

// Round r of folder f: its own page and its own date, dates rising with the round. All 200
// dates lie within 429 s, so their low 32 FILETIME bits differ too.
std::int64_t Date(int folder, int round) { return kFirstDate + round * kFolders + folder; }
std::string Page(int folder, int round) {
  return BuildSpoolFile(
      {TextRecord(UserName(folder) + ", delivery " + std::to_string(round) + "\n")});
}

// Folders whose round 2 is delivered during the wait before the job of round 1.
bool MergesInTheWait(int folder) { return folder % 10 == 7; }
std::vector<int> ExpectedRounds(int folder) {
  return MergesInTheWait(folder) ? std::vector<int>{0, 2, 3} : std::vector<int>{0, 1, 2, 3};
}

long StatusKb(const char* field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  const std::string prefix = std::string(field) + ":";
  while (std::getline(status, line))
    if (line.rfind(prefix, 0) == 0) return std::stol(line.substr(prefix.size()));
  return -1;
}

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }
double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// The deliveries due, made by a thread of their own as HotSync would make them.
class Courier {
 public:
  explicit Courier(const Installation& installation) : installation_(installation) {
    thread_ = std::thread([this] { Run(); });
  }
  ~Courier() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stop_ = true;
    }
    wake_.notify_all();
    thread_.join();
  }
  Courier(const Courier&) = delete;
  Courier& operator=(const Courier&) = delete;

  void Schedule(int folder, int round, Clock::time_point when) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      due_.push_back({when, folder, round});
    }
    wake_.notify_all();
  }
  // Delivers at once, on the caller's thread.
  void DeliverNow(int folder, int round) {
    std::lock_guard<std::mutex> lock(mutex_);
    Deliver(folder, round);
  }
  bool Idle() {
    std::lock_guard<std::mutex> lock(mutex_);
    return due_.empty();
  }
  int failures() {
    std::lock_guard<std::mutex> lock(mutex_);
    return failures_;
  }
  Clock::time_point first_delivery() {
    std::lock_guard<std::mutex> lock(mutex_);
    return first_;
  }
  std::string Spool(int folder) const {
    return installation_.backup(UserName(folder)) + "/Scrivonel Spool File.pdb";
  }

 private:
  struct Due {
    Clock::time_point when;
    int folder;
    int round;
  };

  void Deliver(int folder, int round) {
    if (first_ == Clock::time_point{}) first_ = Clock::now();
    const std::string staging = installation_.dir().File("staging/" + UserName(folder));
    if (!DeliverSpoolFile(staging, Spool(folder), Page(folder, round), Date(folder, round)))
      ++failures_;
  }
  void Run() {
    std::unique_lock<std::mutex> lock(mutex_);
    while (!stop_) {
      auto next = std::min_element(due_.begin(), due_.end(),
                                   [](const Due& a, const Due& b) { return a.when < b.when; });
      if (next == due_.end()) {
        wake_.wait(lock);
      } else if (next->when > Clock::now()) {
        // A copy: while the wait lets the lock go, a Schedule may move the vector's elements.
        const Clock::time_point when = next->when;
        wake_.wait_until(lock, when);
      } else {
        Deliver(next->folder, next->round);
        due_.erase(next);
      }
    }
  }

  const Installation& installation_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::vector<Due> due_;
  bool stop_ = false;
  int failures_ = 0;
  Clock::time_point first_{};
  std::thread thread_;
};

std::vector<std::string> Users() {
  std::vector<std::string> users;
  for (int f = 0; f < kFolders; ++f) users.push_back(UserName(f));
  return users;
}

class CupsBurstTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    ASSERT_FALSE(cups_rig::Dir(&why).empty()) << why;
    ASSERT_TRUE(session_.started());
    ASSERT_EQ(session_.state().user_count, kFolders);
    for (int f = 0; f < kFolders; ++f) folder_of_[courier_.Spool(f)] = f;
    // Discovery keeps the folders in the order the directory lists them.
    for (int i = 0; i < kFolders; ++i)
      for (int f = 0; f < kFolders; ++f)
        if (session_.state().users[i].user_name == UserName(f))
          entry_of_[f] = &session_.state().users[i];
    for (int f = 0; f < kFolders; ++f) {
      ASSERT_NE(entry_of_[f], nullptr) << UserName(f);
      recorded_[f] = entry_of_[f]->last_write_space;
    }
    test::SetPrintDialogHook([this](PRINTDLGA*) {
      ++dialogs_;
      return FALSE;
    });
    session_.during_sleep = [this](DWORD ms) {
      if (ms == kSettleWait) BeforeJob();
      if (ms == kPagePause) BeforePage();
    };
  }
  void TearDown() override { test::SetPrintDialogHook(nullptr); }

  // In the wait: the folder whose recorded time just changed is the one whose job starts.
  void BeforeJob() {
    for (int f = 0; f < kFolders; ++f) {
      const std::int32_t now = entry_of_[f]->last_write_space;
      if (now == recorded_[f]) continue;
      recorded_[f] = now;
      if (MergesInTheWait(f) && now == LowFiletime(Date(f, 1))) courier_.DeliverNow(f, 2);
    }
  }
  // Before the job's page: which delivery the job opened (the next one to this folder comes
  // only after this), then the real pause.
  void BeforePage() {
    const Clock::time_point start = Clock::now();
    const auto found = folder_of_.find(session_.pauses.back().last_print_path);
    if (found == folder_of_.end()) {
      ADD_FAILURE() << "a job for " << session_.pauses.back().last_print_path;
    } else {
      const int f = found->second;
      const std::string bytes = ReadFileBytes(found->first);
      int round = -1;
      for (int r = 0; r < kRounds; ++r)
        if (bytes == Page(f, r)) round = r;
      printed_[f].push_back(round);
      if (round >= 0 && round + 1 < kRounds)
        courier_.Schedule(f, round + 1,
                          start + std::chrono::milliseconds(kDelaysMs[(f + round) % 4]));
      if (++jobs_seen_ == kWarmJobs) warm_rss_kb_ = StatusKb("VmRSS");
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(kPagePause));
    paused_ += Clock::now() - start;
  }
  bool AllDelivered() {
    for (int f = 0; f < kFolders; ++f)
      if (printed_[f].empty() || printed_[f].back() != kRounds - 1) return false;
    return courier_.Idle();
  }

  static constexpr int kWarmJobs = 40;
  Installation installation_{Users()};
  SpoolerSession session_{installation_, {"\"show_dialog\"=hex:00,00,00,00"}};
  Courier courier_{installation_};
  std::map<std::string, int> folder_of_;
  UserFolder* entry_of_[kFolders] = {};
  std::int32_t recorded_[kFolders] = {};
  std::vector<int> printed_[kFolders];
  int dialogs_ = 0;
  int jobs_seen_ = 0;
  long warm_rss_kb_ = -1;
  Clock::duration paused_{};
};

TEST_F(CupsBurstTest, EveryDeliveryIsPrintedOnceAndMemoryStaysFlat) {
  SpoolerState& state = session_.state();
  const int last_job = cups_rig::LastJobId(cups_rig::kColorQueue);
  const long hwm_before_kb = StatusKb("VmHWM");
  const int jobs_before = state.job_count;
  const Clock::time_point begin = Clock::now();
  for (int f = 0; f < kFolders; ++f)
    courier_.Schedule(f, 0, begin + std::chrono::milliseconds(4 * f));

  // One turn of the event loop and one tick, as the timer would have it, until every folder's
  // last delivery was printed; then a little longer, so that a job printed twice would show.
  Clock::duration idle_turn_max{}, busy_turn_max{};
  Clock::time_point quiet_until = Clock::time_point::max();
  while (Clock::now() < quiet_until && Clock::now() - begin < kBurstLimit) {
    const Clock::time_point turn = Clock::now();
    const Clock::duration paused_before = paused_;
    const int jobs = state.job_count;
    QCoreApplication::processEvents();
    WatchTick(state);
    const Clock::duration busy = Clock::now() - turn - (paused_ - paused_before);
    auto& longest = state.job_count == jobs ? idle_turn_max : busy_turn_max;
    longest = std::max(longest, busy);
    if (quiet_until == Clock::time_point::max() && AllDelivered())
      quiet_until = Clock::now() + std::chrono::seconds(1);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_TRUE(AllDelivered()) << "the burst did not end within " << kBurstLimit.count() << " s";
  const Clock::time_point printed = Clock::now();
  const long rss_end_kb = StatusKb("VmRSS");
  const long hwm_after_kb = StatusKb("VmHWM");

  std::size_t expected_jobs = 0;
  for (int f = 0; f < kFolders; ++f) {
    SCOPED_TRACE(UserName(f));
    EXPECT_EQ(printed_[f], ExpectedRounds(f));
    EXPECT_EQ(entry_of_[f]->last_write_space, LowFiletime(Date(f, kRounds - 1)));
    expected_jobs += ExpectedRounds(f).size();
  }
  EXPECT_EQ(courier_.failures(), 0);
  EXPECT_EQ(session_.messages, std::vector<std::string>{});
  EXPECT_EQ(dialogs_, 0);
  EXPECT_EQ(state.job_count - jobs_before, static_cast<int>(2 * expected_jobs));

  // Every printed delivery is one completed one-page job on the default queue, and no more.
  EXPECT_TRUE(cups_rig::WaitForCompletedAfter(cups_rig::kColorQueue, last_job, expected_jobs));
  const Clock::time_point drained = Clock::now();
  const std::vector<cups_rig::Job> jobs = cups_rig::JobsAfter(cups_rig::kColorQueue, last_job);
  EXPECT_EQ(jobs.size(), expected_jobs);
  for (const cups_rig::Job& job : jobs) {
    EXPECT_EQ(job.state, 9) << job.id;  // completed
    EXPECT_EQ(job.pages, 1) << job.id;
  }

  const double drain_s = Seconds(drained - courier_.first_delivery());
  std::printf(
      "burst: %d folders, %d deliveries, %zu jobs printed\n"
      "  drain, first delivery to last job completed in CUPS: %.1f s (%.2f jobs/s)\n"
      "  last job handed to CUPS after %.1f s; CUPS finished %.1f s later\n"
      "  longest turn without a job: %.1f ms; longest job outside its pause: %.1f ms\n"
      "  peak RSS (VmHWM): %ld kB before, %ld kB after; RSS after %d jobs %ld kB, at the end "
      "%ld kB\n",
      kFolders, kFolders * kRounds, jobs.size(), drain_s, double(jobs.size()) / drain_s,
      Seconds(printed - courier_.first_delivery()), Seconds(drained - printed), Ms(idle_turn_max),
      Ms(busy_turn_max), hwm_before_kb, hwm_after_kb, kWarmJobs, warm_rss_kb_, rss_end_kb);
  std::fflush(stdout);

  // The turns' lengths are figures to read, not targets: a loaded machine or the sanitizers
  // stretch them, and scripts/bench measures a tick and a job against baselines of its own.
  // Memory stays flat once the first jobs have loaded fonts and the PDF engine.
  EXPECT_LT(rss_end_kb - warm_rss_kb_, 32 * 1024);
}

}  // namespace
