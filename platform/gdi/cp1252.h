// Windows-1252, the code page of the handheld's text, and the lenient UTF-8 of file names.
#pragma once

#include <QString>

namespace platform {

// The character of one Windows-1252 byte; 0 for the five bytes the code page leaves
// undefined (0x81, 0x8D, 0x8F, 0x90, 0x9D).
char16_t Cp1252ToUnicode(unsigned char byte);

// UTF-8 text in which every byte that is not part of a well-formed sequence stands for its
// Windows-1252 character (U+FFFD for the undefined ones), so that no byte is lost.
QString DecodeUtf8OrCp1252(const char* text, int length);

}  // namespace platform
