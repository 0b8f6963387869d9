/*
 * Keeps one name per address, a list of the addresses in order of arrival and a running count of
 * text bytes. add() looks for a known address before it tests the capacity, so a full table still
 * takes newer names. The hash and the list gain entries together.
 */
#include "names/captured_names.h"

namespace kestrune::names {

void CapturedNames::add(const AddressName& pair) {
    const QString address = address_text(pair.address);
    const QString name = QString::fromLatin1(pair.name.data(), qsizetype(pair.name.size()));
    const auto found = _names.find(address);
    if (found != _names.end()) {
        if (*found != name) {
            _text_bytes = _text_bytes - std::size_t(found->size()) * sizeof(QChar) +
                          std::size_t(name.size()) * sizeof(QChar);
            *found = name;
        }
        return;
    }
    if (_names.size() >= _capacity) {
        ++_left_out;
        return;
    }
    _names.insert(address, name);
    _order.append(address);
    // The address counts once because the hash key and the list entry share one text: 8 characters
    // with a 9-character name add 34 bytes.
    _text_bytes += std::size_t(address.size() + name.size()) * sizeof(QChar);
}

void CapturedNames::clear() {
    _names.clear();
    _order.clear();
    _left_out = 0;
    _text_bytes = 0;
}

std::size_t CapturedNames::memory_bytes() const {
    // A hash node and the order's entry hold three texts' headers each.
    constexpr std::size_t kPerAddress = 3 * sizeof(QString) + 2 * sizeof(void*) + 3 * 24;
    return sizeof(*this) + std::size_t(_names.size()) * kPerAddress + _text_bytes;
}

}  // namespace kestrune::names
