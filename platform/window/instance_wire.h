// What a later launch and the running program say over the hive's local socket: a header and
// the message's bytes, then one byte of answer. Both ends are on one machine: native order.
// Private to the platform layer.
#pragma once

#include <cstdint>

namespace platform {

struct InstanceHeader {
  std::uint32_t magic;
  std::uint32_t kind;  // COPYDATASTRUCT::dwData
  std::uint32_t size;  // COPYDATASTRUCT::cbData; the bytes follow
};
constexpr std::uint32_t kInstanceMagic = 0x50535653;  // "SVSP"

constexpr char kAnswerRefused = 'R';
constexpr char kAnswerTaken = 'T';
constexpr char kAnswerLater = 'L';

}  // namespace platform
