/*
 * Supplies the tables of conversations and endpoints to Qt views. The base model keeps _order,
 * which maps each shown row to an entry of the list, and the column titles; the derived models
 * answer text and number for an entry and a column. Sorting rearranges _order alone and leaves the
 * lists as they are. refresh appends rows for new entries and then sorts again or redraws, and
 * reset_rows empties the table. Columns that depend on owners, names or applications follow a
 * fixed block and come and go through _set_extra_columns.
 */
#include "statistics/gui/statistics_models.h"

#include "applications/conversation_key.h"
#include "statistics/gui/conversation_owners.h"
#include "statistics/table_text.h"

#include <QElapsedTimer>

#include <algorithm>
#include <array>
#include <numeric>

namespace kestrune {
namespace {

// 17 columns with ports and 14 without. The order must match the arrays in conversation_field,
// which turn a column back into its field.
QStringList conversation_columns(bool with_ports) {
    QStringList columns;
    if (with_ports) columns << QStringLiteral("Protocol");
    columns << QStringLiteral("Address A");
    if (with_ports) columns << QStringLiteral("Port A");
    columns << QStringLiteral("Address B");
    if (with_ports) columns << QStringLiteral("Port B");
    columns << QStringLiteral("Packets") << QStringLiteral("Bytes") << QStringLiteral("Packets A → B")
            << QStringLiteral("Bytes A → B") << QStringLiteral("Packets B → A")
            << QStringLiteral("Bytes B → A") << QStringLiteral("First Seen") << QStringLiteral("Duration (s)")
            << QStringLiteral("Bytes/s") << QStringLiteral("Rel Start") << QStringLiteral("Bits/s A → B")
            << QStringLiteral("Bits/s B → A");
    return columns;
}

// Process, NameA, NameB and Application are never in the fixed block. The last three must stay
// after Process, because insight_changed picks them with a greater-than test.
enum class Field {
    Protocol,
    AddressA,
    PortA,
    AddressB,
    PortB,
    Packets,
    Bytes,
    PacketsAB,
    BytesAB,
    PacketsBA,
    BytesBA,
    First,
    Duration,
    Rate,
    RelativeStart,
    BitsAB,
    BitsBA,
    Process,
    NameA,
    NameB,
    Application
};

// Only for the fixed columns, as the index is not checked; _field sends the later ones to _extras.
// Column 2 is PortA with ports and Packets without.
Field conversation_field(int column, bool with_ports) {
    static const Field with[] = {Field::Protocol, Field::AddressA,      Field::PortA,   Field::AddressB,
                                 Field::PortB,    Field::Packets,       Field::Bytes,   Field::PacketsAB,
                                 Field::BytesAB,  Field::PacketsBA,     Field::BytesBA, Field::First,
                                 Field::Duration, Field::Rate,          Field::RelativeStart,
                                 Field::BitsAB,   Field::BitsBA};
    static const Field without[] = {Field::AddressA,  Field::AddressB, Field::Packets,       Field::Bytes,
                                    Field::PacketsAB, Field::BytesAB,  Field::PacketsBA,     Field::BytesBA,
                                    Field::First,     Field::Duration, Field::Rate,          Field::RelativeStart,
                                    Field::BitsAB,    Field::BitsBA};
    return with_ports ? with[column] : without[column];
}

}  // namespace

StatisticsTableModel::StatisticsTableModel(QStringList columns, QObject* parent)
    : QAbstractTableModel(parent), _columns(std::move(columns)) {}

int StatisticsTableModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(_order.size());
}
int StatisticsTableModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(_columns.size());
}

QVariant StatisticsTableModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount()) return {};
    if (role == Qt::DisplayRole) return text(entry(index.row()), index.column());
    if (role == Qt::TextAlignmentRole && number(entry(index.row()), index.column()))
        return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
    return {};
}

QVariant StatisticsTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < _columns.size())
        return _columns[section];
    return QAbstractTableModel::headerData(section, orientation, role);
}

// Rearranges rows without telling the views, so callers must wrap it in layoutAboutToBeChanged and
// layoutChanged. Without a sort column the order stays as it is.
void StatisticsTableModel::_sort_order() {
    if (_sort_column < 0) return;
    QElapsedTimer took;
    took.start();
    const int column = _sort_column;
    const bool descending = _sort_direction == Qt::DescendingOrder;
    // Each key is made once, not once per comparison, and sorted beside its
    // entry in one array: at a million rows, comparisons that reach through
    // an index to a key elsewhere, or to a text's characters on the heap,
    // are most of the time a sort takes. A text's first characters are in
    // the key; only texts that begin alike are compared whole.
    const bool numeric = !_order.empty() && number(_order.front(), column).has_value();
    const std::size_t entries = _order.size();
    // The first row decides for the column, which works because both models answer number by
    // column and not by entry.
    if (numeric) {
        std::vector<std::pair<double, qsizetype>> keys(entries);
        // Keys are made in list order, not in the order shown, so the result does not depend on
        // the sort before. _order holds each of 0 to entries - 1 once, so it can be written anew
        // from the keys.
        for (std::size_t e = 0; e < entries; ++e)
            keys[e] = {number(qsizetype(e), column).value_or(0.0), qsizetype(e)};
        std::sort(keys.begin(), keys.end(), [descending](const auto& a, const auto& b) {
            if (a.first != b.first) return descending ? b.first < a.first : a.first < b.first;
            return a.second < b.second;  // first seen first among equals, whichever the direction
        });
        for (std::size_t r = 0; r < entries; ++r) _order[r] = keys[r].second;
    } else {
        constexpr qsizetype kHead = 16;  // a whole IPv4 address
        struct TextKey {
            std::array<char16_t, kHead> head;
            qsizetype entry;
        };
        std::vector<QString> texts(entries);
        std::vector<TextKey> keys(entries);
        for (std::size_t e = 0; e < entries; ++e) {
            texts[e] = text(qsizetype(e), column);
            TextKey& key = keys[e];
            key.head.fill(0);
            std::copy_n(texts[e].utf16(), std::min(kHead, texts[e].size()), key.head.begin());
            key.entry = qsizetype(e);
        }
        std::sort(keys.begin(), keys.end(), [&](const TextKey& a, const TextKey& b) {
            // Code unit by code unit, as QString::compare orders them; a
            // shorter text's padding sorts before any character.
            int c = 0;
            for (qsizetype i = 0; i < kHead && c == 0; ++i)
                c = int(a.head[std::size_t(i)]) - int(b.head[std::size_t(i)]);
            if (c == 0) c = QString::compare(texts[std::size_t(a.entry)], texts[std::size_t(b.entry)]);
            // Turns the text order alone; equal texts stay in list order in both directions.
            if (descending) c = -c;
            return c != 0 ? c < 0 : a.entry < b.entry;
        });
        for (std::size_t r = 0; r < entries; ++r) _order[r] = keys[r].entry;
    }
    _last_sort_ms = took.elapsed();
}

// A sort asked for here is made however long the last one took. A column out of range, -1
// included, leaves the present sort in force.
void StatisticsTableModel::sort(int column, Qt::SortOrder order) {
    if (column < 0 || column >= _columns.size()) return;
    emit layoutAboutToBeChanged();
    _sort_column = column;
    _sort_direction = order;
    _sort_order();
    emit layoutChanged();
}

// entries is the list's new length, and the list must already hold them, since views may read the
// new rows at once. With 3 rows and entries = 5, rows 3 and 4 are added, pointing at entries 3 and
// 4. A smaller number removes nothing; that takes reset_rows.
void StatisticsTableModel::refresh(qsizetype entries) {
    const auto had = qsizetype(_order.size());
    if (entries > had) {
        beginInsertRows({}, int(had), int(entries - 1));
        _order.resize(std::size_t(entries));
        std::iota(_order.begin() + had, _order.end(), had);
        endInsertRows();
    }
    _sort_again_or_redraw(0, columnCount() - 1);
}

// The columns given are those whose contents changed; the order can only be out of date when the
// sort column is among them. An unsorted table has -1 there and is only redrawn.
void StatisticsTableModel::_sort_again_or_redraw(int first_column, int last_column) {
    // A sort that took long is not made again every refresh, so that a
    // live capture never stalls the window on it: new rows come at the end
    // until the next click on a header.
    if (_sort_column >= first_column && _sort_column <= last_column && _last_sort_ms < kLongSortMs) {
        emit layoutAboutToBeChanged();
        _sort_order();
        emit layoutChanged();
    } else if (!_order.empty()) {
        emit dataChanged(index(0, first_column), index(rowCount() - 1, last_column), {Qt::DisplayRole});
    }
}

// fixed is the number of leading columns that stay. With fixed = 17, going from Name A, Name B,
// Process to Name A, Name B, Application keeps two, removes column 19 and inserts the new one at
// 19.
void StatisticsTableModel::_set_extra_columns(int fixed, const QStringList& titles) {
    if (_columns.mid(fixed) == titles) return;
    // The columns both have in common stay, and so does a sort by one of them.
    int kept = 0;
    while (fixed + kept < _columns.size() && kept < titles.size() && _columns[fixed + kept] == titles[kept]) ++kept;
    const int first_gone = fixed + kept;
    if (first_gone < _columns.size()) {
        beginRemoveColumns({}, first_gone, int(_columns.size()) - 1);
        _columns.resize(first_gone);
        // The rows stay as they were sorted, but a column put here later must not inherit the
        // sort.
        if (_sort_column >= first_gone) _sort_column = -1;
        endRemoveColumns();
    }
    if (kept < titles.size()) {
        beginInsertColumns({}, first_gone, fixed + int(titles.size()) - 1);
        _columns << titles.mid(kept);
        endInsertColumns();
    }
}

void StatisticsTableModel::_column_changed(int column) {
    if (_order.empty() || column < 0 || column >= _columns.size()) return;
    _sort_again_or_redraw(column, column);
}

// Must run when the list is emptied, or the rows would point past its end. The sort column is
// kept, so the next refresh can sort the new rows.
void StatisticsTableModel::reset_rows() {
    beginResetModel();
    _order.clear();
    endResetModel();
}

QString StatisticsTableModel::csv() const {
    QString out = csv_line(_columns);
    QStringList fields;
    for (qsizetype e : _order) {
        fields.clear();
        for (int c = 0; c < _columns.size(); ++c) fields << text(e, c);
        out += csv_line(fields);
    }
    return out;
}

ConversationModel::ConversationModel(const ConversationList& list, bool with_ports, QObject* parent)
    : StatisticsTableModel(conversation_columns(with_ports), parent), _list(list), _with_ports(with_ports) {}

void ConversationModel::follow_owners(const ConversationOwners* owners) {
    _owners = owners;
    owners_changed();
}

void ConversationModel::follow_insight(InsightColumns insight, bool hardware_addresses) {
    _insight = insight;
    _hardware = hardware_addresses;
    _choose_extras();
}

// _extras and titles are filled side by side, so that the field at a place in one belongs to the
// title at that place in the other. The owners and the results may be null, and then their columns
// are left out.
void ConversationModel::_choose_extras() {
    std::vector<int> extras;
    QStringList titles;
    if (_insight.results && _insight.names_shown && !_hardware) {
        extras.insert(extras.end(), {int(Field::NameA), int(Field::NameB)});
        titles << QStringLiteral("Name A") << QStringLiteral("Name B");
    }
    if (_with_ports && _owners && _owners->shown()) {
        extras.push_back(int(Field::Process));
        titles << QStringLiteral("Process");
    }
    // Once nDPI has named any conversation of the capture.
    if (_insight.results && _with_ports && !_insight.results->applications.applications().isEmpty()) {
        extras.push_back(int(Field::Application));
        titles << QStringLiteral("Application");
    }
    const int fixed = int(conversation_columns(_with_ports).size());
    // Set before the columns are announced, since a view may read a new column as soon as it is
    // inserted and _field looks it up here.
    _extras = extras;
    _set_extra_columns(fixed, titles);
}

// With 17 fixed columns, column 18 is _extras[1]. The two widths are worked out once, as this runs
// for every cell text and sort key.
int ConversationModel::_field(int column) const {
    static const int with = int(conversation_columns(true).size()), without = int(conversation_columns(false).size());
    const int fixed = _with_ports ? with : without;
    return column < fixed ? int(conversation_field(column, _with_ports)) : _extras[std::size_t(column - fixed)];
}

void ConversationModel::owners_changed() {
    const int had = columnCount();
    _choose_extras();
    if (had != columnCount()) return;
    for (int column = 0; column < columnCount(); ++column)
        if (_field(column) == int(Field::Process)) _column_changed(column);
}

void ConversationModel::insight_changed(bool names_shown) {
    const int had = columnCount();
    _insight.names_shown = names_shown;
    _choose_extras();
    if (had != columnCount()) return;
    // Relies on the order of Field: past Process are the names and the application.
    for (int column = 0; column < columnCount(); ++column)
        if (_field(column) > int(Field::Process)) _column_changed(column);
}

// The pointers are followed unchecked: the Process, name and Application columns are added only
// when _choose_extras finds them set.
QString ConversationModel::text(qsizetype entry, int column) const {
    const Conversation& c = _list[std::size_t(entry)];
    switch (Field(_field(column))) {
    case Field::Process: return _owners->text(c);
    case Field::NameA: return _insight.results->names.name_of(c.address_a);
    case Field::NameB: return _insight.results->names.name_of(c.address_b);
    case Field::Application:
        return _insight.results->applications.application_of(applications::conversation_key(
            c.transport, c.address_a, c.port_a.toUShort(), c.address_b, c.port_b.toUShort()));
    case Field::Protocol: return c.transport;
    case Field::AddressA: return c.address_a;
    case Field::PortA: return c.port_a;
    case Field::AddressB: return c.address_b;
    case Field::PortB: return c.port_b;
    case Field::First: return time_of_day_text(c.first_ms);
    case Field::Duration: return seconds_text(c.duration_ms());
    case Field::RelativeStart: return seconds_text(c.relative_start_ms);
    case Field::Rate:
    case Field::BitsAB:
    case Field::BitsBA: return rate_text(*number(entry, column));
    // Only the packet and byte counts get here, and number has a value for each of them, so the
    // dereference holds.
    default: return QString::number(qint64(*number(entry, column)));
    }
}

// Gives the sort its keys and decides alignment; nullopt marks a column of text. Ports are
// compared as numbers, so 80 comes before 443, and times in milliseconds rather than as the text
// shown.
std::optional<double> ConversationModel::number(qsizetype entry, int column) const {
    const Conversation& c = _list[std::size_t(entry)];
    switch (Field(_field(column))) {
    case Field::PortA: return c.port_a.toDouble();
    case Field::PortB: return c.port_b.toDouble();
    case Field::Packets: return double(c.total().packets);
    case Field::Bytes: return double(c.total().bytes);
    case Field::PacketsAB: return double(c.a_to_b.packets);
    case Field::BytesAB: return double(c.a_to_b.bytes);
    case Field::PacketsBA: return double(c.b_to_a.packets);
    case Field::BytesBA: return double(c.b_to_a.bytes);
    case Field::First: return double(c.first_ms);
    case Field::Duration: return double(c.duration_ms());
    case Field::Rate: return bytes_per_second(c.total().bytes, c.duration_ms());
    case Field::RelativeStart: return double(c.relative_start_ms);
    // Both directions are measured over the length of the whole conversation, not over their own.
    case Field::BitsAB: return 8 * bytes_per_second(c.a_to_b.bytes, c.duration_ms());
    case Field::BitsBA: return 8 * bytes_per_second(c.b_to_a.bytes, c.duration_ms());
    default: return std::nullopt;
    }
}

namespace {

QStringList endpoint_columns(bool with_ports) {
    QStringList columns;
    if (with_ports) columns << QStringLiteral("Protocol");
    columns << QStringLiteral("Address");
    if (with_ports) columns << QStringLiteral("Port");
    columns << QStringLiteral("Packets") << QStringLiteral("Bytes") << QStringLiteral("Tx Packets")
            << QStringLiteral("Tx Bytes") << QStringLiteral("Rx Packets") << QStringLiteral("Rx Bytes")
            << QStringLiteral("First Seen") << QStringLiteral("Duration (s)") << QStringLiteral("Bytes/s");
    return columns;
}

// Negative, so that they never meet the numbers 0 to 9 of the layout without ports.
constexpr int kProtocolColumn = -1, kPortColumn = -2;

}  // namespace

EndpointModel::EndpointModel(const EndpointList& list, QObject* parent, bool with_ports)
    : StatisticsTableModel(endpoint_columns(with_ports), parent), _list(list), _with_ports(with_ports) {}

void EndpointModel::follow_insight(InsightColumns insight) {
    _insight = insight;
    insight_changed(insight.names_shown);
}

void EndpointModel::insight_changed(bool names_shown) {
    _insight.names_shown = names_shown;
    const bool shown = _insight.results && names_shown;
    const int fixed = int(endpoint_columns(_with_ports).size());
    if (shown != _name_column) {
        // Set first, because text and number test it when a view reads the new column.
        _name_column = shown;
        _set_extra_columns(fixed, shown ? QStringList{QStringLiteral("Name")} : QStringList{});
    } else if (shown) {
        _column_changed(fixed);
    }
}

// Maps a column to its number in the layout without ports, so one set of cases serves both: with
// ports, 1 becomes 0 (Address), 3 becomes 1 (Packets) and 11 becomes 9 (Bytes/s).
int EndpointModel::counts_column(int column) const {
    if (!_with_ports) return column;
    if (column == 0) return kProtocolColumn;
    if (column == 2) return kPortColumn;
    return column == 1 ? 0 : column - 2;
}

QString EndpointModel::text(qsizetype entry, int column) const {
    const Endpoint& e = _list[std::size_t(entry)];
    // Tested before the mapping: the name column would map to 10, for which number has no value to
    // dereference below.
    if (_name_column && column == columnCount() - 1) return _insight.results->names.name_of(e.address);
    switch (counts_column(column)) {
    case kProtocolColumn: return e.transport;
    case kPortColumn: return e.port;
    case 0: return e.address;
    case 7: return time_of_day_text(e.first_ms);
    case 8: return seconds_text(e.last_ms - e.first_ms);
    case 9: return rate_text(*number(entry, column));
    default: return QString::number(qint64(*number(entry, column)));
    }
}

// Addresses, protocols and names give nullopt and so are sorted as text; the numbers follow
// counts_column, as in text.
std::optional<double> EndpointModel::number(qsizetype entry, int column) const {
    const Endpoint& e = _list[std::size_t(entry)];
    if (_name_column && column == columnCount() - 1) return std::nullopt;
    switch (counts_column(column)) {
    case kPortColumn: return e.port.toDouble();
    case 1: return double(e.total().packets);
    case 2: return double(e.total().bytes);
    case 3: return double(e.sent.packets);
    case 4: return double(e.sent.bytes);
    case 5: return double(e.received.packets);
    case 6: return double(e.received.bytes);
    case 7: return double(e.first_ms);
    case 8: return double(e.last_ms - e.first_ms);
    case 9: return bytes_per_second(e.total().bytes, e.last_ms - e.first_ms);
    default: return std::nullopt;
    }
}

}  // namespace kestrune
