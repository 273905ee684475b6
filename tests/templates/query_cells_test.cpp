#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "engine/templates/core/query_cells.h"

namespace {

TEST(QueryCellsTest, CellsKeepTheirTextWhereItIsWhileRowsAreAdded) {
    CQueryCells cells;
    cells.Reset(2);
    std::vector<const char*> firsts;
    for (int row = 0; row < 5000; ++row) {
        cells.AddRow();
        cells.Set(static_cast<std::size_t>(row), 0, "row " + std::to_string(row));
        if (row % 7 == 0) cells.Set(static_cast<std::size_t>(row), 1, std::string(3000 + row, 'z'));
        firsts.push_back(cells.Get(static_cast<std::size_t>(row), 0).data());
    }
    // A text longer than any block has one of its own.
    cells.AddRow();
    cells.Set(5000, 1, std::string(3u << 20, 'L'));
    ASSERT_EQ(cells.Rows(), 5001u);
    for (int row = 0; row < 5000; ++row) {
        const auto at = static_cast<std::size_t>(row);
        EXPECT_EQ(cells.Get(at, 0), "row " + std::to_string(row));
        EXPECT_EQ(cells.Get(at, 0).data(), firsts[at]);
        EXPECT_EQ(cells.Get(at, 0).data()[cells.Get(at, 0).size()], '\0');
        EXPECT_EQ(cells.Get(at, 1).size(), row % 7 == 0 ? 3000u + at : 0u);
    }
    EXPECT_EQ(cells.Get(5000, 1).size(), 3u << 20);
    EXPECT_EQ(cells.Get(5000, 0), "");
}

TEST(QueryCellsTest, OutOfRangeAndEmptyCellsReadAsAnEmptyCString) {
    CQueryCells cells;
    cells.Reset(1);
    EXPECT_EQ(cells.Rows(), 0u);
    cells.AddRow();
    cells.Set(0, 0, "a");
    cells.Set(0, 0, "");
    cells.Set(3, 0, "ignored");
    cells.Set(0, 5, "ignored");
    for (auto [row, column] : {std::pair<std::size_t, std::size_t>{0, 0}, {1, 0}, {0, 1}}) {
        EXPECT_EQ(cells.Get(row, column), "");
        ASSERT_NE(cells.Get(row, column).data(), nullptr);
        EXPECT_EQ(*cells.Get(row, column).data(), '\0');
    }
    // A result without columns still counts its rows.
    CQueryCells none;
    none.Reset(0);
    none.AddRow();
    none.AddRow();
    EXPECT_EQ(none.Rows(), 2u);
    EXPECT_EQ(CQueryCells::CostOf("abc"), 3u + 1 + CQueryCells::kBytesPerCell);
    cells.Reset(3);
    EXPECT_EQ(cells.Rows(), 0u);
    EXPECT_EQ(cells.Columns(), 3u);
}

TEST(QueryCellsTest, ARowAddedWholeOrKeptReadsAsOneSetCellByCell) {
    // Short and missing texts, extra ones, empty ones and texts larger than a block, over
    // enough rows that the cells and the blocks grow several times.
    const std::vector<std::vector<std::string>> rows = {
        {"a", "bc", "def"}, {"x"}, {}, {"", "", ""}, {"1", "2", "3", "past the columns"},
        {std::string(5000, 'l'), "", "z"}, {std::string(2 * 1024 * 1024, 'h'), "m", ""},
    };
    // Kept texts are written in place when short (a room of 256 bytes, the text cut short of
    // it) and copied when long, as a query's values are read.
    constexpr std::size_t kRoom = 256;
    CQueryCells whole, piecewise, kept;
    whole.Reset(3);
    piecewise.Reset(3);
    kept.Reset(3);
    for (int round = 0; round < 20; ++round)
        for (const std::vector<std::string>& row : rows) {
            whole.AddRow(row);
            const std::size_t at = piecewise.Rows();
            piecewise.AddRow();
            for (std::size_t i = 0; i < row.size(); ++i) piecewise.Set(at, i, row[i]);
            std::vector<std::string_view> texts;
            for (const std::string& text : row) {
                if (text.size() >= kRoom) {
                    texts.push_back(kept.Copy(text));
                    continue;
                }
                char* room = kept.Room(kRoom);
                std::string(kRoom, '#').copy(room, kRoom);
                text.copy(room, text.size());
                texts.push_back(kept.Keep(text.size()));
            }
            kept.AddKeptRow(texts);
        }
    ASSERT_EQ(whole.Rows(), piecewise.Rows());
    ASSERT_EQ(kept.Rows(), piecewise.Rows());
    for (std::size_t row = 0; row < whole.Rows(); ++row)
        for (std::size_t column = 0; column <= 3; ++column) {
            const std::string_view expected = piecewise.Get(row, column);
            EXPECT_EQ(whole.Get(row, column), expected) << row << ", " << column;
            EXPECT_EQ(kept.Get(row, column), expected) << row << ", " << column;
            EXPECT_EQ(whole.Get(row, column).data()[expected.size()], '\0');
            EXPECT_EQ(kept.Get(row, column).data()[expected.size()], '\0');
        }
    // A result without columns counts its rows all the same.
    CQueryCells none;
    none.Reset(0);
    none.AddRow(rows[0]);
    none.AddRow();
    none.AddKeptRow({});
    EXPECT_EQ(none.Rows(), 3u);
}

}  // namespace
