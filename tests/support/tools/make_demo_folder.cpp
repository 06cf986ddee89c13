// make_demo_folder DIR: writes the demo folder that `make run` opens when no
// folder is given: synthetic NEF files with embedded previews, a few camera
// JPEGs and PNGs. Every picture shows its name, a big arrow and the word
// "ARRIBA" at the top of the scene; files with orientation 3, 6 or 8 store the
// scene rotated as a camera held that way would, so a viewer that ignores the
// orientation shows the arrow pointing sideways or down.
//
// The folder is built under a hidden temporary name next to DIR and renamed
// into place at the end, so an interrupted run leaves no half-written folder.
#include "JpegWriter.h"
#include "NefWriter.h"

#include <QFont>
#include <QGuiApplication>
#include <QPainter>
#include <QTransform>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <stdio.h>

using namespace kestrane::testing;
namespace fs = std::filesystem;

namespace {

constexpr int nefCount = 40;
constexpr int orientations[] = {1, 1, 6, 1, 3, 1, 8, 1};
constexpr int shutterSpeeds[] = {60, 125, 250, 500, 1000, 4000};

struct Camera {
    const char* model;
    const char* lens;
    int rawWidth, rawHeight;
};
constexpr Camera cameras[] = {
    {"NIKON Z 8", "NIKKOR Z 24-120mm f/4 S", 8256, 5504},
    {"NIKON Z 6_2", "NIKKOR Z 50mm f/1.8 S", 6048, 4024},
    {"NIKON D850", "AF-S NIKKOR 70-200mm f/2.8E FL ED VR", 8256, 5504},
};

// The upright scene: the generated pattern with the photo's name and the word
// for "up" written near the top edge.
QImage scene(int width, int height, int seed, const QString& title)
{
    QImage image = generatedImage(width, height, seed).convertToFormat(QImage::Format_RGB32);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    QFont font("DejaVu Sans");
    font.setBold(true);
    font.setPixelSize(height / 12);
    painter.setFont(font);
    painter.setPen(Qt::black);
    const QRect top(0, height / 40, width, height / 8);
    painter.drawText(top.translated(3, 3), Qt::AlignCenter, "ARRIBA");
    painter.setPen(Qt::white);
    painter.drawText(top, Qt::AlignCenter, "ARRIBA");
    font.setPixelSize(height / 16);
    painter.setFont(font);
    const QRect bottom(0, height - height / 8, width, height / 10);
    painter.setPen(Qt::black);
    painter.drawText(bottom.translated(3, 3), Qt::AlignCenter, title);
    painter.setPen(Qt::white);
    painter.drawText(bottom, Qt::AlignCenter, title);
    painter.end();
    return image;
}

// What the sensor records when the camera is held so that `orientation` is
// needed to show the scene upright.
QImage asStored(const QImage& upright, int orientation)
{
    QTransform rotation;
    switch (orientation) {
    case 3:
        rotation.rotate(180);
        break;
    case 6:
        rotation.rotate(-90);
        break;
    case 8:
        rotation.rotate(90);
        break;
    default:
        return upright;
    }
    return upright.transformed(rotation);
}

QImage scaledTo(const QImage& image, int longSide)
{
    return image.scaled(longSide, longSide, Qt::KeepAspectRatio, Qt::SmoothTransformation);
}

std::string captureTime(int index)
{
    // Spread over three days, not in name order, so sorting by capture time shows.
    const int minutes = (index * 97) % (3 * 24 * 60);
    char text[32];
    std::snprintf(text, sizeof text, "2024:06:%02d %02d:%02d:%02d", 14 + minutes / (24 * 60),
                  (minutes / 60) % 24, minutes % 60, (index * 13) % 60);
    return text;
}

void writeBytes(const fs::path& path, const std::vector<std::uint8_t>& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    out.close();
    if (!out)
        throw std::runtime_error("cannot write " + path.string());
}

void writeFolder(const fs::path& folder)
{
    for (int i = 1; i <= nefCount; ++i) {
        const int orientation = orientations[i % std::size(orientations)];
        const Camera& camera = cameras[i % std::size(cameras)];
        const bool portrait = orientation == 6 || orientation == 8;
        const int longSide = 1600 + (i % 5) * 100;
        const int shortSide = longSide * 2 / 3;
        char name[32];
        std::snprintf(name, sizeof name, "DSC_%04d", i);

        const QImage upright = scene(portrait ? shortSide : longSide, portrait ? longSide : shortSide, i, name);
        const QImage stored = asStored(upright, orientation);

        NefRecipe recipe;
        recipe.bigEndian = i % 4 != 0; // cameras write MM; a few II files for variety
        recipe.orientation = orientation;
        recipe.model = camera.model;
        recipe.lensModel = camera.lens;
        recipe.rawWidth = camera.rawWidth;
        recipe.rawHeight = camera.rawHeight;
        recipe.ifd0Thumbnail = encodeJpeg(scaledTo(stored, 160), 80);
        // The full-size preview first and a small one after it, as the cameras order them.
        recipe.previewJpegs = {encodeJpeg(stored, 85), encodeJpeg(scaledTo(stored, 640), 80)};
        recipe.dateTimeOriginal = captureTime(i);
        recipe.iso = 100 << (i % 6);
        recipe.fNumber = 1.8 + (i % 7) * 0.9;
        recipe.exposureTime = 1.0 / shutterSpeeds[i % std::size(shutterSpeeds)];
        writeBytes(folder / (std::string(name) + (i == 7 ? ".nef" : ".NEF")), makeNef(recipe));
    }

    for (int i = 1; i <= 4; ++i) {
        const int orientation = i == 2 ? 6 : 1;
        char name[32];
        std::snprintf(name, sizeof name, "IMG_%04d", 100 + i);
        const QImage upright = orientation == 6 ? scene(1000, 1500, 100 + i, name) : scene(1500, 1000, 100 + i, name);
        CameraJpegRecipe recipe;
        recipe.orientation = orientation;
        recipe.dateTimeOriginal = captureTime(100 + i);
        recipe.thumbnailLongSide = i % 2 ? 160 : 0;
        recipe.make = "NIKON CORPORATION";
        recipe.model = "NIKON Z 6_2";
        recipe.lensModel = "NIKKOR Z 50mm f/1.8 S";
        recipe.iso = 200;
        recipe.fNumber = 5.6;
        recipe.exposureTime = 1.0 / 125;
        writeBytes(folder / (std::string(name) + ".JPG"), makeCameraJpeg(recipe, asStored(upright, orientation)));
    }

    for (int i = 1; i <= 3; ++i) {
        const QString name = QString("captura-%1").arg(i);
        if (!scene(1200, 800, 200 + i, name).save(QString::fromStdString((folder / (name.toStdString() + ".png")).string())))
            throw std::runtime_error("cannot write a PNG");
    }
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::cerr << "usage: make_demo_folder DIR\n";
        return 2;
    }
    // Text needs fonts, fonts need a GUI application; no display is used.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication application(argc, argv);

    const fs::path target = fs::absolute(argv[1]).lexically_normal();
    std::error_code error;
    if (fs::exists(fs::symlink_status(target, error))) {
        std::cerr << "make_demo_folder: " << target << " already exists\n";
        return 1;
    }
    fs::create_directories(target.parent_path());
    std::string pattern = (target.parent_path() / ("." + target.filename().string() + ".partial-XXXXXX")).string();
    if (!::mkdtemp(pattern.data())) {
        std::perror("make_demo_folder: mkdtemp");
        return 1;
    }
    const fs::path partial = pattern;
    try {
        writeFolder(partial);
        ::chmod(partial.c_str(), 0755);
        if (::renameat2(AT_FDCWD, partial.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) != 0)
            throw std::runtime_error("cannot rename into " + target.string() + ": " + std::strerror(errno));
    } catch (const std::exception& failure) {
        std::cerr << "make_demo_folder: " << failure.what() << "\n";
        fs::remove_all(partial, error);
        return 1;
    }
    std::cout << "demo folder written: " << target.string() << "\n";
    return 0;
}
