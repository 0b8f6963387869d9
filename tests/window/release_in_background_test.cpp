// CLEAR's way of letting go of the packet lists: the value is empty at once
// and freed on another thread, whatever still shares it keeps it whole.
#include "base/release_in_background.h"

#include <QList>
#include <QSemaphore>
#include <QThread>
#include <gtest/gtest.h>

#include <memory>

namespace kestrune {
namespace {

// Tells on which thread it was destroyed.
struct Witness {
    Witness(std::shared_ptr<QSemaphore> gone, std::shared_ptr<QThread*> on)
        : gone(std::move(gone)), on(std::move(on)) {}
    Witness(const Witness&) = delete;
    ~Witness() {
        *on = QThread::currentThread();
        gone->release();
    }
    std::shared_ptr<QSemaphore> gone;
    std::shared_ptr<QThread*> on;
};

TEST(ReleaseInBackground, EmptyAtOnceAndFreedOnAnotherThread) {
    auto gone = std::make_shared<QSemaphore>();
    auto on = std::make_shared<QThread*>(nullptr);
    QList<std::shared_ptr<Witness>> values{std::make_shared<Witness>(gone, on)};
    release_in_background(values);
    EXPECT_TRUE(values.isEmpty());
    ASSERT_TRUE(gone->tryAcquire(1, 30000)) << "never freed";
    EXPECT_NE(*on, QThread::currentThread());
}

TEST(ReleaseInBackground, ACopyThatSharesTheDataKeepsIt) {
    QList<int> held{1, 2, 3};
    QList<int> window = held;
    release_in_background(window);
    EXPECT_TRUE(window.isEmpty());
    EXPECT_EQ(held, (QList<int>{1, 2, 3}));
}

}  // namespace
}  // namespace kestrune
