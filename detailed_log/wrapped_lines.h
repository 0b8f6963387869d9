#pragma once
// How many visual lines each line of the log takes once wrapped to the
// view's width, known only for the lines that have been laid out: a line
// never laid out counts as one, as a plain-text document counts a paragraph
// it has not laid out yet. So the view's scroll bar counts what has been
// seen, and no tick ever lays out the whole log to count it.
//
// The counts above one are few (the lines laid out at a width that wraps
// them); they are held by line, and summed per chunk of lines in a Fenwick
// tree, so that a line maps to its first visual line and a visual line to its
// line in O(log n) plus one chunk's walk, whatever the length of the log.
#include <QtGlobal>

#include <map>
#include <vector>

namespace kestrune {

class WrappedLineCounts {
public:
    // That `line` takes `count` visual lines (one or more); says whether the
    // total changed.
    bool set_count(qsizetype line, qsizetype count);
    qsizetype count(qsizetype line) const;
    // The visual lines above `line`.
    qsizetype first_visual_line(qsizetype line) const;
    // The line that shows visual line `visual_line`, and which of its
    // visual lines that is.
    struct VisualPlace {
        qsizetype line = 0;
        qsizetype wrapped = 0;
    };
    VisualPlace place_of_visual_line(qsizetype visual_line) const;
    // The visual lines of `lines` lines.
    qsizetype visual_line_count(qsizetype lines) const { return lines + _extra_total; }
    // Every line counts as one again, as after a new layout width.
    void clear();

private:
    static constexpr qsizetype kChunkLines = 1024;
    void _add_to_chunk(qsizetype chunk, qsizetype delta);
    qsizetype _extra_before_chunk(qsizetype chunk) const;

    // Visual lines beyond the first, for the lines that have any.
    std::map<qsizetype, qsizetype> _extra;
    // Fenwick tree (1-based) over the chunks' extra lines, and those sums.
    std::vector<qsizetype> _tree;
    std::vector<qsizetype> _chunk_extra;
    qsizetype _extra_total = 0;
};

}  // namespace kestrune
