/*
 * Loads an expression text, cut at its first NUL, into the lexer's input. Only a text of mixed
 * origin keeps a marked copy, which Characters slices, while a uniform text is rebuilt from the
 * input bytes.
 */
#include "engine/expressions/traced_source.h"

#include <algorithm>
#include <string>
#include <vector>

void CTracedSource::Assign(const CTracedView& text) {
    const CTracedView read = text.Sub(0, text.text().find('\0'));
    m_input.assign(read.text().data(), read.size());
    if (read.InUniformText()) {
        // Only a mixed source holds characters of its own.
        if (m_mixed) m_text = CTracedText();
        m_mixed = false;
        m_allValue = read.InValueText();
        return;
    }
    // One object keeps the characters the source holds and their marks.
    m_text = CTracedText::Slice(read);
    m_mixed = m_text.Origin().IsMixed();
    m_allValue = m_text.Origin().AllValue();
    if (!m_mixed) m_text = CTracedText();
}

CTracedText CTracedSource::Characters(std::size_t start, std::size_t length) const {
    if (m_mixed) return CTracedText::Slice(m_text, start, length);
    const std::vector<unsigned char>& bytes = m_input.buffer();
    start = std::min(start, bytes.size());
    // Clamped to the buffer: with 5 bytes, start 7 and length 3 give start 5 and an empty text.
    length = std::min(length, bytes.size() - start);
    return CTracedText::Uniform(std::string(reinterpret_cast<const char*>(bytes.data()) + start, length), m_allValue);
}
