// The works children run and their arguments; how a child is started is in
// child_process_posix.cpp and child_process_windows.cpp.

#include "common/child_process.h"

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <map>
#include <stdexcept>

namespace jet::testsupport {
namespace {

std::map<std::string, ChildWork::Body>& works() {
    static std::map<std::string, ChildWork::Body> all;
    return all;
}

constexpr std::pair<FaultPlan::Action, const char*> kActions[] = {
    {FaultPlan::Action::None, "none"},
    {FaultPlan::Action::Fail, "fail"},
    {FaultPlan::Action::Stop, "stop"},
    {FaultPlan::Action::DiskFull, "diskfull"},
};

std::uint64_t parse_number(const std::string& s) {
    std::uint64_t n = 0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), n);
    if (ec != std::errc() || end != s.data() + s.size() || s.empty())
        throw std::invalid_argument("not a number: '" + s + "'");
    return n;
}

}  // namespace

const std::string& ChildArgs::text(std::size_t i) const {
    if (i >= args_.size())
        throw std::out_of_range("the work has " + std::to_string(args_.size()) + " arguments, not " +
                                std::to_string(i + 1));
    return args_[i];
}

std::filesystem::path ChildArgs::path(std::size_t i) const {
    const std::string& s = text(i);
    return std::filesystem::path(std::u8string(s.begin(), s.end()));
}

std::uint64_t ChildArgs::number(std::size_t i) const { return parse_number(text(i)); }

FaultPlan ChildArgs::fault(std::size_t i) const {
    const std::string& s = text(i);
    const std::size_t space = s.find(' ');
    if (space != std::string::npos)
        for (const auto& [action, word] : kActions)
            if (s.compare(0, space, word) == 0) return {action, parse_number(s.substr(space + 1))};
    throw std::invalid_argument("not a fault plan: '" + s + "'");
}

std::string child_arg(const std::filesystem::path& p) {
    const std::u8string s = p.u8string();
    return std::string(s.begin(), s.end());
}

std::string child_arg(const FaultPlan& plan) {
    for (const auto& [action, word] : kActions)
        if (action == plan.action) return std::string(word) + " " + std::to_string(plan.at);
    throw std::invalid_argument("unknown fault action");
}

void ChildWork::add(const std::string& name, Body body) {
    if (!works().emplace(name, std::move(body)).second) {
        // At static initialisation: nothing could report a throw.
        std::fprintf(stderr, "two child works are named '%s'\n", name.c_str());
        std::abort();
    }
}

int run_child_work(const std::string& name, const std::vector<std::string>& args) noexcept {
    const auto it = works().find(name);
    if (it == works().end()) {
        std::fprintf(stderr, "child: no work is named '%s'\n", name.c_str());
        return kNoSuchWork;
    }
    try {
        return it->second(ChildArgs(args));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "child %s: %s\n", name.c_str(), e.what());
    } catch (...) {
        std::fprintf(stderr, "child %s: an exception not derived from std::exception\n", name.c_str());
    }
    return kChildThrew;
}

}  // namespace jet::testsupport
