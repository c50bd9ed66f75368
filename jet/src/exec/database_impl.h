/*
 * Holds the context that a Database shares with its cursors.
 */
#pragma once
#include <memory>

#include "exec/context.h"
#include "jet/database.h"

namespace jet {

struct Database::Impl {
    std::shared_ptr<DbContext> ctx;
};

}  // namespace jet
