// The culling loop as a photographer runs it in the real windows: open a card, click a photo,
// rate and label it by keyboard, and find the marks in its sidecar.
#include "AppTestSupport.h"
#include "LibrarySidecarCheck.h"
#include "SessionHarness.h"
#include "TempFolder.h"

#include "library/LibraryModel.h"

#include <QTest>

#include <gtest/gtest.h>

using namespace kestrane;
using namespace kestrane::testing;

namespace {

TEST(Session, ClickAPhotoRateAndLabelItByKeyboardAndTheSidecarHoldsIt)
{
    TempFolder root;
    const auto card = writeSessionFolder(root / "DCIM", 6);
    Session session(card);
    ASSERT_TRUE(session.waitReady());
    ASSERT_EQ(session.library().visibleCount(), 6);

    session.click(session.itemWhere(session.main(), "sheetCell", "name", "DSC_0004.NEF"));
    session.key(Qt::Key_3);
    session.key(Qt::Key_5); // the default binding of the red label

    ASSERT_TRUE(QTest::qWaitFor([&] { return session.library().dirtyCount() == 0 && !session.library().isSaving(); }, 10000));
    const auto marks = haveExiftool() ? exiftoolMarks(card / "DSC_0004.xmp") : std::nullopt;
    if (haveExiftool()) {
        ASSERT_TRUE(marks.has_value());
        EXPECT_EQ(marks->rating, 3);
        EXPECT_EQ(marks->label, QString("Red"));
    }
    // The other photos kept their fresh sidecars.
    const auto untouched = haveExiftool() ? exiftoolMarks(card / "DSC_0003.xmp") : std::nullopt;
    if (haveExiftool()) {
        ASSERT_TRUE(untouched.has_value());
        EXPECT_EQ(untouched->rating, 0);
    }
}

} // namespace

int main(int argc, char** argv) { return runWindowTests(argc, argv); }
