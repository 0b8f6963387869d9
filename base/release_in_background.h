#pragma once
// Letting go of a large value without making the GUI thread wait while it is
// freed: the value moves into a task on Qt's global thread pool and is
// destroyed there, leaving an empty value in its place. Freeing the records
// of a million packets takes a visible pause, and nothing but the memory
// depends on when it happens. The pool waits for its tasks when the program
// ends.
#include <QThreadPool>

#include <memory>
#include <utility>

namespace kestrune {

template <typename Value>
void release_in_background(Value& value) {
    auto held = std::make_shared<Value>(std::exchange(value, Value()));
    QThreadPool::globalInstance()->start([held = std::move(held)]() mutable { held.reset(); });
}

}  // namespace kestrune
