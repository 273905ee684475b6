#pragma once

// Case mapping and ASCII classification that never depend on the process locale.

#include "platform/ascii_text.h"

namespace rwcase {

// The C library's tolower and toupper in the "C" locale: A-Z and a-z change, every other
// byte stays as it is (so UTF-8 text keeps its characters whole), as the system's own
// folding of names does (platform/ascii_text.h).
inline char toLower(char c) {
    return tessaro::platform::AsciiLower(c);
}
inline char toUpper(char c) {
    return tessaro::platform::AsciiUpper(c);
}
inline unsigned char toLower(unsigned char c) {
    return static_cast<unsigned char>(toLower(static_cast<char>(c)));
}
inline unsigned char toUpper(unsigned char c) {
    return static_cast<unsigned char>(toUpper(static_cast<char>(c)));
}

// The letters of Windows-1252 too (A-Z, the Latin-1 letters, S and Z caron, OE, Y
// diaeresis), for the single-byte texts of the template functions and simple patterns.
unsigned char toLower1252(unsigned char c);
unsigned char toUpper1252(unsigned char c);
inline char toLower1252(char c) {
    return static_cast<char>(toLower1252(static_cast<unsigned char>(c)));
}
inline char toUpper1252(char c) {
    return static_cast<char>(toUpper1252(static_cast<unsigned char>(c)));
}

// C-locale character classes: only 7-bit bytes belong to any class.
inline bool isUpper(unsigned char c) {
    return c >= 'A' && c <= 'Z';
}
inline bool isLower(unsigned char c) {
    return c >= 'a' && c <= 'z';
}
inline bool isDigit(unsigned char c) {
    return c >= '0' && c <= '9';
}
inline bool isAlpha(unsigned char c) {
    return isUpper(c) || isLower(c);
}
inline bool isBlank(unsigned char c) {
    return c == ' ' || c == '\t';
}
inline bool isSpace(unsigned char c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}
inline bool isPunct(unsigned char c) {
    return c > ' ' && c < 0x7F && !isAlpha(c) && !isDigit(c);
}

}  // namespace rwcase
