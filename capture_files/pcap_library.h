#pragma once
// libpcap, loaded at run time, so that the program starts (and says so at
// START) on a machine without it. The headers give the types; every function
// is reached through this table.
#include <pcap/pcap.h>

#include <QString>

namespace kestrune {

struct PcapFunctions {
    decltype(&::pcap_create) create = nullptr;
    decltype(&::pcap_set_snaplen) set_snaplen = nullptr;
    decltype(&::pcap_set_promisc) set_promisc = nullptr;
    decltype(&::pcap_set_immediate_mode) set_immediate_mode = nullptr;
    decltype(&::pcap_set_timeout) set_timeout = nullptr;
    decltype(&::pcap_set_buffer_size) set_buffer_size = nullptr;
    decltype(&::pcap_activate) activate = nullptr;
    decltype(&::pcap_next_ex) next_ex = nullptr;
    decltype(&::pcap_breakloop) breakloop = nullptr;
    decltype(&::pcap_close) close = nullptr;
    decltype(&::pcap_geterr) geterr = nullptr;
    decltype(&::pcap_statustostr) statustostr = nullptr;
    decltype(&::pcap_datalink) datalink = nullptr;
    decltype(&::pcap_findalldevs) findalldevs = nullptr;
    decltype(&::pcap_freealldevs) freealldevs = nullptr;
    decltype(&::pcap_stats) stats = nullptr;
    decltype(&::pcap_open_offline) open_offline = nullptr;
    decltype(&::pcap_fopen_offline) fopen_offline = nullptr;  // the capture helper's stream
    decltype(&::pcap_snapshot) snapshot = nullptr;
    // Capture filters are checked at start-up, before the helper compiles them again.
    decltype(&::pcap_compile) compile = nullptr;
    decltype(&::pcap_freecode) freecode = nullptr;
    decltype(&::pcap_lib_version) lib_version = nullptr;
    decltype(&::pcap_setnonblock) setnonblock = nullptr;
    decltype(&::pcap_get_selectable_fd) get_selectable_fd = nullptr;
    // The capture file writer (--write): libpcap's dumper on a dead handle.
    decltype(&::pcap_open_dead) open_dead = nullptr;
    decltype(&::pcap_dump_fopen) dump_fopen = nullptr;
    decltype(&::pcap_dump) dump = nullptr;
    decltype(&::pcap_dump_close) dump_close = nullptr;
};

class PcapLibrary {
public:
    // The process-wide library, loaded on first use. The environment variable
    // KESTRUNE_PCAP_LIBRARY names another file to load instead of libpcap's
    // usual soname (tests point it at a missing file). This process holds no
    // capture rights (the capture helper does, and loads libpcap its own
    // way), so the variable gives no one more than they have.
    static const PcapLibrary& instance();

    bool available() const { return available_; }
    // Why loading failed; empty when available.
    const QString& load_error() const { return load_error_; }
    const PcapFunctions& fn() const { return fn_; }

private:
    PcapLibrary();
    bool available_ = false;
    QString load_error_;
    PcapFunctions fn_;
};

}  // namespace kestrune
