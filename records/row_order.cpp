#include "records/row_order.h"

#include <algorithm>
#include <array>

namespace kestrune {
namespace {

// The protocols in the order of their names, as the column shows them:
// ARP, Ethernet, ICMP, IP, IPv6, TCP, UDP, Unknown.
constexpr std::array<std::uint64_t, kPacketProtocolCount> kProtocolByName = {
    /*TCP*/ 5, /*UDP*/ 6, /*ICMP*/ 2, /*IP*/ 3, /*IPv6*/ 4, /*ARP*/ 0, /*Ethernet*/ 1, /*Unknown*/ 7};

std::uint64_t signed_key(qint64 value) { return std::uint64_t(value) ^ (std::uint64_t(1) << 63); }

template <typename T>
std::uint64_t optional_key(const std::optional<T>& value) {
    return value ? std::uint64_t(*value) + 1 : 0;
}

std::uint64_t big_endian(const std::uint8_t* bytes, std::size_t size) {
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < 8; ++i) value = value << 8 | (i < size ? bytes[i] : 0);
    return value;
}

RowSortKey address_key(const NetAddress& address) {
    const std::uint8_t* bytes = address.data();
    const std::size_t size = address.size();
    switch (address.kind()) {
        case NetAddress::Kind::None: return {0, 0, 0};
        case NetAddress::Kind::IPv4: return {1, big_endian(bytes, 4), 0};
        case NetAddress::Kind::IPv6: return {2, big_endian(bytes, 8), big_endian(bytes + 8, 8)};
        case NetAddress::Kind::Other: break;
    }
    // Shorter before longer, then by the first sixteen bytes: an ARP address
    // of another length is rare enough that ties past them keep capture order.
    return {(std::uint64_t(3) << 16) | size, big_endian(bytes, size),
            size > 8 ? big_endian(bytes + 8, size - 8) : 0};
}

RowSortKey mac_key(const std::optional<MacAddress>& mac) {
    if (!mac) return {0, 0, 0};
    return {1, big_endian(mac->data(), mac->size()), 0};
}

struct Entry {
    RowSortKey key;
    std::uint32_t row;
};

// A total order: equal keys by capture order, whichever way the keys go.
struct EntryBefore {
    bool descending;
    bool operator()(const Entry& a, const Entry& b) const {
        if (a.key != b.key) return descending ? b.key < a.key : a.key < b.key;
        return a.row < b.row;
    }
};

}  // namespace

RowSortKey row_sort_key(const PacketRow& row, int column) {
    switch (column) {
        case 0: return {signed_key(row.time), 0, 0};
        case 1: {
            const auto index = std::size_t(row.protocol);
            return {index < kProtocolByName.size() ? kProtocolByName[index] : kProtocolByName.back(), 0, 0};
        }
        case 2: return address_key(row.src_ip);
        case 3: return address_key(row.dst_ip);
        case 4: return {optional_key(row.src_port), 0, 0};
        case 5: return {optional_key(row.dst_port), 0, 0};
        case 6: return {signed_key(row.length), 0, 0};
        case 7: return mac_key(row.mac_src);
        case 8: return mac_key(row.mac_dst);
        case 9: return {optional_key(row.icmp_type), 0, 0};
        case 10: return {optional_key(row.icmp_code), 0, 0};
    }
    return {};
}

std::optional<std::vector<std::uint32_t>> sorted_rows(const PacketRowList& rows,
                                                      const std::vector<std::uint32_t>& shown,
                                                      RowOrderChoice choice, const std::atomic_bool* cancel) {
    const auto cancelled = [cancel] { return cancel && cancel->load(std::memory_order_relaxed); };
    std::vector<Entry> entries;
    entries.reserve(shown.size());
    for (std::size_t i = 0; i < shown.size(); ++i) {
        if (i % 65536 == 0 && cancelled()) return std::nullopt;
        entries.push_back({row_sort_key(rows.at(shown[i]), choice.column), shown[i]});
    }
    std::sort(entries.begin(), entries.end(), EntryBefore{choice.descending});
    if (cancelled()) return std::nullopt;
    std::vector<std::uint32_t> order;
    order.reserve(entries.size());
    for (const Entry& entry : entries) order.push_back(entry.row);
    return order;
}

std::vector<std::uint32_t> with_rows_added(const PacketRowList& rows, const std::vector<std::uint32_t>& order,
                                           const std::vector<std::uint32_t>& added, RowOrderChoice choice) {
    if (added.empty()) return order;
    std::vector<Entry> entries;
    entries.reserve(added.size());
    for (const std::uint32_t row : added) entries.push_back({row_sort_key(rows.at(row), choice.column), row});
    const EntryBefore before{choice.descending};
    std::sort(entries.begin(), entries.end(), before);

    // Each new row's place is found by binary search over what is held, so a
    // batch of k rows reads k log n held rows, not all of them.
    std::vector<std::uint32_t> merged;
    merged.reserve(order.size() + added.size());
    auto from = order.begin();
    for (const Entry& entry : entries) {
        const auto place = std::partition_point(from, order.end(), [&](std::uint32_t held) {
            return before({row_sort_key(rows.at(held), choice.column), held}, entry);
        });
        merged.insert(merged.end(), from, place);
        merged.push_back(entry.row);
        from = place;
    }
    merged.insert(merged.end(), from, order.end());
    return merged;
}

}  // namespace kestrune
