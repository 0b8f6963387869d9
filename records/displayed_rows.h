#pragma once
// Which held packets the views show, in capture order: every one of them, or
// only those a display filter matched. A position is a place in the views
// (the table's row when unsorted, the list's row, the log's packet block);
// a store row is an index into the packet store. With no filter they are
// the same number, and nothing is held; with one, each match costs four
// bytes, so ten million held packets cost at most 40 MB here.
//
// Matches only grow at the end (a live capture's new packets come after all
// held ones), which keeps the list sorted and a position found by binary
// search. GUI thread only, as the store is.
#include <cstdint>
#include <optional>
#include <vector>

namespace kestrune {

class DisplayedRows {
public:
    using StoreRow = std::uint32_t;

    // No filter applied: every held row is shown.
    void show_all();
    // A filter applied: only these store rows, ascending.
    void show_only(std::vector<StoreRow> rows);
    // The store row `row`, newer than every row held so far, matched the
    // applied filter. Ignored when no filter is applied (every row shows).
    void add_match(StoreRow row);
    // CLEAR emptied the store: no row is shown, and a filter stays applied.
    void clear();

    bool filtered() const { return _filtered; }
    // How many rows the views show when the store holds `held`.
    std::size_t count(std::size_t held) const { return _filtered ? _rows.size() : held; }
    // The store row at a position below count().
    StoreRow store_row(std::size_t position) const {
        return _filtered ? _rows[position] : static_cast<StoreRow>(position);
    }
    // Where `row` shows, or nothing when it is not shown (no match, or
    // beyond `held`).
    std::optional<std::size_t> position_of(StoreRow row, std::size_t held) const;
    // How many shown rows come before store row `row`: where it shows, or
    // would show were it shown.
    std::size_t shown_before(StoreRow row) const;
    // What the matches hold in memory.
    std::size_t memory_bytes() const { return _rows.capacity() * sizeof(StoreRow); }

private:
    bool _filtered = false;
    std::vector<StoreRow> _rows;
};

}  // namespace kestrune
