// User names as scrivonel-setup accepts them, the spooler's fields they must fit, and names
// and paths as set-up shows them.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "monitor/paths.h"
#include "state/spooler_state.h"

// The spooler's fields: a user name, its watched folder's name, the Palm Desktop path and
// every spool path, terminators included. A user whose names do not fit is skipped by the
// spooler, so set-up refuses it. The spooler watches at most kMaxUsers users.
constexpr std::size_t kUserNameField = sizeof UserFolder::user_name;
constexpr std::size_t kWatchedNameField = sizeof UserFolder::backup_dir;
constexpr std::size_t kPathField = kPathBufferSize;
constexpr const char* kLongestSpoolName = kSpoolFileUnderscore;

// Empty when name can be a user folder that the spooler watches and that a list or a message
// shows on one line, else why not: an empty name, ".", "..", a '/', a control character, a
// leading '-', no visible character, or more than kUserNameField - 1 bytes. Bytes from 0x80
// up are visible: HotSync writes the handheld's names as they are, in Windows-1252.
std::string UserNameProblem(const std::string& name);

// The text with every control byte written as \n, \t, \r or \xHH, so it stays on one line.
std::string OneLine(std::string_view text);

// OneLine(name) between single quotes, for messages.
std::string Quoted(std::string_view name);
