// Palm Desktop's Path in the settings hive, read as the spooler reads it and written where the
// spooler looks first.
#pragma once

#include <optional>
#include <string>

class MadeInRun;

// Path as the spooler reads it: the first of its keys whose value fits its field.
std::optional<std::string> HivePalmPath();

// Writes palm as Path, making the hive's folder through made. Empty when written, else a
// message naming the hive and why not.
std::string WriteHivePalmPath(const std::string& palm, MadeInRun& made);
