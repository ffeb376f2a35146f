// Command-line reading shared by the tools: options as "--name VALUE" or "--name=VALUE",
// whole decimal numbers within a range, and pairs of them ("640x480", "10,20").
#pragma once

#include <charconv>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

class OptionReader {
 public:
  explicit OptionReader(std::vector<std::string> args) : args_(std::move(args)) {}

  bool AtEnd() const { return next_ >= args_.size(); }

  // The next argument; of "--name=value" only the name, the value kept for Value().
  std::string Next() {
    std::string arg = args_[next_++];
    attached_.reset();
    const std::size_t equals = arg.find('=');
    if (arg.rfind("--", 0) == 0 && equals != std::string::npos) {
      attached_ = arg.substr(equals + 1);
      arg.resize(equals);
    }
    return arg;
  }

  // The value of the option just read: what followed '=', else the next argument; none when
  // the arguments ran out.
  std::optional<std::string> Value() {
    if (attached_) return std::exchange(attached_, std::nullopt);
    if (AtEnd()) return std::nullopt;
    return args_[next_++];
  }

  // True when the option just read carried "=value" that nobody took (a flag given a value).
  bool HasAttachedValue() const { return attached_.has_value(); }

 private:
  std::vector<std::string> args_;
  std::size_t next_ = 0;
  std::optional<std::string> attached_;
};

// A whole decimal number from min to max, nothing before or after it.
inline std::optional<int> ParseNumber(std::string_view text, int min, int max) {
  int value = 0;
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, value);
  if (text.empty() || error != std::errc() || stop != end || value < min || value > max)
    return std::nullopt;
  return value;
}

// Two numbers from min to max joined by separator.
inline std::optional<std::pair<int, int>> ParseNumberPair(std::string_view text, char separator,
                                                          int min, int max) {
  const std::size_t at = text.find(separator);
  if (at == std::string_view::npos) return std::nullopt;
  const auto first = ParseNumber(text.substr(0, at), min, max);
  const auto second = ParseNumber(text.substr(at + 1), min, max);
  if (!first || !second) return std::nullopt;
  return std::pair{*first, *second};
}
