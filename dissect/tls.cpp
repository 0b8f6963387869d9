// TLS records (RFC 8446 and earlier): each record's type, version and length;
// for a ClientHello its server name (SNI) and ALPN protocols, and for a
// ServerHello the chosen cipher suite. Names are escaped: a ClientHello can
// carry any bytes there.
#include "dissect/protocols.h"

namespace kestrune::dissect {
namespace {

// Prints the TLS records found in one captured TCP payload, and recognises such a payload by its
// first bytes. dump_tls steps from record to record and narrows a reader to each body; hello
// messages go on to dump_hello, then dump_extensions, which narrows the reader again for each
// extension. Declared lengths move the position forward, while the readers' own sizes tell where
// the capture stops. Two limits cap how many records and extensions are listed.
constexpr int kMaxRecords = 16;
constexpr int kMaxExtensions = 64;

// Null also serves as a validity test: dump_tls takes a type without a name as a sign that no
// record starts there.
const char* content_type_name(std::uint8_t type) {
    switch (type) {
    case 20: return "Change cipher spec";
    case 21: return "Alert";
    case 22: return "Handshake";
    case 23: return "Application data";
    case 24: return "Heartbeat";
    default: return nullptr;
    }
}

const char* version_name(std::uint16_t version) {
    switch (version) {
    case 0x0300: return "SSL 3.0";
    case 0x0301: return "TLS 1.0";
    case 0x0302: return "TLS 1.1";
    case 0x0303: return "TLS 1.2";
    case 0x0304: return "TLS 1.3";
    default: return nullptr;
    }
}

const char* handshake_name(std::uint8_t type) {
    switch (type) {
    case 0: return "Hello request";
    case 1: return "Client hello";
    case 2: return "Server hello";
    case 4: return "New session ticket";
    case 8: return "Encrypted extensions";
    case 11: return "Certificate";
    case 12: return "Server key exchange";
    case 13: return "Certificate request";
    case 14: return "Server hello done";
    case 15: return "Certificate verify";
    case 16: return "Client key exchange";
    case 20: return "Finished";
    default: return nullptr;
    }
}

const char* extension_name(std::uint16_t type) {
    switch (type) {
    case 0: return "server_name";
    case 10: return "supported_groups";
    case 11: return "ec_point_formats";
    case 13: return "signature_algorithms";
    case 16: return "application_layer_protocol_negotiation";
    case 23: return "extended_master_secret";
    case 35: return "session_ticket";
    case 41: return "pre_shared_key";
    case 43: return "supported_versions";
    case 45: return "psk_key_exchange_modes";
    case 51: return "key_share";
    case 65281: return "renegotiation_info";
    default: return nullptr;
    }
}

void dump_server_name(DumpContext& c, const ByteReader& ext) {
    // A list of (type, length, name); type 0 is a host name.
    const std::uint32_t list_end = 2u + ext.be16(0);
    // Both limits matter: list_end is what the extension declares, has() what was captured. A list
    // length of 14 gives list_end 16; an 11-byte name at 2 moves at to 2 + 3 + 11 = 16 and ends
    // the loop.
    for (std::uint32_t at = 2; at + 3 <= list_end && ext.has(at, 3);) {
        const std::uint16_t length = ext.be16(at + 1);
        if (!ext.has(at + 3, length)) {
            c.w.line("Server name").text("(truncated)");
            return;
        }
        // Entries of other types are not printed but are still stepped over.
        if (ext.u8(at) == 0) c.w.line("Server name").text("\"").escaped(ext.bytes(at + 3, length), length).text("\"");
        at += 3u + length;
    }
}

void dump_alpn(DumpContext& c, const ByteReader& ext) {
    const std::uint32_t list_end = 2u + ext.be16(0);
    DumpLine line = c.w.line("ALPN");
    bool first = true;
    // Each name has a one-byte length before it. For "h2" and "http/1.1" the list length is 12, so
    // at goes 2, 5, 14 and stops at list_end. Even an empty name advances by one.
    for (std::uint32_t at = 2; at < list_end && ext.has(at, 1);) {
        const std::uint8_t length = ext.u8(at);
        if (!ext.has(at + 1, length)) {
            line.text(first ? "(truncated)" : ", (truncated)");
            return;
        }
        line.text(first ? "\"" : ", \"").escaped(ext.bytes(at + 1, length), length).text("\"");
        first = false;
        at += 1u + length;
    }
}

void dump_extensions(DumpContext& c, const ByteReader& hello, std::uint32_t at, bool client) {
    // Extensions are optional in older hellos, so a missing length field ends the dump without a
    // note.
    if (!hello.has(at, 2)) return;
    const std::uint32_t end = at + 2 + hello.be16(at);
    at += 2;
    int count = 0;
    while (at + 4 <= end && hello.has(at, 4)) {
        if (++count > kMaxExtensions) {
            c.w.note("Further extensions not shown");
            return;
        }
        const std::uint16_t type = hello.be16(at), length = hello.be16(at + 2);
        const ByteReader ext = hello.sub(at + 4, length);
        c.w.line("Extension").named(extension_name(type), type, 0).text(", ").bytes_count(length);
        // A reader shorter than the declared length means the capture ended inside this extension;
        // its contents are not decoded.
        if (ext.size() < length) {
            c.w.note("Extensions continue beyond the captured bytes");
            return;
        }
        c.w.indent_in();
        // Only a client's server_name carries a name list; a server answers with an empty
        // extension.
        if (type == 0 && client) dump_server_name(c, ext);
        if (type == 16) dump_alpn(c, ext);
        if (type == 43) {
            DumpLine line = c.w.line("Versions");
            // A client sends a list behind a one-byte length, a server just the one chosen
            // version. Client bytes 04 03 04 03 03 are read at 1 and 3 as TLS 1.3 and TLS 1.2.
            const std::uint32_t start = client ? 1 : 0;
            for (std::uint32_t v = start; v + 2 <= ext.size(); v += 2)
                line.text(v == start ? "" : ", ").named(version_name(ext.be16(v)), ext.be16(v), 4);
        }
        c.w.indent_out();
        at += 4u + length;
    }
}

void dump_hello(DumpContext& c, const ByteReader& hello, bool client) {
    // version(2) random(32) session id(1 + n), then the two kinds differ.
    if (!hello.has(0, 35)) {
        c.w.note("Hello truncated");
        return;
    }
    c.w.line("Version").named(version_name(hello.be16(0)), hello.be16(0), 4);
    std::uint32_t at = 34;
    const std::uint8_t session = hello.u8(at);
    c.w.line("Session ID length").num(session);
    at += 1u + session;
    if (client) {
        const std::uint16_t suites = hello.be16(at);
        // The field counts bytes and a suite takes two, so 32 means 16 suites.
        c.w.line("Cipher suites").num(suites / 2);
        at += 2u + suites;
        const std::uint8_t methods = hello.u8(at);
        at += 1u + methods;
    } else {
        c.w.line("Cipher suite").hex(hello.be16(at), 4);
        // Skips the two-byte suite and the one-byte compression method, leaving at on the
        // extensions' length as in the client branch.
        at += 3;
    }
    dump_extensions(c, hello, at, client);
}

}  // namespace

// A record header: a content type from change_cipher_spec (20) to
// heartbeat (24) and a 3.x version.
bool looks_like_tls(const ByteReader& frame, const Span& payload) {
    // Asks for a whole five-byte record header, although only the type and version are tested.
    if (payload.available() < 5) return false;
    const std::uint8_t type = frame.u8(payload.offset);
    const std::uint8_t major = frame.u8(payload.offset + 1);
    const std::uint8_t minor = frame.u8(payload.offset + 2);
    return type >= 20 && type <= 24 && major == 3 && minor <= 4;
}

void dump_tls(DumpContext& c) {
    const Layer& l = c.layer();
    // Offsets from here on are relative to the layer's start, and seg ends with the layer's
    // captured bytes.
    const ByteReader seg = c.frame.sub(l.offset, l.end - l.offset);
    std::uint32_t at = 0;
    for (int record = 0; at < seg.size(); ++record) {
        if (record == kMaxRecords) {
            c.w.heading_line().text("TLS: further records not shown");
            return;
        }
        if (!seg.has(at, 5)) {
            c.w.heading_truncated("TLS record", seg.size() - at, 5);
            return;
        }
        const std::uint8_t type = seg.u8(at);
        const std::uint16_t version = seg.be16(at + 1), length = seg.be16(at + 3);
        // The sniffer looked at the first header only. Each later position is reached by adding
        // lengths, so its type and major version are tested before anything is printed as a
        // record.
        if (!content_type_name(type) || (version >> 8) != 3) {
            c.w.heading_line().text("TLS: ").bytes_count(seg.size() - at).text(" not a record (continuation data)");
            return;
        }
        c.w.heading("TLS record");
        c.w.field_named("Content type", content_type_name(type), type, 0);
        c.w.field_named("Version", version_name(version), version, 4);
        {
            DumpLine line = c.w.line("Length");
            line.num(length);
            if (!seg.has(at + 5, length)) line.text(" (continues beyond the captured bytes)");
        }
        // When the record runs past the capture, the body holds just the captured part, so the
        // checks below test its real size.
        const ByteReader body = seg.sub(at + 5, length);
        if (type == 22 && body.has(0, 4)) {
            const std::uint8_t hs = body.u8(0);
            // Handshake messages after ChangeCipherSpec are encrypted: their
            // first byte is not a type, so only a known type is named.
            c.w.field_named("Handshake type", handshake_name(hs), hs, 0);
            if (hs == 1 || hs == 2) {
                // A handshake message starts with a type byte and a three-byte length, which puts
                // the hello itself at offset 4.
                c.w.line("Handshake length").num(body.be24(1));
                dump_hello(c, body.sub(4, body.be24(1)), hs == 1);
            }
        } else if (type == 21 && body.size() == 2) {
            c.w.field_num("Alert level", body.u8(0));
            c.w.field_num("Alert description", body.u8(1));
        }
        // Uses the declared length, so a record cut short by the capture carries at past seg's end
        // and finishes the loop. An empty record still advances by its five-byte header.
        at += 5u + length;
    }
}

}  // namespace kestrune::dissect
