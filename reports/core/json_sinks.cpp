#include "reports/core/json_sinks.h"

#include "base/hex_digits.h"
#include "reports/core/atomic_file.h"
#include "reports/core/utf8_builder.h"

#include <charconv>
#include <stdexcept>

namespace kestrune {
namespace {

using json = nlohmann::ordered_json;

bool needs_escape(char16_t c) { return c < 0x20 || c == u'"' || c == u'\\'; }

}  // namespace

json* JsonTreeSink::add(json value) {
    // With nothing open the value becomes the root, replacing an earlier one.
    if (open_.empty()) {
        root_ = std::move(value);
        return &root_;
    }
    json& parent = *open_.back();
    if (parent.is_object()) {
        // No search for an existing key, as operator[] would make: every
        // object here gets distinct keys, once each, in order.
        auto& members = parent.get_ref<json::object_t&>();
        // key_ is a bare pointer, so the name passed to key() must stay alive until it is copied
        // here.
        members.emplace_back(key_, std::move(value));
        return &members.back().second;
    }
    auto& elements = parent.get_ref<json::array_t&>();
    elements.push_back(std::move(value));
    return &elements.back();
}

void JsonTreeSink::text(QStringView value) { add(json(to_utf8_string(value))); }

JsonTextSink::JsonTextSink(QIODevice& device) : device_(device) { out_.reserve(kFlushAt + 4096); }

void JsonTextSink::flush() {
    write_all(device_, QByteArray::fromRawData(out_.data(), qsizetype(out_.size())));
    out_.clear();
}

// Inside an array, each element starts a line; inside an object the key has
// already done so.
void JsonTextSink::before_value() {
    if (open_.empty() || open_.back().is_object) return;
    out_.append(open_.back().count++ ? ",\n" : "\n");
    indent();
}

void JsonTextSink::open(char bracket) {
    before_value();
    out_.push_back(bracket);
    open_.push_back({bracket == '{' ? '}' : ']', bracket == '{'});
}

void JsonTextSink::end() {
    const Open closing = open_.back();
    // Popped before indenting, so the bracket lines up with the line that opened the container.
    open_.pop_back();
    if (closing.count) {
        out_.push_back('\n');
        indent();
    }
    out_.push_back(closing.close);
    flush_if_full();
}

void JsonTextSink::key(const char* name) {
    out_.append(open_.back().count++ ? ",\n" : "\n");
    indent();
    out_.push_back('"');
    // Written unescaped, so a name must hold no quote, backslash or control character.
    out_.append(name);
    out_.append("\": ");
}

void JsonTextSink::number(qint64 value) {
    before_value();
    char digits[24];
    const auto result = std::to_chars(digits, digits + sizeof digits, value);
    out_.append(digits, size_t(result.ptr - digits));
}

void JsonTextSink::text(QStringView value) {
    before_value();
    out_.push_back('"');
    // Start of the stretch not yet written: for a"b, the quote first sends out a, then its escape,
    // and b follows after the loop.
    qsizetype run = 0;
    for (qsizetype i = 0; i < value.size(); ++i) {
        const char16_t c = value[i].unicode();
        if (!needs_escape(c)) continue;
        append_as_utf8(out_, value.sliced(run, i - run));
        run = i + 1;
        switch (c) {
        case u'"': out_.append("\\\""); break;
        case u'\\': out_.append("\\\\"); break;
        case u'\b': out_.append("\\b"); break;
        case u'\f': out_.append("\\f"); break;
        case u'\n': out_.append("\\n"); break;
        case u'\r': out_.append("\\r"); break;
        case u'\t': out_.append("\\t"); break;
        default: {
            const char escape[] = {'\\', 'u', '0', '0', kLowerHexDigits[c >> 4], kLowerHexDigits[c & 0xF]};
            out_.append(escape, sizeof escape);
        }
        }
    }
    append_as_utf8(out_, value.sliced(run));
    out_.push_back('"');
    flush_if_full();
}

}  // namespace kestrune
