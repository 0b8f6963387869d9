#pragma once
// A capture file taken into a store as the window's file intake takes it in.
#include "records/packet_store.h"

#include <QString>

#include <vector>

namespace kestrune::test {

// Every frame of `path` decoded with no filter; fails the test when the
// file cannot be read. The numbers (from 1) of the frames the decoding turns
// away, which the store does not hold, go to `turned_away` when given.
PacketStore store_from_file(const QString& path, std::vector<qint64>* turned_away = nullptr);

}  // namespace kestrune::test
