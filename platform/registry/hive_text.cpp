#include "platform/registry/hive_text.h"

#include <cstddef>

#include "platform/registry.h"

namespace platform {

namespace {

// One line of the file: its bytes with the line end, and its text without it.
struct Line {
  std::string_view raw;
  std::string_view text;
};

// The line that starts at offset at (below text.size()).
Line LineAt(std::string_view text, std::size_t at) {
  const std::size_t end = text.find('\n', at);
  const std::size_t next = end == std::string_view::npos ? text.size() : end + 1;
  std::string_view body = text.substr(at, (end == std::string_view::npos ? next : end) - at);
  if (!body.empty() && body.back() == '\r') body.remove_suffix(1);
  return {text.substr(at, next - at), body};
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view TrimLeft(std::string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  return s;
}

std::string_view TrimRight(std::string_view s) {
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool EqualsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
  }
  return true;
}

// Removes prefix (matched without regard to case) from s; false when s does not start with it.
bool ConsumeNoCase(std::string_view& s, std::string_view prefix) {
  if (s.size() < prefix.size() || !EqualsNoCase(s.substr(0, prefix.size()), prefix)) return false;
  s.remove_prefix(prefix.size());
  return true;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  c = LowerAscii(c);
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// 1 to 8 hex digits, the whole of s.
bool ParseHexNumber(std::string_view s, DWORD& value) {
  if (s.empty() || s.size() > 8) return false;
  value = 0;
  for (char c : s) {
    int digit = HexDigit(c);
    if (digit < 0) return false;
    value = (value << 4) | static_cast<DWORD>(digit);
  }
  return true;
}

// "xx,xx,..." with blanks around the bytes and an optional trailing comma.
bool ParseHexList(std::string_view s, std::string& bytes) {
  s = TrimRight(TrimLeft(s));
  while (!s.empty()) {
    std::size_t comma = s.find(',');
    std::string_view token = TrimRight(TrimLeft(s.substr(0, comma)));
    DWORD value = 0;
    if (token.size() > 2 || !ParseHexNumber(token, value)) return false;
    bytes.push_back(static_cast<char>(value));
    if (comma == std::string_view::npos) break;
    s = TrimLeft(s.substr(comma + 1));
  }
  return true;
}

// A quoted text at the start of s, with \\ and \" escapes; s is left after the closing quote.
bool ParseQuoted(std::string_view& s, std::string& out) {
  if (s.empty() || s.front() != '"') return false;
  for (std::size_t i = 1; i < s.size(); ++i) {
    char c = s[i];
    if (c == '"') {
      s.remove_prefix(i + 1);
      return true;
    }
    if (c == '\\') {
      if (i + 1 >= s.size() || (s[i + 1] != '\\' && s[i + 1] != '"')) return false;
      c = s[++i];
    }
    out.push_back(c);
  }
  return false;
}

// A line of a hex list's continuation: hex digits, commas and blanks, maybe a final backslash.
bool IsHexContinuation(std::string_view text) {
  text = TrimRight(TrimLeft(text));
  if (text.empty()) return false;
  if (text.back() == '\\') text.remove_suffix(1);
  for (char c : text) {
    if (HexDigit(c) < 0 && c != ',' && !IsBlank(c)) return false;
  }
  return true;
}

// Strips a continuation backslash; true when there was one.
bool StripContinuation(std::string_view& text) {
  text = TrimRight(text);
  if (text.empty() || text.back() != '\\') return false;
  text.remove_suffix(1);
  return true;
}

// The hex list of the line ending at end (after its "hex...:" prefix, given as head), gathered
// over the continuation lines that follow. Moves end past the lines it covers; false when it
// does not parse or its continuation breaks off.
bool ParseHexValue(std::string_view head, std::string_view text, std::size_t& end,
                   std::string& bytes) {
  std::string list;
  std::string_view segment = head;
  while (StripContinuation(segment)) {
    list.append(segment);
    if (end >= text.size()) return false;
    const Line next = LineAt(text, end);
    if (!IsHexContinuation(next.text)) return false;
    segment = TrimLeft(next.text);
    end += next.raw.size();
  }
  list.append(segment);
  return ParseHexList(list, bytes);
}

// The text after '=': its type and bytes. end is the offset after the value's first line;
// only hex lists move it on.
bool ParseValueData(std::string_view s, std::string_view text, std::size_t& end, HiveEntry& entry) {
  if (!s.empty() && s.front() == '"') {
    entry.type = REG_SZ;
    if (!ParseQuoted(s, entry.data) || !TrimRight(s).empty()) return false;
    entry.data.push_back('\0');
    return true;
  }
  if (ConsumeNoCase(s, "dword:")) {
    DWORD value = 0;
    if (!ParseHexNumber(TrimRight(s), value)) return false;
    entry.type = REG_DWORD;
    for (int i = 0; i < 4; ++i) entry.data.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
    return true;
  }
  if (ConsumeNoCase(s, "hex:")) {
    entry.type = REG_BINARY;
  } else if (ConsumeNoCase(s, "hex(")) {
    std::size_t close = s.find(')');
    if (close == std::string_view::npos || !ParseHexNumber(s.substr(0, close), entry.type)) {
      return false;
    }
    s.remove_prefix(close + 1);
    if (!ConsumeNoCase(s, ":")) return false;
  } else {
    return false;
  }
  return ParseHexValue(s, text, end, entry.data);
}

// A value entry whose first line is line; end is the offset after that line, moved past the
// continuation lines the value covers.
bool ParseValue(const Line& line, std::string_view text, std::size_t& end, HiveEntry& entry) {
  std::string_view s = TrimLeft(line.text);
  if (!s.empty() && s.front() == '@') {
    s.remove_prefix(1);
  } else if (!ParseQuoted(s, entry.name)) {
    return false;
  }
  s = TrimLeft(s);
  if (s.empty() || s.front() != '=') return false;
  s = TrimLeft(s.substr(1));
  return ParseValueData(s, text, end, entry);
}

// A line starting with '[' always opens a section; a malformed one opens a section with no
// path, so that the values below it are never taken for the previous key's.
HiveEntry ParseSection(std::string_view text) {
  HiveEntry entry;
  entry.kind = HiveEntry::Kind::Section;
  std::string_view s = TrimRight(text);
  if (s.size() >= 2 && s.back() == ']') entry.key_path = s.substr(1, s.size() - 2);
  return entry;
}

bool IsInKey(std::string_view section_path, std::string_view key_path) {
  if (section_path.size() < key_path.size()) return false;
  if (!EqualsNoCase(section_path.substr(0, key_path.size()), key_path)) return false;
  return section_path.size() == key_path.size() || section_path[key_path.size()] == '\\';
}

// Index of the last value of that name in the key's sections, or -1.
long FindValueIndex(const HiveText& hive, std::string_view key_path, std::string_view name) {
  long found = -1;
  bool in_key = false;
  for (std::size_t i = 0; i < hive.entries.size(); ++i) {
    const HiveEntry& entry = hive.entries[i];
    if (entry.kind == HiveEntry::Kind::Section) {
      in_key = EqualsNoCase(entry.key_path, key_path);
    } else if (in_key && entry.kind == HiveEntry::Kind::Value && EqualsNoCase(entry.name, name)) {
      found = static_cast<long>(i);
    }
  }
  return found;
}

long FindLastSection(const HiveText& hive, std::string_view key_path) {
  for (std::size_t i = hive.entries.size(); i-- > 0;) {
    const HiveEntry& entry = hive.entries[i];
    if (entry.kind == HiveEntry::Kind::Section && EqualsNoCase(entry.key_path, key_path)) {
      return static_cast<long>(i);
    }
  }
  return -1;
}

bool EndsWithNewline(const std::string& raw) { return !raw.empty() && raw.back() == '\n'; }

// The hive's own line end: that of its first line, LF for a new file.
std::string FileLineEnd(const HiveText& hive) {
  for (const HiveEntry& entry : hive.entries) {
    std::size_t lf = entry.raw.find('\n');
    if (lf != std::string::npos) return (lf > 0 && entry.raw[lf - 1] == '\r') ? "\r\n" : "\n";
  }
  return "\n";
}

// Whether the entry's last line is blank: unparsed lines come in runs, one entry each.
bool EndsInBlankLine(const HiveEntry& entry) {
  if (entry.kind != HiveEntry::Kind::Other) return false;
  std::string_view raw = entry.raw;
  if (!raw.empty() && raw.back() == '\n') raw.remove_suffix(1);
  const std::size_t previous_end = raw.rfind('\n');
  if (previous_end != std::string_view::npos) raw.remove_prefix(previous_end + 1);
  return raw.find_first_not_of(" \t\r\n") == std::string_view::npos;
}

void AddOther(HiveText& hive, std::string raw) {
  HiveEntry entry;
  entry.raw = std::move(raw);
  hive.entries.push_back(std::move(entry));
}

// Makes sure the entry before a new one ends its line. A last line that stops after its CR
// gets only the LF, so that its text reads as before.
void EndLineOf(HiveEntry& entry, const std::string& eol) {
  if (EndsWithNewline(entry.raw)) return;
  entry.raw += (!entry.raw.empty() && entry.raw.back() == '\r') ? "\n" : eol;
}

long AppendSection(HiveText& hive, std::string_view key_path) {
  std::string eol = FileLineEnd(hive);
  if (hive.entries.empty()) {
    AddOther(hive, "REGEDIT4" + eol);
    AddOther(hive, eol);
  } else {
    HiveEntry& last = hive.entries.back();
    EndLineOf(last, eol);
    if (!EndsInBlankLine(last)) AddOther(hive, eol);
  }
  HiveEntry section;
  section.kind = HiveEntry::Kind::Section;
  section.key_path = key_path;
  section.raw = "[" + section.key_path + "]" + eol;
  hive.entries.push_back(std::move(section));
  return static_cast<long>(hive.entries.size() - 1);
}

std::string Quote(std::string_view text) {
  std::string quoted = "\"";
  for (char c : text) {
    if (c == '\\' || c == '"') quoted.push_back('\\');
    quoted.push_back(c);
  }
  return quoted + "\"";
}

std::string QuoteName(std::string_view name) { return name.empty() ? "@" : Quote(name); }

// A string value that reads back as the same bytes: one terminating zero, and no other zero
// or line break inside.
bool IsQuotableString(DWORD type, std::string_view data) {
  return type == REG_SZ && !data.empty() && data.back() == '\0' &&
         data.find_first_of(std::string_view("\0\r\n", 3)) == data.size() - 1;
}

constexpr char kHexDigits[] = "0123456789abcdef";

std::string HexNumber(DWORD value) {
  std::string digits;
  do {
    digits.insert(digits.begin(), kHexDigits[value & 0xF]);
    value >>= 4;
  } while (value != 0);
  return digits;
}

// Lines of a hex list stop before column 78, where the continuation backslash goes, and
// continue indented by two blanks: the registry editor's own layout.
constexpr std::size_t kHexLineWidth = 77;

std::string FormatValue(std::string_view name, DWORD type, std::string_view data,
                        const std::string& eol) {
  // Strings are written as text, as the registry editor writes them, so a reader sees them.
  if (IsQuotableString(type, data)) {
    return QuoteName(name) + "=" + Quote(data.substr(0, data.size() - 1));
  }
  std::string out =
      QuoteName(name) + "=" + (type == REG_BINARY ? "hex:" : "hex(" + HexNumber(type) + "):");
  std::size_t column = out.size();
  for (std::size_t i = 0; i < data.size(); ++i) {
    if (column + 3 > kHexLineWidth) {
      out += "\\" + eol + "  ";
      column = 2;
    }
    auto byte = static_cast<unsigned char>(data[i]);
    out.push_back(kHexDigits[byte >> 4]);
    out.push_back(kHexDigits[byte & 0xF]);
    if (i + 1 < data.size()) out.push_back(',');
    column += 3;
  }
  return out;
}

std::string LineEndOf(const std::string& raw, const std::string& fallback) {
  if (!EndsWithNewline(raw)) return fallback;
  return (raw.size() >= 2 && raw[raw.size() - 2] == '\r') ? "\r\n" : "\n";
}

}  // namespace

HiveText ParseHive(std::string_view text) {
  HiveText hive;
  // Lines that parse as nothing are gathered into one entry per run, so that a hive of blank
  // or damaged lines costs little more than its bytes.
  std::size_t run_start = 0;
  const auto end_run = [&](std::size_t run_end) {
    if (run_end == run_start) return;
    HiveEntry run;
    run.raw = text.substr(run_start, run_end - run_start);
    hive.entries.push_back(std::move(run));
  };
  std::size_t at = 0;
  while (at < text.size()) {
    const Line line = LineAt(text, at);
    std::size_t end = at + line.raw.size();
    std::string_view s = TrimLeft(line.text);
    HiveEntry entry;
    std::size_t value_end = end;
    if (!s.empty() && s.front() == '[') {
      entry = ParseSection(s);
    } else if (!s.empty() && (s.front() == '"' || s.front() == '@') &&
               ParseValue(line, text, value_end, entry)) {
      entry.kind = HiveEntry::Kind::Value;
      end = value_end;
    }
    if (entry.kind != HiveEntry::Kind::Other) {
      end_run(at);
      entry.raw = text.substr(at, end - at);
      hive.entries.push_back(std::move(entry));
      run_start = end;
    }
    at = end;
  }
  end_run(at);
  return hive;
}

std::string WriteHive(const HiveText& hive) {
  std::size_t size = 0;
  for (const HiveEntry& entry : hive.entries) size += entry.raw.size();
  std::string text;
  text.reserve(size);
  for (const HiveEntry& entry : hive.entries) text += entry.raw;
  return text;
}

bool HiveKeyExists(const HiveText& hive, std::string_view key_path) {
  for (const HiveEntry& entry : hive.entries) {
    if (entry.kind == HiveEntry::Kind::Section && IsInKey(entry.key_path, key_path)) return true;
  }
  return false;
}

const HiveEntry* FindHiveValue(const HiveText& hive, std::string_view key_path,
                               std::string_view name) {
  long index = FindValueIndex(hive, key_path, name);
  return index < 0 ? nullptr : &hive.entries[static_cast<std::size_t>(index)];
}

void AddHiveKey(HiveText& hive, std::string_view key_path) {
  if (!HiveKeyExists(hive, key_path)) AppendSection(hive, key_path);
}

void SetHiveValue(HiveText& hive, std::string_view key_path, std::string_view name, DWORD type,
                  std::string_view data) {
  std::string eol = FileLineEnd(hive);
  long index = FindValueIndex(hive, key_path, name);
  if (index >= 0) {
    HiveEntry& entry = hive.entries[static_cast<std::size_t>(index)];
    std::string own_eol = LineEndOf(entry.raw, eol);
    entry.raw =
        FormatValue(name, type, data, own_eol) + (EndsWithNewline(entry.raw) ? own_eol : "");
    entry.type = type;
    entry.data = data;
    return;
  }
  long section = FindLastSection(hive, key_path);
  if (section < 0) section = AppendSection(hive, key_path);
  auto at = static_cast<std::size_t>(section);
  for (std::size_t i = at + 1; i < hive.entries.size(); ++i) {
    if (hive.entries[i].kind == HiveEntry::Kind::Section) break;
    if (hive.entries[i].kind == HiveEntry::Kind::Value) at = i;
  }
  EndLineOf(hive.entries[at], eol);
  HiveEntry entry;
  entry.kind = HiveEntry::Kind::Value;
  entry.name = name;
  entry.type = type;
  entry.data = data;
  entry.raw = FormatValue(name, type, data, eol) + eol;
  hive.entries.insert(hive.entries.begin() + static_cast<std::ptrdiff_t>(at + 1), std::move(entry));
}

bool IsWritableHiveName(std::string_view name) {
  return name.find('\n') == std::string_view::npos && name.find('\r') == std::string_view::npos;
}

}  // namespace platform
