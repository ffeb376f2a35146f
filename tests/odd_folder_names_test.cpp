// User folders whose names are not valid UTF-8 (HotSync writes the handheld's bytes as they
// are): discovery keeps the bytes, watches the folder, and the status view draws them.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "app/spooler_app.h"
#include "monitor/user_discovery.h"
#include "platform/files.h"
#include "platform/gdi.h"
#include "platform/test_hooks.h"
#include "tests/support/installation.h"
#include "tests/support/surfaces.h"

namespace {

using namespace platform;

TEST(OddFolderNames, AreWatchedAndShownByTheirBytes) {
  const std::vector<std::string> names = {"Ann\xE9", std::string("\xFF\xFE\x80z"), "Bob"};
  Installation installation(names);
  std::vector<std::string> messages;
  test::SetMessageBoxHook([&](const char* text, const char*) { messages.push_back(text); });
  auto state = std::make_unique<SpoolerState>();
  ASSERT_EQ(DiscoverUserFolders(*state), 0);
  test::SetMessageBoxHook(nullptr);
  EXPECT_TRUE(messages.empty());
  ASSERT_EQ(state->user_count, 3);

  std::vector<std::string> found;
  for (int i = 0; i < state->user_count; ++i) {
    found.push_back(state->users[i].user_name);
    EXPECT_NE(state->notify_handles[i], INVALID_HANDLE_VALUE) << found.back();
  }
  for (const std::string& name : names) {
    EXPECT_NE(std::find(found.begin(), found.end(), name), found.end()) << name;
  }

  // A spool file arriving in the folder of the strangest name signals its notification.
  const int odd = static_cast<int>(std::find(found.begin(), found.end(), names[1]) - found.begin());
  std::ofstream(installation.backup(names[1]) + "/Scrivonel Spool File.pdb") << "x";
  EXPECT_EQ(WaitForMultipleObjects(state->user_count, state->notify_handles, FALSE, 0),
            WAIT_OBJECT_0 + static_cast<DWORD>(odd));

  Dc surface(Raster(400, 600));
  std::vector<std::string> trace;
  TraceSurface(surface, &trace);
  PaintStatusView(*state, surface);
  std::string drawn;
  for (const std::string& line : trace) drawn += line + "\n";
  EXPECT_NE(drawn.find("\"Ann\\xE9\""), std::string::npos) << drawn;
  EXPECT_NE(drawn.find("\"\\xFF\\xFE\\x80z\""), std::string::npos) << drawn;

  for (int i = 0; i < state->user_count; ++i) FindCloseChangeNotification(state->notify_handles[i]);
}

}  // namespace
