// The shared texts: file sizes in the file-browser style, UTC dates whatever the computer's zone,
// and the truncated zoom read-out.
#include "views/Formatters.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <limits>

using namespace kestrane::app;

// Sizes under 1000 bytes are written out, KB are whole, MB have at most one decimal and larger
// units two. So 123456789 is 123.456789 MB and reads "123,5 MB". Negative sizes round by magnitude
// and keep their sign.
TEST(Formatters, FileSizesInDecimalUnitsWithTheSpanishComma)
{
    const struct {
        std::int64_t bytes;
        const char* text;
    } cases[] = {
        {0, "Cero KB"},
        {1, "1 byte"},
        {999, "999 bytes"},
        {1000, "1 KB"},
        {1536, "2 KB"},             // whole KB, rounded
        {12345, "12 KB"},
        {999499, "999 KB"},
        {999500, "1 MB"},           // 999.5 KB rounds to 1000 KB: the next unit
        {2500000, "2,5 MB"},
        {2000000, "2 MB"},          // no trailing zero
        {123456789, "123,5 MB"},
        {3123456789, "3,12 GB"},
        {12345678901234, "12,35 TB"},
        {std::numeric_limits<std::int64_t>::max(), "9,22 EB"},
        {-1536, "-2 KB"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(formatFileSize(c.bytes).toStdString(), c.text) << c.bytes;
}

TEST(Formatters, DatesAreUtcWhateverTheLocalZone)
{
    const char* saved = std::getenv("TZ");
    // Tokyo is nine hours ahead of UTC, so a conversion to local time would print 23:05:07 and
    // fail. tzset() makes the C library take up the changed variable.
    setenv("TZ", "Asia/Tokyo", 1);
    tzset();
    // 2024-03-09 14:05:07 UTC
    EXPECT_EQ(formatUtcDate(1709993107.0), "09/03/2024 14:05:07");
    EXPECT_EQ(formatUtcDate(1709993107.999), "09/03/2024 14:05:07"); // fractions never round up
    EXPECT_EQ(formatUtcDate(-1.0), "31/12/1969 23:59:59");
    // Values that no date can represent give an empty text.
    EXPECT_EQ(formatUtcDate(std::numeric_limits<double>::quiet_NaN()), "");
    EXPECT_EQ(formatUtcDate(1e300), "");
    if (saved)
        setenv("TZ", saved, 1);
    else
        unsetenv("TZ");
    tzset();
}

TEST(Formatters, ZoomReadoutTruncatesThePercentage)
{
    EXPECT_EQ(formatZoomReadout(0), "Ajustar a la ventana");
    EXPECT_EQ(formatZoomReadout(1), "100% de los píxeles de la vista previa");
    // The percentage is 66.67, and truncation gives 66 where rounding would give 67.
    EXPECT_EQ(formatZoomReadout(1 / 1.5), "66% de los píxeles de la vista previa");
    // In floating point 0.29 times 100 falls just below 29, so bare truncation would show 28%.
    EXPECT_EQ(formatZoomReadout(0.29), "29% de los píxeles de la vista previa");
    EXPECT_EQ(formatZoomReadout(4), "400% de los píxeles de la vista previa");
    EXPECT_EQ(formatZoomReadout(123.45), "12345% de los píxeles de la vista previa");
}
