/*
 * Drives the toolbar, zoom and status widgets with clicks, keys and slider moves, and checks that
 * input reaches the document and that document changes reach the widgets. In the first test all
 * three share one model and one document, and its steps build on one another, so their order
 * matters. The other two tests need no document: one records the values an opacity control
 * reports, the other renders a button and samples a pixel.
 */
#include "app/markup/EditorToolButton.h"
#include "app/markup/MarkupBottomControls.h"
#include "app/markup/MarkupControlsModel.h"
#include "app/markup/MarkupToolbar.h"
#include "app/markup/PinnedImageDocument.h"

#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QSlider>
#include <QTest>

#include <gtest/gtest.h>

using namespace brovik;

namespace {

// The widgets only mirror the model: a tool click, the redaction lock, undo
// enabling and the text sheet, as a user meets them.
TEST(MarkupControls, TheToolbarFollowsTheDocument) {
    QImage image(640, 480, QImage::Format_RGB32);
    image.fill(Qt::white);
    const auto doc = PinnedImageDocument::create(image);
    MarkupControlsModel model(doc.get());
    MarkupToolbar toolbar(model);
    ImageZoomControl zoom(model);
    ImageCanvasStatus status(model);
    toolbar.show();

    EditorToolButton* redact = toolbar.toolButton(int(PinnedImageTool::redact));
    QTest::mouseClick(redact, Qt::LeftButton);
    EXPECT_EQ(doc->tool(), PinnedImageTool::redact);
    EXPECT_TRUE(redact->isSelected());
    EXPECT_FALSE(toolbar.appearanceButton()->isEnabled());
    EXPECT_FALSE(toolbar.thicknessSlider()->parentWidget()->isEnabled());
    // A second click on the active tool switches it off, which leaves no tool at all and releases
    // the redaction lock.
    QTest::mouseClick(redact, Qt::LeftButton);
    EXPECT_FALSE(doc->tool());
    EXPECT_FALSE(redact->isSelected());
    EXPECT_TRUE(toolbar.appearanceButton()->isEnabled());

    EXPECT_FALSE(toolbar.undoButton()->isEnabled());
    // The status widget is never shown, so isVisible() could not tell the two badge states apart;
    // isHidden() reports whether the badge itself was hidden.
    EXPECT_TRUE(status.editedBadge()->isHidden());
    doc->addAnnotation(PinnedImageAnnotation{PinnedImageTool::pen, {{5, 5}}, Qt::red, 4, 0, {}});
    EXPECT_TRUE(toolbar.undoButton()->isEnabled());
    EXPECT_FALSE(status.editedBadge()->isHidden());
    QTest::mouseClick(toolbar.undoButton(), Qt::LeftButton);
    EXPECT_TRUE(doc->annotations().isEmpty());
    EXPECT_TRUE(toolbar.redoButton()->isEnabled());
    EXPECT_TRUE(status.editedBadge()->isHidden());
    EXPECT_EQ(status.sizeLabel()->text(), "640 × 480");

    doc->setFittedZoom(0.456);
    EXPECT_EQ(zoom.percentLabel()->text(), "46%");
    // QSlider holds integers, so the logarithm is carried in thousandths: 1000 is position 1, and
    // two to the power of 1 is zoom 2.
    zoom.slider()->setValue(1000); // log2 2
    EXPECT_EQ(doc->zoom(), 2.0);

    // The text sheet opens for a pending label; blank text cannot be added.
    doc->setPendingTextPoint(QPointF(20, 20));
    AnnotationTextSheet* sheet = toolbar.textSheet();
    EXPECT_TRUE(sheet->isVisible());
    // Return on two spaces adds nothing and leaves both the sheet and its contents in place. The
    // next keys are appended, and the stored text keeps its leading spaces, so blankness is
    // checked without trimming what is saved.
    QTest::keyClicks(sheet->field(), "  ");
    QTest::keyClick(sheet->field(), Qt::Key_Return);
    EXPECT_TRUE(doc->annotations().isEmpty());
    QTest::keyClicks(sheet->field(), "hi");
    QTest::keyClick(sheet->field(), Qt::Key_Return);
    ASSERT_EQ(doc->annotations().size(), 1);
    EXPECT_EQ(doc->annotations()[0].text, "  hi");
    EXPECT_FALSE(sheet->isVisible());
}

TEST(MarkupControls, WindowOpacityStopsAtAQuarterInStepsOfFive) {
    WindowOpacityControl opacity;
    std::vector<double> reported;
    QObject::connect(&opacity, &WindowOpacityControl::opacityChanged,
                     [&](double value) { reported.push_back(value); });
    opacity.setOpacity(0.55);
    opacity.setOpacity(0.1);
    opacity.setOpacity(1);
    // One report per call, carrying the adjusted value: 0.1 arrives as 0.25. The vectors compare
    // doubles exactly, so snapping has to land on the same double as the literal 0.55.
    EXPECT_EQ(reported, (std::vector<double>{0.55, 0.25, 1.0}));
}

// A tool's symbol is drawn in the button's text colour, whatever colours the
// icon theme drew it in: a black theme icon reads light on a dark window.
TEST(MarkupControls, ToolSymbolsTakeTheWindowsTextColour) {
    struct Case {
        const char* name;
        QColor window;
        QColor text;
        bool light;
    };
    // The dark row is the one that proves the recolouring, since an untouched black icon would
    // also pass on the light row.
    const Case cases[] = {
        {"dark", QColor(30, 30, 32), QColor(235, 235, 235), true},
        {"light", QColor(245, 245, 245), QColor(20, 20, 20), false},
    };
    QPixmap black(32, 32);
    black.fill(Qt::black);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EditorToolButton button(QStringLiteral("rectangle"), QStringLiteral("Rectangle"), QString());
        // A solid square puts symbol colour at the button's centre, where the sample is taken.
        // Background there would have a lightness of about 31 on the dark row and fail.
        button.setIcon(QIcon(black));
        QPalette palette = button.palette();
        // Both the window and the button roles are set, so the result does not hinge on which pair
        // the button paints with.
        palette.setColor(QPalette::Window, c.window);
        palette.setColor(QPalette::Button, c.window);
        palette.setColor(QPalette::WindowText, c.text);
        palette.setColor(QPalette::ButtonText, c.text);
        button.setPalette(palette);
        button.setAutoFillBackground(true);
        const QImage shot = button.grab().toImage();
        const QColor centre = shot.pixelColor(shot.width() / 2, shot.height() / 2);
        EXPECT_EQ(centre.lightness() > 128, c.light) << centre.name().toStdString();
    }
}

} // namespace
