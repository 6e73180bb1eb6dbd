#pragma once

#include "tds/connection.h"

#include <memory>

namespace quillmar::checks {

// Closes the connection of one check or read on every way out of it.
class OwnedConnection {
public:
    explicit OwnedConnection(std::unique_ptr<tds::Connection> connection) : connection_(std::move(connection)) {}
    OwnedConnection(const OwnedConnection&) = delete;
    OwnedConnection& operator=(const OwnedConnection&) = delete;
    ~OwnedConnection() {
        if (connection_) connection_->Close();
    }
    tds::Connection& operator*() const { return *connection_; }
    tds::Connection* get() const { return connection_.get(); }

private:
    std::unique_ptr<tds::Connection> connection_;
};

} // namespace quillmar::checks
