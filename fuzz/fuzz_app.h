// What the fuzz targets share: the Qt application that fonts need, made once per process.
#pragma once

// Makes a QApplication on the offscreen platform, with the home, configuration and runtime
// folders in a private temporary folder. Safe to call more than once.
void StartFuzzApplication();

// A private folder for files a target writes, made with the application and removed with it.
const char* FuzzScratchDir();
