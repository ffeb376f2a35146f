// Running part of a test as an ordinary user, so that file modes bind as they do for users.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

// The user whose effective id a test takes when it runs as root.
inline constexpr uid_t kUnprivilegedUid = 65534;

// Runs f with the effective user of nobody when running as root.
template <typename F>
auto AsUnprivileged(F f) {
  bool root = geteuid() == 0;
  if (root && seteuid(kUnprivilegedUid) != 0) ADD_FAILURE() << "cannot drop privileges";
  auto result = f();
  if (root && seteuid(0) != 0) ADD_FAILURE() << "cannot regain privileges";
  return result;
}
