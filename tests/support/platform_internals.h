// The platform layer's Qt-facing internals that the tests, benchmarks and fuzzers reach into
// (the pixels behind a surface, the main window's widget, the hive's parser and file, the
// code page, where the hive's lock and socket lie), gathered here so that nothing else outside
// platform/ includes them.
#pragma once

#include "platform/gdi/cp1252.h"
#include "platform/gdi/gdi_glyphs.h"
#include "platform/gdi/gdi_objects.h"
#include "platform/gdi/raster_image.h"
#include "platform/registry/hive_file.h"
#include "platform/registry/hive_text.h"
#include "platform/window/instance_lock.h"
#include "platform/window/window_internal.h"
