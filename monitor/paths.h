// Paths of the watched folders and their spool files, composed in fixed 512-byte buffers.
#pragma once

#include <cstddef>
#include <initializer_list>

constexpr std::size_t kPathBufferSize = 512;

// The folder of a user folder that HotSync backs up into, watched wherever it exists.
constexpr const char* kBackupFolder = "backup";

// The two names HotSync gives a spool file, in the order the watcher examines them.
constexpr const char* kSpoolFileSpace = "Scrivonel Spool File.pdb";
constexpr const char* kSpoolFileUnderscore = "Scrivonel_Spool_File.pdb";

// Joins parts with single '/' (none added after a part that already ends in one) into out,
// which holds size bytes. Returns 0, or -1 when the result and its terminator do not fit;
// out is then the empty text.
int JoinPath(char* out, std::size_t size, std::initializer_list<const char*> parts);
