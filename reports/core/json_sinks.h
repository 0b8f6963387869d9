#pragma once
// The two destinations of the JSON report's structure, which is written once
// (json_report.cpp) as a sequence of calls: objects and arrays opened and
// closed, keys, and scalar values.
//
// JsonTreeSink builds the nlohmann value. JsonTextSink writes the text of
// that value's dump(2) straight into a device: two-space indentation, ": "
// after keys, "[]" and "{}" for empty containers, the RFC 8259 short
// escapes, lowercase \u00XX for the other control characters, everything
// else as itself in UTF-8. It needs neither the tree (the export of a long
// run would otherwise hold the whole report twice, as tree and as text) nor
// a UTF-8 copy of each string.
#include <QIODevice>
#include <QStringView>

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace kestrune {

class JsonTreeSink {
public:
    void begin_object() { open(nlohmann::ordered_json::object()); }
    void begin_array() { open(nlohmann::ordered_json::array()); }
    void end() { open_.pop_back(); }
    void key(const char* name) { key_ = name; }
    void text(QStringView value);
    void number(qint64 value) { add(nlohmann::ordered_json(value)); }
    void null() { add(nlohmann::ordered_json(nullptr)); }

    nlohmann::ordered_json take() { return std::move(root_); }

private:
    nlohmann::ordered_json* add(nlohmann::ordered_json value);
    void open(nlohmann::ordered_json container) { open_.push_back(add(std::move(container))); }

    nlohmann::ordered_json root_;
    // The open containers, innermost last. Each is the last element of its
    // parent, which grows no further while it is open, so the pointers hold.
    std::vector<nlohmann::ordered_json*> open_;
    const char* key_ = "";
};

class JsonTextSink {
public:
    explicit JsonTextSink(QIODevice& device);

    void begin_object() { open('{'); }
    void begin_array() { open('['); }
    void end();
    void key(const char* name);
    void text(QStringView value);
    void number(qint64 value);
    void null() {
        before_value();
        out_.append("null");
    }
    // Writes what is still buffered; throws std::runtime_error when the
    // device refuses a write.
    void finish() { flush(); }

private:
    struct Open {
        char close;
        bool is_object;
        size_t count = 0;
    };

    void open(char bracket);
    void before_value();
    void indent() { out_.append(open_.size() * 2, ' '); }
    void flush_if_full() {
        if (out_.size() >= kFlushAt) flush();
    }
    void flush();

    static constexpr size_t kFlushAt = 1 << 16;
    QIODevice& device_;
    std::string out_;
    std::vector<Open> open_;
};

}  // namespace kestrune
