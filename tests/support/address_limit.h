// Programs run under a limit on their address space (RLIMIT_AS, what `ulimit -v` sets), at a
// series of limits, so that memory runs out wherever the program happens to be. The limit is
// set in the child before the program starts, so it counts everything the program maps.
#pragma once

#include <QProcess>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// AddressSanitizer reserves terabytes of address space for its shadow memory, so no program of
// a sanitizer build runs under such a limit.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kAddressLimitsWork = false;
#else
inline constexpr bool kAddressLimitsWork = true;
#endif

// Makes the process start under an address space of bytes. Its fonts' cache is its own: a
// program short of memory cannot map fontconfig's caches, scans the fonts again and, failing
// that too, would write caches without fonts over the system's, which every later program
// then takes (root may write them).
void LimitAddressSpace(QProcess& process, std::uint64_t bytes);

// The least address space, to within precision bytes, in which works(bytes) holds: halved
// between fails, taken as too little, and enough, where the caller has seen it hold.
std::uint64_t LeastWorkingLimit(const std::function<bool(std::uint64_t bytes)>& works,
                                std::uint64_t fails, std::uint64_t enough, std::uint64_t precision);

struct LimitedRun {
  bool loaded = false;     // false: the program, or Qt's platform plugin, could not be loaded
  bool ended = false;      // false: it did not end within the time given, and was killed
  bool signalled = false;  // it ended by a signal
  int status = -1;         // its exit status when it ended normally
  std::string err;
};

// Starts program on process (environment and folder set by the caller) with address space
// limited to megabytes; FinishLimitedRun waits up to timeout_ms for it to end, and kills it
// after that. RunUnderAddressLimit does both.
void StartUnderAddressLimit(QProcess& process, const std::string& program,
                            const std::vector<std::string>& args, int megabytes);
LimitedRun FinishLimitedRun(QProcess& process, int timeout_ms);
LimitedRun RunUnderAddressLimit(QProcess& process, const std::string& program,
                                const std::vector<std::string>& args, int megabytes,
                                int timeout_ms);

// What one run under a limit came to: a whole run ("whole"), a clear failure (the program said
// so and left nothing wrong behind), or a fault (neither), as a line of the sweep's table.
struct SweepRow {
  int megabytes = 0;
  bool clear = false;  // whole or a clear failure
  std::string outcome;
};

// Runs run(limits) on `width` limits at a time (which it may run side by side), from from_mb
// up, step_mb apart, until two rows in a row are whole or the limit passes to_mb; every
// limit's row, in order (run returns one row per limit, in its order).
std::vector<SweepRow> SweepAddressLimits(
    int from_mb, int step_mb, int to_mb, int width,
    const std::function<std::vector<SweepRow>(const std::vector<int>&)>& run);

// The rows that are faults.
int SweepFaults(const std::vector<SweepRow>& rows);

// The rows as a table, one "limit MB: outcome" line each, with FAULT before a fault's outcome.
std::string SweepTable(const std::vector<SweepRow>& rows);
