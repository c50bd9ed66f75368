// Jet's date and time texts.

#include <array>
#include <chrono>
#include <ctime>

#include "core/convert.h"
#include "core/text_util.h"

namespace jet {
namespace {

// Fields of "yyyy-mm-dd" / "m/d/yyyy" and an optional time.
struct DateParser {
    // Expected to be trimmed already, as parse_date_text does, so that reaching its end means the
    // whole input was consumed.
    std::string_view s;
    // Next unread position, never beyond s.size(). A failed digits() leaves it after the digits it
    // did read, so a caller that wants to try another form has to set it back.
    std::size_t i = 0;

    // n digits exactly when min == max, else min..max digits.
    std::optional<int> digits(std::size_t min, std::size_t max) {
        std::size_t n = 0;
        int v = 0;
        while (i < s.size() && n < max && s[i] >= '0' && s[i] <= '9') {
            v = v * 10 + (s[i] - '0');
            ++i;
            ++n;
        }
        if (n < min) return std::nullopt;
        if (i < s.size() && s[i] >= '0' && s[i] <= '9') return std::nullopt;  // too many digits
        return v;
    }
    bool literal(char c) {
        if (i < s.size() && s[i] == c) {
            ++i;
            return true;
        }
        return false;
    }
    bool spaces() {
        const std::size_t from = i;
        while (i < s.size() && s[i] == ' ') ++i;
        return i > from;
    }
    bool word(std::string_view w) {
        // i never passes the end, so the subtraction cannot wrap.
        if (s.size() - i >= w.size() && iequals(s.substr(i, w.size()), w)) {
            i += w.size();
            return true;
        }
        return false;
    }
};

// "h:mm[:ss] [AM|PM]" from p.i to the end.
std::optional<std::array<int, 3>> parse_time(DateParser& p) {
    auto h = p.digits(1, 2);
    if (!h || !p.literal(':')) return std::nullopt;
    auto mi = p.digits(2, 2);
    if (!mi) return std::nullopt;
    int hour = *h, second = 0;
    if (p.literal(':')) {
        auto se = p.digits(2, 2);
        if (!se) return std::nullopt;
        second = *se;
    }
    p.spaces();
    const bool am = p.word("AM"), pm = !am && p.word("PM");
    if (am || pm) {
        if (hour < 1 || hour > 12) return std::nullopt;
        // The modulo turns 12 into 0 before the afternoon offset is added: 12 AM gives 0, 12 PM
        // gives 12, 1 PM gives 13.
        hour = hour % 12 + (pm ? 12 : 0);
    }
    // Text left over after the time rejects the whole input. digits() accepts no sign, so only the
    // upper bounds need testing.
    if (p.i != p.s.size() || hour > 23 || *mi > 59 || second > 59) return std::nullopt;
    return std::array<int, 3>{hour, *mi, second};
}

}  // namespace

std::optional<DateTime> parse_date_text(std::string_view text) {
    DateParser p{trim_blanks(text)};
    int year = 0, month = 0, day = 0;
    // A look ahead: in "8:30" the colon after the first number marks a time alone, and the
    // position returns to 0 so that parse_time reads the hour itself.
    auto first = p.digits(1, 4);
    if (first && p.literal(':')) {  // a time alone lies on day 0, 1899-12-30
        p.i = 0;
        const auto t = parse_time(p);
        if (!t) return std::nullopt;
        return make_datetime(1899, 12, 30, (*t)[0], (*t)[1], (*t)[2]);
    }
    p.i = 0;
    // Exactly four digits and a dash select the year-first form. "3/4/2024" stops after one digit
    // and goes to the month-first branch, which starts again from 0.
    auto y4 = p.digits(4, 4);
    if (y4 && p.literal('-')) {
        auto m = p.digits(1, 2);
        if (!m || !p.literal('-')) return std::nullopt;
        auto d = p.digits(1, 2);
        if (!d) return std::nullopt;
        year = *y4, month = *m, day = *d;
    } else {
        p.i = 0;
        auto m = p.digits(1, 2);
        if (!m || !p.literal('/')) return std::nullopt;
        auto d = p.digits(1, 2);
        if (!d || !p.literal('/')) return std::nullopt;
        auto y = p.digits(4, 4);
        if (!y) return std::nullopt;
        year = *y, month = *m, day = *d;
    }
    // Four-digit years lie well inside the civil calendar's range.
    const std::chrono::year_month_day ymd{std::chrono::year(year), std::chrono::month(static_cast<unsigned>(month)),
                                          std::chrono::day(static_cast<unsigned>(day))};
    // ok() turns down days that do not exist, such as month 13 or February 30, before
    // make_datetime is called.
    if (year < 100 || !ymd.ok()) return std::nullopt;
    if (p.i == p.s.size()) return make_datetime(year, month, day);
    if (!p.spaces() && !p.literal('T')) return std::nullopt;
    const auto t = parse_time(p);
    if (!t) return std::nullopt;
    return make_datetime(year, month, day, (*t)[0], (*t)[1], (*t)[2]);
}

DateTime local_now() {
    const auto tp = std::chrono::system_clock::now();
    const std::time_t secs = std::chrono::system_clock::to_time_t(tp);
    std::tm tm{};
#ifdef _WIN32
    localtime_s(&tm, &secs);
#else
    localtime_r(&secs, &tm);
#endif
    // tm counts years from 1900 and months from 0, hence the two offsets.
    return make_datetime(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
}

}  // namespace jet
