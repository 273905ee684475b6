// The cells of a query result, all of them text. The characters live in blocks that are
// never moved (a cell's text stays where it is until the result goes) and that go back to the
// system whole with the result; each cell is a place and a length. So a row costs its
// characters, a terminator and 16 bytes a cell, where a string per cell and a vector per row
// cost several times that, in small pieces a heap keeps after the page.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

class CQueryCells {
public:
    // What one cell costs besides its characters and terminator.
    static constexpr std::size_t kBytesPerCell = 16;

    CQueryCells() = default;
    CQueryCells(const CQueryCells&) = delete;
    CQueryCells& operator=(const CQueryCells&) = delete;
    CQueryCells(CQueryCells&&) noexcept = default;
    CQueryCells& operator=(CQueryCells&&) noexcept = default;

    // Empties the result and gives each row `columns` cells.
    void Reset(std::size_t columns);
    std::size_t Columns() const { return m_columns; }
    std::size_t Rows() const { return m_columns == 0 ? m_rows : m_cells.size() / m_columns; }

    // A new last row, every cell empty.
    void AddRow();
    // A new last row of these texts, in column order; cells past the texts stay empty and
    // texts past the columns are left out.
    void AddRow(std::span<const std::string> texts);

    // Texts read straight into the blocks: Room gives at least `bytes` bytes at their end (a
    // text and its terminator), valid until the next call that stores; Keep then keeps the
    // first `length` characters written there (length < bytes), terminated, and Copy keeps a
    // copy of a text read elsewhere. Kept texts belong to the result, in a row or not; a row
    // of them goes in with AddKeptRow (empty ones read as empty cells).
    char* Room(std::size_t bytes) {
        return !m_blocks.empty() && m_blockSize - m_blockUsed >= bytes ? m_blocks.back().get() + m_blockUsed
                                                                       : NewBlock(bytes);
    }
    std::string_view Keep(std::size_t length) {
        char* place = m_blocks.back().get() + m_blockUsed;
        place[length] = '\0';
        m_blockUsed += length + 1;
        return std::string_view(place, length);
    }
    std::string_view Copy(std::string_view text);
    void AddKeptRow(std::span<const std::string_view> texts);
    // The text of an existing cell; an earlier text of it stays (unreachable) until the result goes.
    void Set(std::size_t row, std::size_t column, std::string_view text);
    // "" for a cell out of range. The text is terminated, so data() is a C string. Inline: a
    // page's expressions read a cell per lookup.
    std::string_view Get(std::size_t row, std::size_t column) const {
        if (column >= m_columns || row >= Rows()) return std::string_view("", 0);
        const Cell& cell = m_cells[row * m_columns + column];
        return cell.text == nullptr ? std::string_view("", 0) : std::string_view(cell.text, cell.length);
    }

    // What a row of these texts costs (see kBytesPerCell).
    static std::size_t CostOf(std::string_view text) { return text.size() + 1 + kBytesPerCell; }

private:
    struct Cell {
        const char* text = nullptr;  // null: empty
        std::size_t length = 0;
    };
    static_assert(sizeof(Cell) == kBytesPerCell);
    // A terminated copy of text in the blocks.
    const char* Store(std::string_view text);
    // Starts a block with room for at least `bytes` bytes and gives its start.
    char* NewBlock(std::size_t bytes);

    std::size_t m_columns = 0;
    std::size_t m_rows = 0;  // rows of a result without columns
    std::vector<Cell> m_cells;
    std::vector<std::unique_ptr<char[]>> m_blocks;
    std::size_t m_blockSize = 0;
    std::size_t m_blockUsed = 0;
};
