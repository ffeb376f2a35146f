// "--help" and "--version" of scrivonel-spooler. They are answered only when that one word is
// the whole argument list, before any window exists, so that they work without a display;
// every other command line belongs to the spooler as it always has.
#pragma once

// The text that answers argv (the program's own path first) when it asks for the help or the
// version; null when the arguments are the spooler's.
const char* HelpRequestAnswer(int argc, const char* const* argv);
