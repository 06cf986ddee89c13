// A sidecar changed by another program while a rating waits to be saved, answered in the real
// windows: after "Combinar los campos editados" the photo shows the sidecar that was written (our
// rating, the other program's label) in its thumbnail, the label filter and the colour row, and
// "Cargar XMP externo" shows the other program's sidecar as it is.
#include "AppTestSupport.h"
#include "LibrarySidecarCheck.h"
#include "SessionHarness.h"
#include "TempFolder.h"
#include "XmpFixtures.h"

#include "library/LibraryModel.h"
#include "records/Paths.h"

#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using namespace kestrane;
using namespace kestrane::app;
using namespace kestrane::testing;
namespace fs = std::filesystem;

namespace {

// What another program wrote over the sidecar the preparation created: one star, Green, a title.
const std::string outsideSidecar =
    xmpPacket(R"(xmp:Rating="1" xmp:Label="Green" xmlns:dc="http://purl.org/dc/elements/1.1/")",
              R"(<dc:title><rdf:Alt><rdf:li xml:lang="x-default">Boda en la playa</rdf:li></rdf:Alt></dc:title>)");

class ConflictSessionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!haveExiftool())
            GTEST_SKIP() << "exiftool is not installed";
        ASSERT_TRUE(temp.isValid());
        folder = writeSessionFolder(fs::path(temp.path().toStdString()) / "fotos", 2);
        session = std::make_unique<Session>(folder);
        ASSERT_TRUE(session->waitReady());
        session->main()->requestActivate();
        ASSERT_TRUE(QTest::qWaitFor([&] { return QGuiApplication::focusWindow() == session->main(); }, 3000));
        session->settle();
    }

    LibraryModel& library() { return session->library(); }
    PhotoID photo() const { return standardizedPath(folder / "DSC_0001.NEF"); }
    QQuickItem* cell() { return session->itemWhere(session->main(), "sheetCell", "name", QStringLiteral("DSC_0001.NEF")); }

    // Rates the photo three stars by key after another program rewrote its sidecar, and waits for
    // the conflict alert.
    void rateOverAnOutsideEdit()
    {
        session->click(cell());
        ASSERT_EQ(library().selectedID(), photo());
        writeFile(folder / "DSC_0001.xmp", outsideSidecar);
        session->key(Qt::Key_3);
        ASSERT_TRUE(QTest::qWaitFor([&] { return session->findItem(session->main(), "conflictMerge") != nullptr; }, 5000))
            << library().metadataStatus().toStdString();
    }
    void answer(const QString& button)
    {
        session->click(session->main(), button);
        ASSERT_TRUE(QTest::qWaitFor([&] { return library().dirty().empty() && !library().isSaving(); }, 10000))
            << library().metadataStatus().toStdString();
        session->settle();
    }
    // The mark the windows show: the cell's stars and dot, the colour row's tick, and whether the
    // label filter of that colour keeps the photo.
    void expectShown(int rating, const QString& label)
    {
        QQuickItem* shown = cell();
        ASSERT_TRUE(shown);
        EXPECT_EQ(shown->property("rating").toInt(), rating);
        EXPECT_EQ(shown->property("label").toString(), label);
        QQuickItem* dot = findNamedItem(shown, "marksDot");
        ASSERT_TRUE(dot);
        EXPECT_EQ(dot->isVisible(), label != "none");
        QQuickItem* colour = session->item(session->main(), "detailsLabel_" + label);
        ASSERT_TRUE(colour);
        EXPECT_TRUE(colour->property("contentItem").value<QQuickItem*>()->isVisible()) << "the colour row ticks " << label.toStdString();

        session->click(session->main(), "labelFilter_" + label);
        session->settle();
        EXPECT_EQ(library().labelFilterText(), label);
        EXPECT_EQ(library().visibleCount(), 1) << "the " << label.toStdString() << " filter keeps the photo";
        session->click(session->main(), "allColours");
        session->settle();
    }

    QTemporaryDir temp;
    fs::path folder;
    std::unique_ptr<Session> session;
};

} // namespace

TEST_F(ConflictSessionTest, CombiningShowsTheWrittenSidecar)
{
    ASSERT_NO_FATAL_FAILURE(rateOverAnOutsideEdit());
    ASSERT_NO_FATAL_FAILURE(answer("conflictMerge"));

    const auto onDisk = exiftoolMarks(folder / "DSC_0001.xmp");
    ASSERT_TRUE(onDisk);
    EXPECT_EQ(onDisk->rating, 3);
    EXPECT_EQ(onDisk->label.value_or(QString()), "Green");
    EXPECT_NE(readFile(folder / "DSC_0001.xmp").find("Boda en la playa"), std::string::npos);
    EXPECT_EQ(library().markOf(photo()), (SessionMark{3, SessionLabel::green}));
    expectShown(3, "green");
}

TEST_F(ConflictSessionTest, LoadingShowsTheOutsideSidecar)
{
    ASSERT_NO_FATAL_FAILURE(rateOverAnOutsideEdit());
    ASSERT_NO_FATAL_FAILURE(answer("conflictLoad"));

    EXPECT_EQ(readFile(folder / "DSC_0001.xmp"), outsideSidecar) << "nothing is written";
    EXPECT_EQ(library().markOf(photo()), (SessionMark{1, SessionLabel::green}));
    expectShown(1, "green");
}

int main(int argc, char** argv)
{
    return kestrane::testing::runWindowTests(argc, argv);
}
