#pragma once
// Membership of the sets a grammar file marks (@name), which the symbols headers hold as
// sorted arrays (token_set, production_set).

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>

namespace tessaro::grammar {

template <std::size_t N>
constexpr bool InSymbolSet(const std::array<std::uint32_t, N>& set, std::uint32_t number) {
    return std::binary_search(set.begin(), set.end(), number);
}

// A flag per production number, for a set asked about at every reduction.
template <std::size_t ProductionCount, std::size_t N>
constexpr std::array<bool, ProductionCount> ProductionFlags(const std::array<std::uint32_t, N>& set) {
    std::array<bool, ProductionCount> flags{};
    for (std::uint32_t member : set) flags[member] = true;
    return flags;
}

}  // namespace tessaro::grammar
