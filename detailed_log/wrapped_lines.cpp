/*
 * Maps between log lines and visual lines while storing only the lines that take more than one.
 * set_count puts a change in a line's extra count into places that must agree: the map, the
 * chunk's sum, the tree and the total. Both lookups use the tree to reach a chunk of 1024 lines,
 * then walk the map from there.
 */
#include "detailed_log/wrapped_lines.h"

#include <algorithm>
#include <bit>

namespace kestrune {

bool WrappedLineCounts::set_count(qsizetype line, qsizetype count) {
    const qsizetype extra = std::max<qsizetype>(0, count - 1);
    auto known = _extra.find(line);
    const qsizetype before = known == _extra.end() ? 0 : known->second;
    if (extra == before) return false;
    if (extra == 0)
        _extra.erase(known);
    else if (known == _extra.end())
        _extra.emplace(line, extra);
    else
        known->second = extra;
    _add_to_chunk(line / kChunkLines, extra - before);
    _extra_total += extra - before;
    return true;
}

qsizetype WrappedLineCounts::count(qsizetype line) const {
    const auto known = _extra.find(line);
    return known == _extra.end() ? 1 : 1 + known->second;
}

void WrappedLineCounts::_add_to_chunk(qsizetype chunk, qsizetype delta) {
    if (chunk >= qsizetype(_chunk_extra.size())) {
        // Grown by doubling and built again from the sums: linear, and rare.
        const size_t size = std::bit_ceil(size_t(chunk) + 1);
        _chunk_extra.resize(size, 0);
        _tree.assign(size + 1, 0);
        // A node is complete when the loop reaches it, since every node that adds to it has a
        // smaller index.
        for (size_t i = 1; i <= size; ++i) {
            _tree[i] += _chunk_extra[i - 1];
            const size_t parent = i + (i & -i);
            if (parent <= size) _tree[parent] += _tree[i];
        }
    }
    // Added after any rebuild, so that the new tree does not count it twice.
    _chunk_extra[size_t(chunk)] += delta;
    for (size_t i = size_t(chunk) + 1; i < _tree.size(); i += i & -i) _tree[i] += delta;
}

qsizetype WrappedLineCounts::_extra_before_chunk(qsizetype chunk) const {
    qsizetype sum = 0;
    // Chunks past the end hold no extras, so the clamp gives the sum of all chunks.
    for (size_t i = std::min(size_t(chunk), _chunk_extra.size()); i > 0; i -= i & -i) sum += _tree[i];
    return sum;
}

qsizetype WrappedLineCounts::first_visual_line(qsizetype line) const {
    const qsizetype chunk = line / kChunkLines;
    qsizetype visual = line + _extra_before_chunk(chunk);
    for (auto at = _extra.lower_bound(chunk * kChunkLines); at != _extra.end() && at->first < line; ++at)
        visual += at->second;
    return visual;
}

WrappedLineCounts::VisualPlace WrappedLineCounts::place_of_visual_line(qsizetype visual_line) const {
    // The last chunk that starts at or above the visual line, found by
    // descending the tree: a node holds its chunks' lines and their extras.
    size_t chunks = 0;
    qsizetype chunk_start = 0;
    for (size_t step = _chunk_extra.empty() ? 0 : std::bit_floor(_chunk_extra.size()); step > 0; step >>= 1) {
        const size_t next = chunks + step;
        // The node at the tree's full size exists, so a place past all the chunks takes the whole
        // tree first and the smaller steps are skipped.
        if (next >= _tree.size()) continue;
        const qsizetype span = qsizetype(step) * kChunkLines + _tree[next];
        if (chunk_start + span <= visual_line) {
            chunks = next;
            chunk_start += span;
        }
    }
    // Then through that chunk's wrapped lines; the lines between them take one each.
    qsizetype line = qsizetype(chunks) * kChunkLines;
    qsizetype visual = chunk_start;
    for (auto at = _extra.lower_bound(line); at != _extra.end(); ++at) {
        if (visual_line < visual + (at->first - line)) break;
        visual += at->first - line;
        line = at->first;
        if (visual_line <= visual + at->second) return {line, visual_line - visual};
        visual += at->second + 1;
        ++line;
    }
    return {line + (visual_line - visual), 0};
}

void WrappedLineCounts::clear() {
    // Swapping with empty containers gives up the storage too, which a vector's clear() would
    // keep.
    std::map<qsizetype, qsizetype>().swap(_extra);
    std::vector<qsizetype>().swap(_tree);
    std::vector<qsizetype>().swap(_chunk_extra);
    _extra_total = 0;
}

}  // namespace kestrune
