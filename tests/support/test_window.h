// A top-level window on the test's X server, made through a connection of
// the test's own.
#ifndef OSTRELS_TESTS_SUPPORT_TEST_WINDOW_H
#define OSTRELS_TESTS_SUPPORT_TEST_WINDOW_H

#include <memory>

#include "support/x_connection.h"

namespace ddshow_test {

// Opens its own connection to the X server, creates and maps one window there, and destroys that
// window at the end of the scope. A null connection or a zero window id shows only in ok(), so a
// test checks that first: show(), move() and connection() use the connection without looking
// whether there is one.
class TestWindow {
public:
    TestWindow(int x, int y, int width, int height)
    {
        connection_ = testing_support::XConnection::open();
        if (!connection_) return;
        id_ = connection_->createWindow(x, y, width, height, "test window");
        if (id_) connection_->mapWindow(id_, true);
        connection_->sync();
    }
    ~TestWindow()
    {
        if (connection_ && id_) connection_->destroyWindow(id_);
    }
    bool ok() const { return connection_ && id_; }
    uint32_t id() const { return id_; }
    void show(bool visible)
    {
        connection_->mapWindow(id_, visible);
        connection_->sync();
    }
    void move(int x, int y, int w, int h)
    {
        connection_->moveWindow(id_, x, y, w, h);
        connection_->sync();
    }
    testing_support::XConnection& connection() { return *connection_; }

private:
    std::unique_ptr<testing_support::XConnection> connection_;
    uint32_t id_ = 0;
};

} // namespace ddshow_test

#endif
