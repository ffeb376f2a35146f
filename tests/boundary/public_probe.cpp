// What system code may include: every public header of the platform and the standard library,
// whose own headers include POSIX ones deeper down. It compiles, and the include check takes it.
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>

#include "platform/files.h"
#include "platform/gdi.h"
#include "platform/printer.h"
#include "platform/registry.h"
#include "platform/test_hooks.h"
#include "platform/types.h"
#include "platform/window.h"
