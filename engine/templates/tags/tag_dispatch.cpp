/*
 * Builds one lookup table from the family list. Each action is stored at the index equal to its
 * production number, so Find is a single bounds-checked index. Families with an intercept are
 * collected in list order. Instance builds the table from TagFamilies() once, on first use, as a
 * function-local static.
 */
#include "engine/templates/tags/tag_dispatch.h"

#include <stdexcept>
#include <string>

CTagDispatchTable::CTagDispatchTable(std::span<const TagFamily* const> families) : m_families(families) {
    for (std::size_t f = 0; f < families.size(); ++f) {
        const TagFamily& family = *families[f];
        const bool keepsState = family.makeState != nullptr;
        if (family.intercept != nullptr) m_interceptors.push_back(TagInterceptor{f, family.intercept, family.intercepting, keepsState});
        for (const TagAction& action : family.actions) {
            // Grows the route vector to the highest production seen; the gaps stay as routes with
            // a null action.
            if (action.production >= m_routes.size()) m_routes.resize(action.production + 1);
            TagRoute& route = m_routes[action.production];
            // One owner per production: a second one would silently shadow the first.
            if (route.action != nullptr)
                throw std::logic_error("production " + std::to_string(action.production) + " is claimed by both " +
                                       families[route.family]->tags + " and " + family.tags);
            route = TagRoute{f, &action, keepsState};
        }
    }
}

// A linear search by address, so only the very TagFamily objects in the list are found.
std::size_t CTagDispatchTable::IndexOf(const TagFamily& family) const {
    for (std::size_t f = 0; f < m_families.size(); ++f)
        if (m_families[f] == &family) return f;
    throw std::logic_error(std::string("tag family ") + family.tags + " is not in the list");
}

const CTagDispatchTable& CTagDispatchTable::Instance() {
    static const CTagDispatchTable table(TagFamilies());
    return table;
}
