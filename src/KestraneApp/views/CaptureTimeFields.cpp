/*
 * Splits an instant into UTC calendar fields and joins fields back into an instant with the
 * std::chrono calendar. Both directions keep to years 1 to 9999, and the seconds that the fields
 * cannot carry are taken from the original instant on the way back.
 */
#include "views/CaptureTimeFields.h"

#include <chrono>
#include <cmath>

namespace kestrane::app {

namespace {

// Instants the editor can show: years 1...9999 with room to spare.
constexpr double earliest = -62135596800.0; // 0001-01-01 00:00:00 UTC
// A fraction past this second, such as 253402300799.5, already counts as out of range.
constexpr double latest = 253402300799.0;   // 9999-12-31 23:59:59 UTC

double secondsPart(double original)
{
    if (!std::isfinite(original) || original < earliest || original > latest)
        return 0;
    // Floor keeps the remainder from 0 to below 60 before 1970 too: for -1 the minute starts at
    // -60, leaving 59.
    const double minuteStart = std::floor(original / 60.0) * 60.0;
    return original - minuteStart;
}

} // namespace

CaptureTimeFields captureTimeFields(double secondsSince1970)
{
    using namespace std::chrono;
    if (!std::isfinite(secondsSince1970) || secondsSince1970 < earliest || secondsSince1970 > latest)
        return {};
    // Floor puts -0.5 in 1969-12-31 23:59, where truncation would give 1970-01-01 00:00.
    const auto whole = std::int64_t(std::floor(secondsSince1970));
    const sys_seconds instant{seconds{whole}};
    const sys_days dayStart = floor<days>(instant);
    const year_month_day date{dayStart};
    const hh_mm_ss clock{instant - dayStart};
    return CaptureTimeFields{int(unsigned(date.day())), int(unsigned(date.month())), int(date.year()),
                             int(clock.hours().count()), int(clock.minutes().count())};
}

std::optional<double> composeCaptureTime(const CaptureTimeFields& fields, double original)
{
    using namespace std::chrono;
    // Checked as plain ints first, because a negative day or month would wrap when cast to
    // unsigned below.
    if (fields.year < 1 || fields.year > 9999 || fields.month < 1 || fields.month > 12 || fields.day < 1 ||
        fields.day > 31 || fields.hour < 0 || fields.hour > 23 || fields.minute < 0 || fields.minute > 59)
        return std::nullopt;
    const year_month_day date{year{fields.year}, month{unsigned(fields.month)}, day{unsigned(fields.day)}};
    // Catches days the month lacks: 31 April passes the ranges above and fails here.
    if (!date.ok())
        return std::nullopt;
    const auto dayStart = sys_days{date}.time_since_epoch();
    const double minuteStart =
        double(duration_cast<seconds>(dayStart).count()) + fields.hour * 3600.0 + fields.minute * 60.0;
    return minuteStart + secondsPart(original);
}

} // namespace kestrane::app
