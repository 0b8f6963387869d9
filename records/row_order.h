#pragma once
// The packet table sorted by one of its columns: an order of store rows made
// from the rows' numbers, never from their texts, so that ports and lengths
// sort as numbers, times as the instants they are, and addresses as
// addresses (IPv4 before IPv6 before other protocol addresses, each by its
// bytes). A cell with nothing in it ("N/A", an empty MAC or ICMP cell) sorts
// before every value. Rows of equal value keep their capture order, in
// either direction, so a second sort never shuffles what the first left.
//
// Pure functions over a PacketRowList, which may be a copy read on another
// thread (PacketRowList::for_reading) while the window goes on taking
// packets in.
#include "records/packet_store.h"

#include <atomic>
#include <cstdint>
#include <optional>
#include <vector>

namespace kestrune {

struct RowOrderChoice {
    int column = 0;  // 0 .. kColumnCount - 1
    bool descending = false;
    friend bool operator==(const RowOrderChoice&, const RowOrderChoice&) = default;
};

// What a row is sorted by in one column: three words compared in turn.
struct RowSortKey {
    std::uint64_t major = 0, minor = 0, tail = 0;
    friend auto operator<=>(const RowSortKey&, const RowSortKey&) = default;
};
RowSortKey row_sort_key(const PacketRow& row, int column);

// `shown` (store rows below rows.size(), in capture order) ordered by the
// choice. Nothing when `cancel` was raised meanwhile.
std::optional<std::vector<std::uint32_t>> sorted_rows(const PacketRowList& rows,
                                                      const std::vector<std::uint32_t>& shown,
                                                      RowOrderChoice choice,
                                                      const std::atomic_bool* cancel = nullptr);

// `order` (what sorted_rows gave) with `added` taken into their places:
// store rows newer than every row in `order`, in capture order. Each new row
// goes after the rows of its value already there, as a sort of everything
// would place it; costs one pass over `order`.
std::vector<std::uint32_t> with_rows_added(const PacketRowList& rows, const std::vector<std::uint32_t>& order,
                                           const std::vector<std::uint32_t>& added, RowOrderChoice choice);

}  // namespace kestrune
