// The calendar fields of a capture-time window end as the editor shows them: day, month, year,
// hour and minute of an instant read in UTC (capture times are the camera's wall clock stored as
// UTC, so the editor never applies the computer's own zone). Pure functions; thread-safe.
#pragma once

#include <optional>

namespace kestrane::app {

struct CaptureTimeFields {
    int day = 1;
    int month = 1;
    int year = 1970;
    int hour = 0;
    int minute = 0;
    bool operator==(const CaptureTimeFields&) const = default;
};

// The UTC fields of an instant (seconds since 1970). Non-finite or out-of-range instants give the
// fields of 1970-01-01 00:00.
CaptureTimeFields captureTimeFields(double secondsSince1970);

// The instant with the given UTC fields and the seconds (and fraction of a second) of `original`,
// so that editing the minute of 14:05:07 gives 14:06:07. Nothing for an impossible date or time
// (2024-02-30, 2023-02-29, hour 24, minute 60) or a year outside 1...9999.
std::optional<double> composeCaptureTime(const CaptureTimeFields& fields, double original);

} // namespace kestrane::app
