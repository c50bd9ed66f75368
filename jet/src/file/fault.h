#pragma once
// The fault-injection hook: every write, flush and truncation of the data
// file and the journal, the journal's creation and deletion and each folder
// flush pass through tick() first, numbered from 1.

#include <cstdint>
#include <cstdlib>

#include "jet/error.h"
#include "jet/options.h"

namespace jet {

class IoGate {
public:
    explicit IoGate(FaultPlan plan = {}) : plan_(plan) {}

    // Called before the operation; may throw or end the process instead.
    void tick() {
        ++count_;
        if (plan_.action == FaultPlan::Action::None || plan_.at == 0) return;
        if (plan_.action == FaultPlan::Action::DiskFull && count_ >= plan_.at)
            throw Error(errc::DiskFull, "The disk is full (injected fault at write " + std::to_string(count_) + ")");
        if (count_ != plan_.at) return;
        if (plan_.action == FaultPlan::Action::Fail) throw Error(errc::DiskIo, "injected I/O failure");
        if (plan_.action == FaultPlan::Action::Stop) std::_Exit(86);  // a crash: nothing flushed
    }

    std::uint64_t count() const { return count_; }

private:
    FaultPlan plan_;
    std::uint64_t count_ = 0;
};

}  // namespace jet
