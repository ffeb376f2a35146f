// The spooler's start at login: an XDG autostart entry for the spooler installed beside
// scrivonel-setup, at $XDG_CONFIG_HOME/autostart/scrivonel-spooler.desktop. The entry carries
// a key of its own, so that set-up replaces or removes only an entry it wrote.
#pragma once

#include <string>

// The entry for the spooler program at spooler (an absolute path): Exec and TryExec name it,
// quoted as the desktop entry rules ask.
std::string AutostartEntry(const std::string& spooler);

// Writes the entry for the spooler beside this program; returns the exit status. An entry
// there that set-up did not write is reported and left.
int WriteAutostart();

// Removes the entry when set-up wrote it; returns the exit status. None there is no failure.
int RemoveAutostart();
