#pragma once
// Names of addresses as the capture's own DNS responses told them (see
// dns_answer_names.h), for showing beside or in place of an address. Bounded:
// it holds at most `capacity` addresses. An address it holds takes the name
// of its latest answer, as tshark's table does; once full, the addresses
// first seen stay and later ones are counted as left out, so a capture of
// millions of names costs no more than the cap and says what it lost.
#include "names/dns_answer_names.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <cstddef>
#include <vector>

namespace kestrune::names {

class CapturedNames {
public:
    static constexpr qsizetype kDefaultCapacity = 100000;
    explicit CapturedNames(qsizetype capacity = kDefaultCapacity) : _capacity(capacity) {}

    void add(const AddressName& pair);
    void add(const std::vector<AddressName>& pairs) {
        for (const AddressName& pair : pairs) add(pair);
    }
    void clear();

    // The name of the address as address_text() writes it; empty when
    // the capture told none.
    QString name_of(const QString& address) const { return _names.value(address); }
    // The name, or the address itself when there is none.
    QString name_or_address(const QString& address) const {
        const auto found = _names.constFind(address);
        return found == _names.constEnd() ? address : *found;
    }

    qsizetype size() const { return _names.size(); }
    qsizetype capacity() const { return _capacity; }
    // Addresses that came after the table was full, each counted once per
    // answer that named it.
    qint64 left_out() const { return _left_out; }
    // The addresses in the order first seen, for a listing such as tshark's
    // "-z hosts".
    const QStringList& addresses() const { return _order; }
    std::size_t memory_bytes() const;

private:
    qsizetype _capacity;
    QHash<QString, QString> _names;
    QStringList _order;  // implicitly shared: a copy for another thread costs a pointer
    qint64 _left_out = 0;
    std::size_t _text_bytes = 0;
};

}  // namespace kestrune::names
