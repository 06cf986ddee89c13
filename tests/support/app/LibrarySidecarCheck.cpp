/*
 * Runs exiftool as a separate process and parses its text output into a rating and a label, so
 * that a sidecar is judged by a reader outside the application. The NEF writer beside it supplies
 * a photo to mark.
 */
#include "LibrarySidecarCheck.h"

#include "JpegWriter.h"
#include "NefWriter.h"

#include <QProcess>
#include <QStandardPaths>

namespace kestrane::testing {

bool haveExiftool()
{
    return !QStandardPaths::findExecutable(QStringLiteral("exiftool")).isEmpty();
}

std::optional<ExiftoolMarks> exiftoolMarks(const std::filesystem::path& sidecar)
{
    QProcess exiftool;
    exiftool.start(QStringLiteral("exiftool"),
                   {QStringLiteral("-m"), QStringLiteral("-s"), QStringLiteral("-XMP-xmp:Rating"),
                    QStringLiteral("-XMP-xmp:Label"), QString::fromStdString(sidecar.string())});
    // The wait returns false when the program cannot start or runs past 30 seconds. Nullopt
    // therefore means that the read failed, while marks with both fields empty mean that neither
    // tag was found.
    if (!exiftool.waitForFinished(30000) || exiftool.exitCode() != 0)
        return std::nullopt;
    ExiftoolMarks marks;
    // Lines of the form "Rating                          : 3".
    for (const QString& line : QString::fromUtf8(exiftool.readAllStandardOutput()).split(QLatin1Char('\n'))) {
        // Only the first colon splits the line, so a label such as "a:b" keeps its own.
        const qsizetype colon = line.indexOf(QLatin1Char(':'));
        if (colon < 0)
            continue;
        const QString tag = line.left(colon).trimmed();
        const QString value = line.mid(colon + 1).trimmed();
        if (tag == QLatin1String("Rating")) {
            bool ok = false;
            // toInt() gives 0 for text that is not a whole number; checking ok leaves the rating
            // unset instead.
            const int rating = value.toInt(&ok);
            if (ok)
                marks.rating = rating;
        } else if (tag == QLatin1String("Label")) {
            marks.label = value;
        }
    }
    return marks;
}

std::filesystem::path writeSmallNef(const std::filesystem::path& path, int seed)
{
    NefRecipe recipe;
    recipe.previewJpegs = {encodeJpeg(160, 120, seed)};
    return writeNef(path, recipe);
}

} // namespace kestrane::testing
