// The private CUPS the print suites rely on: reachable, two queues, the colour one the default,
// the other grey only, and a job printed by a plain client comes back completed with its
// raster kept.
#include "tests/support/cups_rig.h"

#include <cups/cups.h>
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "tests/support/cups_rig_queues.h"
#include "tests/support/temp_dir.h"

namespace {

class CupsRigTest : public ::testing::Test {
 protected:
  // A fatal failure in SetUp keeps the test body from running, so without a rig directory each
  // test stops here with the reason left in why.
  void SetUp() override {
    std::string why;
    ASSERT_FALSE(cups_rig::Dir(&why).empty()) << why;
  }
};

TEST_F(CupsRigTest, OffersAColourDefaultAndAGreyOnlyQueue) {
  EXPECT_EQ(cups_rig::DefaultDestination(), cups_rig::kColorQueue);
  EXPECT_FALSE(cups_rig::IsGreyOnly(cups_rig::kColorQueue));
  EXPECT_TRUE(cups_rig::IsGreyOnly(cups_rig::kGreyQueue));
}

TEST_F(CupsRigTest, SchedulerComesBackWithItsQueuesAfterAStop) {
  // With the scheduler down, the default destination reads as an empty name. The test starts it
  // again itself because the other test bodies need its queues.
  ASSERT_TRUE(cups_rig::StopScheduler());
  EXPECT_EQ(cups_rig::DefaultDestination(), "");
  ASSERT_TRUE(cups_rig::StartScheduler());
  EXPECT_EQ(cups_rig::DefaultDestination(), cups_rig::kColorQueue);
}

TEST_F(CupsRigTest, KeepsTheRasterOfAPrintedJob) {
  TempDir dir;
  std::string text = dir.Write("probe.txt", "probe\n");
  // The queue may already hold jobs and files, so both marks are taken before printing and the
  // checks below look only at what was added.
  std::size_t files_before = cups_rig::JobFiles(cups_rig::kGreyQueue).size();
  const int last_job = cups_rig::LastJobId(cups_rig::kGreyQueue);
  auto start = std::chrono::steady_clock::now();
  int id =
      cupsPrintFile2(CUPS_HTTP_DEFAULT, cups_rig::kGreyQueue, text.c_str(), "probe", 0, nullptr);
  // cupsPrintFile2 returns the new job's id, or 0 on failure with the cause in
  // cupsLastErrorString.
  ASSERT_GT(id, 0) << cupsLastErrorString();
  ASSERT_TRUE(cups_rig::WaitForCompletedAfter(cups_rig::kGreyQueue, last_job, 1));
  std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  std::printf("one-page job completed after %.2f s\n", took.count());

  std::vector<cups_rig::Job> jobs = cups_rig::JobsAfter(cups_rig::kGreyQueue, last_job);
  ASSERT_EQ(jobs.size(), 1u);
  EXPECT_EQ(jobs.back().id, id);
  EXPECT_EQ(jobs.back().name, "probe");
  EXPECT_EQ(jobs.back().pages, 1);

  std::vector<std::string> files = cups_rig::JobFiles(cups_rig::kGreyQueue);
  ASSERT_EQ(files.size(), files_before + 1);
  // The new job's raster is taken to be the last in the list.
  std::vector<cups_rig::RasterPage> pages = cups_rig::ReadRaster(files.back());
  ASSERT_EQ(pages.size(), 1u);
  const cups_rig::RasterPage& page = pages[0];
  EXPECT_EQ(page.resolution, 600u);
  EXPECT_NE(page.bits_per_pixel, 24u);
  // Each comparison adds 1 for a pixel that is not pure white, so a blank page would leave 0.
  std::size_t ink = 0;
  for (unsigned y = 0; y < page.height; ++y) {
    for (unsigned x = 0; x < page.width; ++x) ink += page.Rgb(x, y) != 0xFFFFFF;
  }
  EXPECT_GT(ink, 100u);
}

}  // namespace
