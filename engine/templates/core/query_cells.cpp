#include "engine/templates/core/query_cells.h"

#include <algorithm>
#include <cstring>

namespace {

// Blocks start small (a query of a few rows costs little) and double up to this size.
constexpr std::size_t kFirstBlockBytes = 1024;
constexpr std::size_t kLargestBlockBytes = 1024 * 1024;
// Room for this many rows is made at the first one, so that a small result grows its cells
// once or twice rather than at every row.
constexpr std::size_t kFirstRows = 16;

}  // namespace

void CQueryCells::Reset(std::size_t columns) {
    m_columns = columns;
    m_rows = 0;
    std::vector<Cell>().swap(m_cells);
    std::vector<std::unique_ptr<char[]>>().swap(m_blocks);
    m_blockSize = 0;
    m_blockUsed = 0;
}

void CQueryCells::AddRow() {
    if (m_columns == 0) {
        ++m_rows;
        return;
    }
    m_cells.resize(m_cells.size() + m_columns);
}

void CQueryCells::AddRow(std::span<const std::string> texts) {
    // The texts are kept first: a failure to keep one leaves no row half there.
    std::vector<std::string_view> kept;
    kept.reserve(std::min(texts.size(), m_columns));
    for (std::size_t i = 0; i < texts.size() && i < m_columns; ++i) kept.push_back(Copy(texts[i]));
    AddKeptRow(kept);
}

void CQueryCells::Set(std::size_t row, std::size_t column, std::string_view text) {
    if (column >= m_columns || row >= Rows()) return;
    Cell& cell = m_cells[row * m_columns + column];
    cell.text = text.empty() ? nullptr : Store(text);
    cell.length = text.size();
}

char* CQueryCells::NewBlock(std::size_t bytes) {
    m_blockSize = std::min(kLargestBlockBytes, m_blockSize == 0 ? kFirstBlockBytes : m_blockSize * 2);
    // A text longer than a block has one of its own.
    const std::size_t size = std::max(m_blockSize, bytes);
    m_blocks.push_back(std::make_unique_for_overwrite<char[]>(size));
    m_blockSize = size;
    m_blockUsed = 0;
    return m_blocks.back().get();
}

std::string_view CQueryCells::Copy(std::string_view text) {
    if (text.empty()) return std::string_view();
    std::memcpy(Room(text.size() + 1), text.data(), text.size());
    return Keep(text.size());
}

const char* CQueryCells::Store(std::string_view text) {
    return Copy(text).data();
}

void CQueryCells::AddKeptRow(std::span<const std::string_view> texts) {
    if (m_columns == 0) {
        ++m_rows;
        return;
    }
    if (m_cells.capacity() - m_cells.size() < m_columns)
        m_cells.reserve(std::max(m_cells.size() * 2, m_columns * kFirstRows));
    for (std::size_t i = 0; i < m_columns; ++i) {
        Cell cell;
        if (i < texts.size() && !texts[i].empty()) {
            cell.text = texts[i].data();
            cell.length = texts[i].size();
        }
        m_cells.push_back(cell);
    }
}
