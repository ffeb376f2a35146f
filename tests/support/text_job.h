// A spool file of text pages, the smallest job that still has pages to count.
#pragma once

#include <string>

// n pages of one text record each: "page 1", "page 2", ...
std::string TextJob(int pages);
