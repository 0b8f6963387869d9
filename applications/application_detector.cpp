#include "applications/application_detector.h"

#include "applications/conversation_key.h"

extern "C" {
#include <ndpi_api.h>
}

#include <malloc.h>

#include <algorithm>
#include <cstring>

namespace kestrune::applications {
namespace {

// nDPI keeps at most 65535 names; more would not fit the table's index.
constexpr qsizetype kMaxApplications = 0xFFFE;

}  // namespace

QString ApplicationTable::application_of(const QString& conversation_key) const {
    const quint16 index = _of.value(conversation_key, kNone);
    return index == kNone ? QString() : _names[index];
}

void ApplicationTable::set(const QString& key, const QString& application, qsizetype capacity) {
    if (!_of.contains(key) && _of.size() >= capacity) {
        ++_left_out;
        return;
    }
    quint16 index = kNone;
    if (!application.isEmpty()) {
        qsizetype at = _names.indexOf(application);
        if (at < 0 && _names.size() < kMaxApplications) {
            at = _names.size();
            _names.append(application);
        }
        if (at >= 0) index = quint16(at);
    }
    _of.insert(key, index);
}

std::size_t ApplicationTable::memory_bytes() const {
    // A hash node: the key's header and its text (about 60 characters), the index.
    constexpr std::size_t kPerConversation = sizeof(QString) + 2 * sizeof(void*) + 140;
    return sizeof(*this) + std::size_t(_of.size()) * kPerConversation + std::size_t(_names.size()) * 64;
}

struct ApplicationDetector::Module {
    ndpi_detection_module_struct* ndpi = nullptr;
    ~Module() {
        if (ndpi) ndpi_exit_detection_module(ndpi);
    }
};

struct ApplicationDetector::Flow {
    ndpi_flow_struct* state = nullptr;
    int packets = 0;
    ndpi_protocol found{};
    explicit Flow() {
        state = static_cast<ndpi_flow_struct*>(ndpi_flow_malloc(SIZEOF_FLOW_STRUCT));
        if (state) std::memset(state, 0, SIZEOF_FLOW_STRUCT);
    }
    ~Flow() {
        if (state) ndpi_flow_free(state);
    }
    Flow(const Flow&) = delete;
    Flow& operator=(const Flow&) = delete;
};

ApplicationDetector::ApplicationDetector() = default;

bool ApplicationDetector::_set_up() {
    // nDPI's tables take tens of MB and a while to build: made at the first
    // frame, on the thread that feeds the detector, never at the window's start.
    if (_module) return _module->ndpi != nullptr;
    _module = std::make_unique<Module>();
    const std::size_t before = mallinfo2().uordblks;
    // Tor's exit list is a file nDPI would read from the system; the
    // detector reads nothing but the frames it is given.
    _module->ndpi = ndpi_init_detection_module(ndpi_dont_load_tor_hosts);
    if (!_module->ndpi) return false;
    NDPI_PROTOCOL_BITMASK all;
    NDPI_BITMASK_SET_ALL(all);
    ndpi_set_protocol_detection_bitmask2(_module->ndpi, &all);
    ndpi_finalize_initialization(_module->ndpi);
    // What nDPI's tables took, as the memory bound must count it (other
    // threads' allocations meanwhile may blur it a little).
    const std::size_t after = mallinfo2().uordblks;
    _module_bytes = after > before ? after - before : 0;
    return true;
}

ApplicationDetector::~ApplicationDetector() {
    _open.clear();  // the flows go before the module that made them
}

bool ApplicationDetector::available() { return _set_up(); }

QString ApplicationDetector::library_version() {
    return QStringLiteral("nDPI ") + QString::fromLatin1(ndpi_revision());
}

void ApplicationDetector::add(const dissect::LayerList& layers, const dissect::ByteReader& frame,
                              std::int64_t time_ms) {
    if (!_set_up()) return;
    const std::optional<FrameConversation> conversation = frame_conversation(layers, frame);
    if (!conversation) return;
    const QString& key = conversation->key;
    if (_table.decided(key)) return;
    auto found = _open.find(key);
    if (found == _open.end()) {
        if (_open.size() >= kMaxOpenFlows) {
            ++_flows_left_out;
            return;
        }
        auto flow = std::make_shared<Flow>();
        if (!flow->state) return;
        found = _open.insert(key, flow);
    }
    Flow& flow = **found;
    // nDPI takes a length of 16 bits; the IP header declares no more.
    const std::uint32_t length = std::min<std::uint32_t>(conversation->ip_length, 0xFFFF);
    flow.found = ndpi_detection_process_packet(
        _module->ndpi, flow.state, frame.bytes(conversation->ip_offset, length), std::uint16_t(length),
        std::uint64_t(std::max<std::int64_t>(time_ms, 0)));
    ++flow.packets;
    const bool detected = flow.found.app_protocol != NDPI_PROTOCOL_UNKNOWN ||
                          flow.found.master_protocol != NDPI_PROTOCOL_UNKNOWN;
    const bool more_to_learn = detected && ndpi_extra_dissection_possible(_module->ndpi, flow.state);
    if (flow.packets >= kPacketsPerConversation || (detected && !more_to_learn)) {
        _decide(key, flow, !detected);
        _open.erase(found);
    }
}

void ApplicationDetector::_decide(const QString& key, Flow& flow, bool give_up) {
    if (give_up) {
        std::uint8_t guessed = 0;
        flow.found = ndpi_detection_giveup(_module->ndpi, flow.state, 1, &guessed);
    }
    QString name;
    if (flow.found.app_protocol != NDPI_PROTOCOL_UNKNOWN ||
        flow.found.master_protocol != NDPI_PROTOCOL_UNKNOWN) {
        char text[64];
        name = QString::fromLatin1(ndpi_protocol2name(_module->ndpi, flow.found, text, sizeof text));
    }
    _table.set(key, name, kMaxResults);
}

void ApplicationDetector::finish() {
    for (auto i = _open.begin(); i != _open.end(); ++i) _decide(i.key(), **i, true);
    _open.clear();
}

void ApplicationDetector::forget_flows() {
    _open.clear();
    _table = ApplicationTable();
    _flows_left_out = 0;
}

void ApplicationDetector::clear() {
    forget_flows();
    // nDPI's tables go too: they are made again at the next frame.
    _module.reset();
    _module_bytes = 0;
}

std::size_t ApplicationDetector::memory_bytes() const {
    return sizeof(*this) + _module_bytes + _table.memory_bytes() +
           std::size_t(_open.size()) * (SIZEOF_FLOW_STRUCT + 200);
}

}  // namespace kestrune::applications
