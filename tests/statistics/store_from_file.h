#pragma once
// A capture file taken into a store as the window's file intake takes it in.
#include "records/packet_store.h"

#include <QString>

namespace kestrune::test {

// Every frame of `path` decoded with no filter; fails the test when the
// file cannot be read.
PacketStore store_from_file(const QString& path);

}  // namespace kestrune::test
