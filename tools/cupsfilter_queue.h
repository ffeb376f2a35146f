// What the scheduler reports about a filter's queue, for a filter that has no PPD: its paper
// with margins, its default resolution and whether it prints only greys.
#pragma once

#include <cups/cups.h>

#include <optional>
#include <string>
#include <utility>

struct QueueFacts {
  std::optional<cups_size_t> media;               // the paper asked for, else the default
  std::optional<std::pair<int, int>> resolution;  // the default, in dpi across and down
  bool grey_only = false;
};

// Asks the scheduler (CUPS_SERVER, which cupsd sets for its filters) about queue, within a few
// seconds for the connection and for each answer. media_name, when not empty, is the PWG name
// of the paper the job asks for, looked up with the queue's margins. Nothing when the
// scheduler does not answer in time or knows no such queue.
std::optional<QueueFacts> AskScheduler(const std::string& queue, const std::string& media_name);
