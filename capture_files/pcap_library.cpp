/*
 * Loads libpcap with dlopen and fills a table of function pointers, so nothing here links against
 * the library. The first call of instance() runs the constructor, which picks a file, opens it,
 * binds each function into a local table and publishes that table only when it is complete. On
 * failure load_error_ holds the reason, available_ stays false and the pointers in fn_ stay null,
 * so callers check available() before calling through fn().
 */
#include "capture_files/pcap_library.h"

#include <dlfcn.h>

#include <cstdlib>

namespace kestrune {
namespace {

constexpr const char* kDefaultSonames[] = {"libpcap.so.1", "libpcap.so.0.8", "libpcap.so"};

// F is deduced from the slot, so the cast takes its signature from the pcap headers; dlsym itself
// checks only the name.
template <typename F>
bool bind(void* handle, const char* name, F& slot) {
    slot = reinterpret_cast<F>(dlsym(handle, name));
    return slot != nullptr;
}

}  // namespace

const PcapLibrary& PcapLibrary::instance() {
    // Built once, even when threads race to the first call; a failed load is kept too and not
    // tried again.
    static const PcapLibrary library;
    return library;
}

PcapLibrary::PcapLibrary() {
    void* handle = nullptr;
    // An empty variable counts as unset. A chosen file that does not load is an error, with no
    // fallback to the default names.
    if (const char* chosen = std::getenv("KESTRUNE_PCAP_LIBRARY"); chosen && *chosen) {
        handle = dlopen(chosen, RTLD_NOW | RTLD_LOCAL);
    } else {
        for (const char* soname : kDefaultSonames)
            if ((handle = dlopen(soname, RTLD_NOW | RTLD_LOCAL))) break;
    }
    if (!handle) {
        // dlerror tells of the latest failure only: when all three default names fail, the message
        // is about libpcap.so.
        const char* why = dlerror();
        load_error_ = why ? QString::fromLocal8Bit(why) : QStringLiteral("libpcap not found");
        return;
    }
    PcapFunctions f;
    // The chain stops at the first missing name, leaving the later slots null.
    const bool complete = bind(handle, "pcap_create", f.create) &&
                          bind(handle, "pcap_set_snaplen", f.set_snaplen) &&
                          bind(handle, "pcap_set_promisc", f.set_promisc) &&
                          bind(handle, "pcap_set_immediate_mode", f.set_immediate_mode) &&
                          bind(handle, "pcap_set_timeout", f.set_timeout) &&
                          bind(handle, "pcap_set_buffer_size", f.set_buffer_size) &&
                          bind(handle, "pcap_activate", f.activate) &&
                          bind(handle, "pcap_next_ex", f.next_ex) &&
                          bind(handle, "pcap_breakloop", f.breakloop) &&
                          bind(handle, "pcap_close", f.close) &&
                          bind(handle, "pcap_geterr", f.geterr) &&
                          bind(handle, "pcap_statustostr", f.statustostr) &&
                          bind(handle, "pcap_datalink", f.datalink) &&
                          bind(handle, "pcap_findalldevs", f.findalldevs) &&
                          bind(handle, "pcap_freealldevs", f.freealldevs) &&
                          bind(handle, "pcap_stats", f.stats) &&
                          bind(handle, "pcap_open_offline", f.open_offline) &&
                          bind(handle, "pcap_fopen_offline", f.fopen_offline) &&
                          bind(handle, "pcap_snapshot", f.snapshot) &&
                          bind(handle, "pcap_compile", f.compile) &&
                          bind(handle, "pcap_freecode", f.freecode) &&
                          bind(handle, "pcap_lib_version", f.lib_version) &&
                          bind(handle, "pcap_setnonblock", f.setnonblock) &&
                          bind(handle, "pcap_get_selectable_fd", f.get_selectable_fd) &&
                          // the capture file writer
                          bind(handle, "pcap_open_dead", f.open_dead) &&
                          bind(handle, "pcap_dump_fopen", f.dump_fopen) &&
                          bind(handle, "pcap_dump", f.dump) &&
                          bind(handle, "pcap_dump_close", f.dump_close);
    if (!complete) {
        load_error_ = QStringLiteral("libpcap lacks a needed function");
        // The slots already bound in f point into this library, so f is dropped without reaching
        // fn_.
        dlclose(handle);
        return;
    }
    // The handle stays open for the life of the process.
    fn_ = f;
    available_ = true;
}

}  // namespace kestrune
