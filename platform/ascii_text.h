// ASCII case and blanks: the names, keywords and protocol words of the system fold A-Z and
// nothing else, whatever the locale (a byte of UTF-8 text is never changed).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tessaro::platform {

inline char AsciiUpper(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}
inline char AsciiLower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

inline std::string UpperAscii(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = AsciiUpper(c);
    return out;
}
inline std::string LowerAscii(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = AsciiLower(c);
    return out;
}

inline bool EqualsNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
    return true;
}

// Whether part stands somewhere in text in any case of its ASCII letters; the empty part
// stands everywhere.
inline bool ContainsNoCase(std::string_view text, std::string_view part) {
    if (part.size() > text.size()) return false;
    for (std::size_t start = 0; start + part.size() <= text.size(); ++start)
        if (EqualsNoCase(text.substr(start, part.size()), part)) return true;
    return false;
}

// Whether text begins (ends) with head (tail) in any case of its ASCII letters.
inline bool StartsWithNoCase(std::string_view text, std::string_view head) {
    return text.size() >= head.size() && EqualsNoCase(text.substr(0, head.size()), head);
}
inline bool EndsWithNoCase(std::string_view text, std::string_view tail) {
    return text.size() >= tail.size() && EqualsNoCase(text.substr(text.size() - tail.size()), tail);
}

// Orders texts as their upper-case forms order: a map whose keys are upper case is searched
// with a name written in any case, without making its upper-case copy first.
struct LessNoCase {
    using is_transparent = void;
    bool operator()(std::string_view a, std::string_view b) const {
        const std::size_t common = a.size() < b.size() ? a.size() : b.size();
        for (std::size_t i = 0; i < common; ++i) {
            const auto x = static_cast<unsigned char>(AsciiUpper(a[i]));
            const auto y = static_cast<unsigned char>(AsciiUpper(b[i]));
            if (x != y) return x < y;
        }
        return a.size() < b.size();
    }
};

// A hash and an equality that ignore ASCII case, for unordered maps that are searched with
// a name as the author wrote it: no upper-case copy is made per look.
struct HashNoCase {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const {
        // FNV-1a over the bytes with bit 5 cleared: every pair of a letter's cases hashes
        // alike (so do a few other pairs, which the equality then tells apart).
        std::size_t hash = 14695981039346656037ULL;
        for (const char c : text) {
            hash ^= static_cast<unsigned char>(c) & 0xDFU;
            hash *= 1099511628211ULL;
        }
        return hash;
    }
};
struct EqualNoCase {
    using is_transparent = void;
    bool operator()(std::string_view a, std::string_view b) const { return EqualsNoCase(a, b); }
};

// Blank, tab, CR, LF, VT and FF.
inline constexpr std::string_view kAsciiSpaces = " \t\r\n\v\f";

// text without the characters of blanks at its ends (or at its end only).
inline std::string_view TrimAscii(std::string_view text, std::string_view blanks = kAsciiSpaces) {
    const std::size_t start = text.find_first_not_of(blanks);
    if (start == std::string_view::npos) return {};
    return text.substr(start, text.find_last_not_of(blanks) - start + 1);
}
inline std::string_view TrimAsciiRight(std::string_view text, std::string_view blanks = kAsciiSpaces) {
    const std::size_t end = text.find_last_not_of(blanks);
    return end == std::string_view::npos ? std::string_view() : text.substr(0, end + 1);
}

}  // namespace tessaro::platform
