// Evaluation: each test reads its field's occurrences and stops as soon as
// the answer is known (the first equal value of ==, the first equal one of
// !=), and "and" and "or" stop at their first deciding child.
#include "display_filter/display_filter.h"

#include "display_filter/filter_compiler.h"
#include "display_filter/filter_program.h"

#include <algorithm>
#include <cstring>

namespace kestrune::display_filter {
namespace {

// Numbers compare as unsigned, times as signed nanoseconds, the rest as bytes.
int compare(FieldType type, const FieldValue& v, const Literal& l) {
    if (type == FieldType::Time) {
        // Times travel in the unsigned number field, so they are cast back to signed first: -1 ns
        // is stored as the largest 64-bit value and would otherwise sort after every positive
        // time.
        const auto a = std::int64_t(v.number), b = std::int64_t(l.number);
        return a < b ? -1 : a > b ? 1 : 0;
    }
    if (type == FieldType::UInt || type == FieldType::Bool)
        return v.number < l.number ? -1 : v.number > l.number;
    // Bytes compare over the common length first, and at a tie the shorter side comes first: "ab"
    // is less than "abc", and "b" is greater than "abc".
    const std::size_t n = std::min(v.bytes.size(), l.bytes.size());
    const int c = n ? std::memcmp(v.bytes.data(), l.bytes.data(), n) : 0;
    if (c) return c < 0 ? -1 : 1;
    return v.bytes.size() < l.bytes.size() ? -1 : v.bytes.size() > l.bytes.size();
}

// Equal, or inside the literal's prefix (10.0.0.0/8) or range (80..90).
bool equals(FieldType type, const FieldValue& v, const Literal& l) {
    // A range includes both ends, so 80..90 takes 80 and 90 alike. It is tested before the plain
    // comparison, which looks at the lower bound alone.
    if (l.range) {
        if (type == FieldType::Time) {
            const auto x = std::int64_t(v.number);
            return x >= std::int64_t(l.number) && x <= std::int64_t(l.high);
        }
        return v.number >= l.number && v.number <= l.high;
    }
    if (l.prefix_bits >= 0 && (type == FieldType::IPv4 || type == FieldType::IPv6)) {
        if (v.bytes.size() != l.bytes.size()) return false;
        const int whole = l.prefix_bits / 8, rest = l.prefix_bits % 8;
        if (whole && std::memcmp(v.bytes.data(), l.bytes.data(), std::size_t(whole))) return false;
        // With whole bytes alone the answer is already known, and returning here keeps the code
        // below from indexing past the last byte for /32 or /128. A /0 also ends here and matches
        // any address of the same size.
        if (!rest) return true;
        const auto mask = std::uint8_t(0xFF << (8 - rest));
        return (std::uint8_t(v.bytes[std::size_t(whole)]) & mask) ==
               (std::uint8_t(l.bytes[std::size_t(whole)]) & mask);
    }
    return compare(type, v, l) == 0;
}

bool equals_any(const FilterTest& t, const FieldValue& v, const std::vector<Literal>& values) {
    for (const Literal& l : values)
        if (equals(t.type, v, l)) return true;
    return false;
}

// One right-hand value in the asked order is enough: against another field that holds 5 and 10, a
// 7 passes both < and >.
bool ordered(const FilterTest& t, const FieldValue& v, const std::vector<Literal>& values) {
    for (const Literal& l : values) {
        const int c = compare(t.type, v, l);
        switch (t.op) {
        case TestOp::Less:
            if (c < 0) return true;
            break;
        case TestOp::Greater:
            if (c > 0) return true;
            break;
        case TestOp::LessEqual:
            if (c <= 0) return true;
            break;
        case TestOp::GreaterEqual:
            if (c >= 0) return true;
            break;
        default: break;
        }
    }
    return false;
}

bool regex_matches(const FilterTest& t, const FieldValue& v) {
    // A string field is text (UTF-8); bytes are matched byte for byte.
    const QString subject = t.type == FieldType::String
                                ? QString::fromUtf8(v.bytes.data(), qsizetype(v.bytes.size()))
                                : QString::fromLatin1(v.bytes.data(), qsizetype(v.bytes.size()));
    // The match may start anywhere in the subject, as the pattern is not anchored here. t.regex
    // must be set, which parse_regex does for each Matches test it accepts.
    return t.regex->match(subject).hasMatch();
}

// Folds one test over the field's occurrences.
class TestSink final : public ValueSink {
public:
    TestSink(const FilterTest& test, const std::vector<Literal>& values) : t_(test), values_(values) {}

    // Returns true to stop the reading. result_ is overwritten by each value, so an "any" test
    // relies on the reader stopping at the first true; broken_ is never reset, so one failed
    // occurrence settles an "all" test.
    bool take(const FieldValue& v) override {
        seen_ = true;
        switch (t_.op) {
        case TestOp::Exists: result_ = true; return true;
        case TestOp::AnyEqual:
        case TestOp::In: result_ = equals_any(t_, v, values_); return result_;
        case TestOp::AllNotEqual:
            if (equals_any(t_, v, values_)) return broken();
            return false;
        case TestOp::AllEqual:
            if (!equals_any(t_, v, values_)) return broken();
            return false;
        case TestOp::AnyNotEqual: result_ = !equals_any(t_, v, values_); return result_;
        case TestOp::Less:
        case TestOp::Greater:
        case TestOp::LessEqual:
        case TestOp::GreaterEqual: result_ = ordered(t_, v, values_); return result_;
        case TestOp::Contains:
            result_ = std::any_of(values_.begin(), values_.end(), [&](const Literal& l) {
                return v.bytes.find(l.bytes) != std::string_view::npos;
            });
            return result_;
        case TestOp::Matches: result_ = regex_matches(t_, v); return result_;
        }
        return true;
    }

    bool result() const {
        // The "all" operators hold when every occurrence passed, and there was one.
        if (t_.op == TestOp::AllNotEqual || t_.op == TestOp::AllEqual) return seen_ && !broken_;
        return result_;
    }

private:
    bool broken() {
        broken_ = true;
        return true;
    }

    const FilterTest& t_;
    const std::vector<Literal>& values_;
    bool seen_ = false;
    bool result_ = false;
    bool broken_ = false;
};

// Another field's values, copied: a reader's bytes live only during its call.
class CollectSink final : public ValueSink {
public:
    bool take(const FieldValue& v) override {
        Literal l;
        l.number = v.number;
        l.bytes.assign(v.bytes.data(), v.bytes.size());
        values.push_back(std::move(l));
        return false;
    }
    std::vector<Literal> values;
};

// Hands on each value's slice; a value too short for it has none, as in tshark.
class SliceSink final : public ValueSink {
public:
    SliceSink(const std::vector<SliceRange>& slice, ValueSink& next) : slice_(slice), next_(next) {}

    bool take(const FieldValue& v) override {
        bytes_.clear();
        const auto size = std::int64_t(v.bytes.size());
        for (const SliceRange& r : slice_) {
            // On a 6-byte value, [-2:] gives start 6 - 2 = 4 and length 6 - 4 = 2. A negative
            // r.length stands for the rest of the value.
            const std::int64_t start = r.start < 0 ? size + r.start : r.start;
            const std::int64_t length = r.length < 0 ? size - start : r.length;
            // One range that does not fit drops the whole value, not just that range; false asks
            // for the next occurrence, so a longer one can still match.
            if (start < 0 || length < 0 || start + length > size) return false;
            bytes_.append(v.bytes.data() + start, std::size_t(length));
        }
        // The view points into bytes_, which the next value overwrites, so the next sink must use
        // or copy it during the call.
        return next_.take(FieldValue{0, bytes_});
    }

private:
    const std::vector<SliceRange>& slice_;
    ValueSink& next_;
    std::string bytes_;
};

// Hands on each value through len(), lower() or upper().
class FunctionSink final : public ValueSink {
public:
    FunctionSink(FilterFunction function, ValueSink& next) : function_(function), next_(next) {}

    bool take(const FieldValue& v) override {
        // After a slice this is the slice's length, as SliceSink stands before this sink. The
        // length travels as a number, which is why parse_function retypes the test as UInt.
        if (function_ == FilterFunction::Len) return next_.take(FieldValue{v.bytes.size(), {}});
        text_.assign(v.bytes.data(), v.bytes.size());
        // Only ASCII letters change; the bytes of a multi-byte UTF-8 character fall outside both
        // ranges and pass through as they are.
        for (char& c : text_) {
            if (function_ == FilterFunction::Lower && c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
            if (function_ == FilterFunction::Upper && c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
        }
        return next_.take(FieldValue{0, text_});
    }

private:
    FilterFunction function_;
    ValueSink& next_;
    std::string text_;
};

// Counts the values, taking all of them.
class CountSink final : public ValueSink {
public:
    bool take(const FieldValue&) override {
        ++count;
        return false;
    }
    std::uint64_t count = 0;
};

void read_sliced(const FilterTest& test, FieldId field, FrameFields& fields, ValueSink& sink) {
    if (test.slice.empty()) {
        fields.read(field, sink);
        return;
    }
    SliceSink sliced(test.slice, sink);
    fields.read(field, sliced);
}

// Reads `field` into `sink`, sliced and through the test's function when it asks so.
void read_field(const FilterTest& test, FieldId field, FrameFields& fields, ValueSink& sink) {
    // Sinks are chained from the end backwards: values flow from the reader through the slice,
    // then the function, then the test. They live on the stack, for the length of the read.
    switch (test.function) {
    case FilterFunction::None: read_sliced(test, field, fields, sink); return;
    case FilterFunction::Count: {
        // A field that is not there has no count, as in tshark: count(x) == 0 never holds.
        CountSink counted;
        read_sliced(test, field, fields, counted);
        if (counted.count) sink.take(FieldValue{counted.count, {}});
        return;
    }
    default: {
        FunctionSink through(test.function, sink);
        read_sliced(test, field, fields, through);
        return;
    }
    }
}

bool run_test(const FilterTest& test, FrameFields& fields) {
    // The right-hand field is read in full before the left one starts, so that each left value can
    // be held against the whole list. Slice and function apply to the left side alone.
    if (test.other_field) {
        CollectSink other;
        fields.read(*test.other_field, other);
        // A missing field makes the comparison false, whichever side it is on.
        if (other.values.empty()) return false;
        TestSink sink(test, other.values);
        read_field(test, test.field, fields, sink);
        return sink.result();
    }
    TestSink sink(test, test.values);
    read_field(test, test.field, fields, sink);
    return sink.result();
}

// Children are indexes into p.nodes. The recursion follows the nesting of the filter, which the
// compiler bounds with kMaxFilterDepth.
bool evaluate(const FilterProgram& p, std::uint32_t index, FrameFields& fields) {
    const FilterNode& node = p.nodes[index];
    switch (node.kind) {
    case NodeKind::Test: return run_test(p.tests[node.test], fields);
    case NodeKind::Not: return !evaluate(p, node.children.front(), fields);
    case NodeKind::And:
        for (std::uint32_t child : node.children)
            if (!evaluate(p, child, fields)) return false;
        return true;
    case NodeKind::Or:
        for (std::uint32_t child : node.children)
            if (evaluate(p, child, fields)) return true;
        return false;
    }
    return false;
}

}  // namespace

std::variant<DisplayFilter, FilterError> DisplayFilter::compile(const QString& text) {
    DisplayFilter filter;
    filter.text_ = text;
    // A blank text leaves program_ null, which matches() takes as "every frame"; text_ keeps the
    // text as typed, spaces included.
    if (text.trimmed().isEmpty()) return filter;
    std::variant<FilterProgram, CompileError> compiled = compile_filter(text.toStdString());
    if (auto* error = std::get_if<CompileError>(&compiled))
        return FilterError{QString::fromStdString(error->message), error->column};
    filter.program_ = std::make_shared<const FilterProgram>(std::move(std::get<FilterProgram>(compiled)));
    return filter;
}

bool DisplayFilter::reads_bytes() const { return program_ && program_->reads_bytes; }
bool DisplayFilter::reads_streams() const { return program_ && program_->reads_streams; }

bool DisplayFilter::matches(const FilterFrame& frame) const {
    if (!program_) return true;
    FrameFields fields(frame);
    return evaluate(*program_, program_->root, fields);
}

}  // namespace kestrune::display_filter
