/*
 * A flag chooses what a position means: the store row itself, or an index into a list of matches,
 * which show_only() takes already ascending and add_match() keeps so because both lookups
 * binary-search it.
 */
#include "records/displayed_rows.h"

#include <algorithm>
#include <utility>

namespace kestrune {

void DisplayedRows::show_all() {
    _filtered = false;
    // The matches of a long capture may take tens of megabytes: give them back.
    std::vector<StoreRow>().swap(_rows);
}

void DisplayedRows::show_only(std::vector<StoreRow> rows) {
    _filtered = true;
    _rows = std::move(rows);
}

void DisplayedRows::add_match(StoreRow row) {
    if (!_filtered) return;
    if (!_rows.empty() && row <= _rows.back()) return;  // never out of order
    _rows.push_back(row);
}

void DisplayedRows::clear() { std::vector<StoreRow>().swap(_rows); }

std::optional<std::size_t> DisplayedRows::position_of(StoreRow row, std::size_t held) const {
    if (row >= held) return std::nullopt;
    if (!_filtered) return row;
    const auto found = std::lower_bound(_rows.begin(), _rows.end(), row);
    if (found == _rows.end() || *found != row) return std::nullopt;
    return static_cast<std::size_t>(found - _rows.begin());
}

std::size_t DisplayedRows::shown_before(StoreRow row) const {
    if (!_filtered) return row;
    // Counts the matches smaller than `row`, whether or not it matched: with matches 3, 7 and 9,
    // row 7 gives 1 and row 8 gives 2.
    return static_cast<std::size_t>(std::lower_bound(_rows.begin(), _rows.end(), row) - _rows.begin());
}

}  // namespace kestrune
