/*
 * Drives the real bar widgets over an in-memory store, first the view alone and then the whole
 * panel with its controller. Tests change the state, the settings or the fake screens and pointer,
 * or send keys and clicks, and then check geometry, visibility and callbacks. The later tests also
 * save pictures of the bar and its companion windows. Sliding and loading take time, so those
 * tests wait for them before they measure or grab anything.
 */
#include "app/bar/panel/BarView.h"
#include "app/bar/drag/DragPreviewPanel.h"
#include "app/bar/groups/GroupTabStrip.h"
#include "app/bar/groups/PinboardManagerView.h"
#include "app/bar/panel/BarPanel.h"
#include "app/bar/panel/BarPanelController.h"
#include "app/bar/preview/PreviewOverlay.h"
#include "app/bar/search/SearchRow.h"
#include "app/bar/strip/CardStrip.h"
#include "app/capture/flow/CaptureWindows.h"
#include "app/capture/picker/CapturePickerGeometry.h"
#include "app/capture/picker/CapturePickerWindows.h"
#include "app/capture/picker/CaptureToolbarState.h"
#include "app/capture/previews/CapturePreviewController.h"
#include "app/capture/previews/CapturePreviewStackView.h"
#include "app/capture/previews/CapturePreviewTile.h"
#include "app/capture/previews/CapturePreviewWindow.h"
#include "app/cards/ClippingCard.h"
#include "BarStoreFixture.h"
#include "core/model/AppSettings.h"
#include "core/model/ClipContent.h"
#include "core/model/UserDefaults.h"
#include "core/services/PasteService.h"
#include "ScreenShotsFixture.h"

#include <QUrl>
#include <QUuid>

#include <QAbstractButton>
#include <QBuffer>
#include <QDir>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QScreen>
#include <QSlider>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace brovik;
using brovik::testing::BarStoreTest;

namespace {

class BarViewTest : public BarStoreTest {
protected:
    BarState state;
};

TEST_F(BarViewTest, RegionsFollowTheLayoutAndTheManager) {
    BarView view(state, *store);
    EXPECT_EQ(view.region(), BarViewContent::Region::bottomCards);
    EXPECT_FALSE(view.manager());
    EXPECT_TRUE(view.strip());
    EXPECT_TRUE(view.searchRow());
    EXPECT_TRUE(view.tabStrip());
    EXPECT_FALSE(view.groupSelector());
    EXPECT_TRUE(view.zoomSlider());

    state.setShowsGroupMenu(true);
    state.setPosition(CarouselPosition::left);
    EXPECT_FALSE(state.showsGroupMenu()); // a layout change closes the group menu
    EXPECT_EQ(view.region(), BarViewContent::Region::sideCards);
    EXPECT_EQ(view.layoutSwitch()->toolTip(), QStringLiteral("Switch to bottom carousel"));
    EXPECT_TRUE(view.groupSelector());
    EXPECT_TRUE(view.strip()->vertical());

    state.setManagingPinboards(true);
    // The manager replaces widgets that may still be waiting for deletion. Processing events does
    // not by itself deliver deferred deletes here, so they are sent by hand below before the strip
    // and the search row are expected to be gone.
    QCoreApplication::processEvents();
    EXPECT_EQ(view.region(), BarViewContent::Region::manager);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(view.manager());
    EXPECT_FALSE(view.strip()); // the manager alone in a side layout
    EXPECT_FALSE(view.searchRow());
    state.setPosition(CarouselPosition::bottom);
    EXPECT_EQ(view.region(), BarViewContent::Region::managerBesideCards);
    EXPECT_TRUE(view.strip()); // the cards stay beside the manager
    ASSERT_TRUE(view.manager());
    EXPECT_EQ(view.manager()->width(), 280);
}

TEST_F(BarViewTest, TheBannerAndTheSliders) {
    BarView view(state, *store);
    QList<double> zooms, sizes;
    view.onZoomChanged = [&](double zoom) { zooms << zoom; };
    view.onTextSizeChanged = [&](double size) { sizes << size; };
    // A child of a hidden window reports itself as not visible, so without this the banner checks
    // would fail or pass for the wrong reason.
    view.show();
    EXPECT_FALSE(view.banner()->isVisible());
    state.setPendingCaptureCount(2);
    EXPECT_TRUE(view.banner()->isVisible());
    EXPECT_EQ(view.bannerTitle()->text(), QStringLiteral("2 clippings waiting to save"));
    state.setPendingCaptureCount(0);
    EXPECT_FALSE(view.banner()->isVisible());

    // The slider counts tenths of a point and the state keeps whole points: 135 is 13.5 and rounds
    // up to 14, while 134 is 13.4 and rounds down to 13. The callback hears the rounded size.
    view.textSizeSlider()->setValue(135); // 13.5 points
    EXPECT_EQ(state.textSize(), 14);
    view.textSizeSlider()->setValue(134);
    EXPECT_EQ(state.textSize(), 13);
    EXPECT_EQ(sizes, (QList<double>{14, 13}));
    // This slider counts percent, so 150 becomes a zoom of 1.5, and a zoom of 0.8 set on the state
    // below shows as 80.
    view.zoomSlider()->setValue(150);
    EXPECT_EQ(state.zoom(), 1.5);
    EXPECT_EQ(zooms, QList<double>{1.5});

    // The state's own changes move the sliders without calling back.
    state.setZoom(0.8);
    EXPECT_EQ(view.zoomSlider()->value(), 80);
    EXPECT_EQ(zooms, QList<double>{1.5});
}

// Runs the panel controller on two made-up screens and a made-up pointer, so the expected geometry
// does not depend on the machine.
class BarPanelControllerTest : public BarStoreTest {
protected:
    BarPanelControllerTest()
        : paste(
              settings, nullptr, [] { return false; }, [] {}) {
        controller = std::make_unique<BarPanelController>(*store, paste, settings);
        // The lambdas read the fixture's members when they are called, so a test can change
        // `screens` or `pointerAt` after construction and the next show follows.
        controller->screens = [this] { return screens; };
        controller->primaryScreen = [this] { return screens.first(); };
        controller->pointer = [this] { return pointerAt; };
    }

    // Declaration order matters: the settings are built on the defaults and the paste service on
    // the settings. The panel controller comes last, so it is destroyed while everything it refers
    // to still exists.
    UserDefaults defaults;
    AppSettings settings{defaults};
    PasteService paste;
    // Two screens side by side, each with its full and its usable rectangle. The first keeps 24
    // free at the top (24 + 776 = 800); the second starts at x = 1280 and keeps nothing free.
    QList<BarPanelModel::Screen> screens{{QRectF(0, 0, 1280, 800), QRectF(0, 24, 1280, 776)},
                                         {QRectF(1280, 0, 1024, 768), QRectF(1280, 0, 1024, 768)}};
    // Lies on the second screen, since 1500 is between 1280 and 2304. Tests that want the first
    // screen set (100, 100).
    QPointF pointerAt{1500, 300};
    // Hides the base class's `controller`. Inside this fixture the name means the panel
    // controller, while context() still reaches the persistence controller because it is defined
    // in the base.
    std::unique_ptr<BarPanelController> controller;

    // A sample history of every kind of clipping and three clip groups; answers
    // the first group.
    Pinboard* addSampleHistory() {
        Pinboard* work = addPinboard(QStringLiteral("Work"), 0);
        work->setColorARGB(0xFF29ABE2);
        addPinboard(QStringLiteral("Recipes"), 1)->setColorARGB(0xFFE2572B);
        addPinboard(QStringLiteral("Snippets"), 2)->setColorARGB(0xFF3CB371);
        // Two of the sample texts contain "notes" in some letter case, this one and the one about
        // the client call. The search test counts on exactly two results, so keep that in mind
        // when changing the texts.
        addText(QStringLiteral("Meeting notes: the budget review moves to Thursday."), -90);
        addText(QStringLiteral("#ff9500"), -60);
        addText(QStringLiteral("SELECT name FROM people WHERE team = 'blue';"), -30, work);
        addText(QStringLiteral("Notes for the client call: send the revised invoice and the delivery dates."),
                -25, work);
        Clipping* link = Clipping::create(context());
        link->setId(QUuid::createUuid());
        link->setCreatedAt(at(-20));
        // The parsed link is dereferenced without a check, so this address has to remain one that
        // parseLink accepts.
        link->populate(*ClipContent::parseLink(QStringLiteral("https://example.org/articles/quokka")));
        QImage picture(640, 400, QImage::Format_RGB32);
        picture.fill(QColor(90, 160, 230));
        QByteArray png;
        {
            // The inner block closes and destroys the buffer before the PNG bytes it wrote are
            // read.
            QBuffer buffer(&png);
            buffer.open(QIODevice::WriteOnly);
            picture.save(&buffer, "PNG");
        }
        Clipping* image = Clipping::create(context());
        image->setId(QUuid::createUuid());
        image->setCreatedAt(at(-10));
        image->populate(ClipContent::image(png));
        image->setTitle(QStringLiteral("Screenshot"));
        Clipping* files = Clipping::create(context());
        files->setId(QUuid::createUuid());
        files->setCreatedAt(at(-5));
        files->populate(ClipContent::files({QUrl::fromLocalFile(QStringLiteral("/tmp/a.txt")),
                                            QUrl::fromLocalFile(QStringLiteral("/tmp/b.png"))}));
        addText(QStringLiteral("rgb(52, 199, 89)"), -3);
        addText(QStringLiteral("Shopping: coffee, lunch for the weekend, a summer hat"), -2);
        // Covers what was added so far; a test that adds another clipping afterwards has to save
        // again.
        save();
        return work;
    }

    static QString shotsFolder() {
        return qEnvironmentVariableIsSet("BROVIK_SHOTS_DIR") ? qEnvironmentVariable("BROVIK_SHOTS_DIR")
                                                             : QStringLiteral("bar-shots");
    }
};

TEST_F(BarPanelControllerTest, ShowsOnTheScreenUnderThePointerAndHidesOnEscapeAndOutsideClicks) {
    controller->show();
    ASSERT_TRUE(controller->panel());
    EXPECT_TRUE(controller->panel()->isVisible());
    // The bar spans the second screen's width and sits on its bottom edge: 768 - 290 puts its top
    // at 478.
    EXPECT_EQ(controller->panel()->geometry(), QRect(1280, 768 - 290, 1024, 290));
    // The content slides up into place.
    EXPECT_TRUE(QTest::qWaitFor([&] { return controller->panel()->content()->pos() == QPoint(0, 0); }, 2000));

    // Escape first clears the search, then hides.
    controller->state().setQuery(QStringLiteral("abc"));
    QTest::keyClick(controller->panel(), Qt::Key_Escape);
    EXPECT_EQ(controller->state().query(), QString());
    EXPECT_TRUE(controller->barShown());
    QTest::keyClick(controller->panel(), Qt::Key_Escape);
    // The bar counts as hidden as soon as the hide starts, while the panel stays visible until the
    // slide-out ends, so the next check has to wait.
    EXPECT_FALSE(controller->barShown());
    EXPECT_TRUE(QTest::qWaitFor([&] { return !controller->panel()->isVisible(); }, 2000));

    // Hidden and shown again within the slide-out: it stays.
    controller->show();
    controller->hide(true);
    controller->show();
    // Waits past the time at which the abandoned hide would have finished; if its ending were
    // still pending, the panel would be gone by now.
    QTest::qWait(BarPanelModel::hideMilliseconds + 100);
    EXPECT_TRUE(controller->panel()->isVisible());

    // A left click elsewhere hides it and is remembered for the reopen.
    controller->outsideClick(true);
    EXPECT_FALSE(controller->barShown());
    EXPECT_TRUE(controller->takeOutsideClickDismissedBar());
}

TEST_F(BarPanelControllerTest, TheLayoutSwitchMovesTheShownBarAndWaitingCapturesMakeItTaller) {
    // Where the bar stands, as other floating windows hear it.
    QList<std::optional<QRectF>> frames;
    controller->observeShownFrame([&frames](const std::optional<QRectF>& frame) { frames << frame; });
    pointerAt = {100, 100};
    controller->show();
    EXPECT_EQ(controller->panel()->geometry(), QRect(0, 800 - 290, 1280, 290));
    EXPECT_EQ(controller->shownFrame(), QRectF(0, 800 - 290, 1280, 290));

    controller->view()->layoutSwitch()->click();
    EXPECT_EQ(settings.carouselPosition(), CarouselPosition::left);
    // A side bar takes the height of the usable area, so it starts at 24, below the reserved
    // strip, and is 776 high.
    EXPECT_EQ(controller->panel()->geometry(), QRect(0, 24, 244, 776));
    EXPECT_EQ(controller->shownFrame(), QRectF(0, 24, 244, 776));

    // Waiting captures make the bottom bar taller once the change has settled.
    controller->view()->layoutSwitch()->click();
    controller->setPendingCaptureCount(1);
    // The banner adds 60 to the height of 290. The bottom edge stays at 800, so the top moves from
    // 510 up to 450.
    EXPECT_TRUE(QTest::qWaitFor([&] { return controller->panel()->geometry().height() == 350; }, 2000));
    EXPECT_TRUE(controller->view()->banner()->isVisible());
    EXPECT_EQ(controller->shownFrame(), QRectF(0, 800 - 350, 1280, 350));

    // The hide is announced as it starts, before the slide-out.
    controller->hide(true);
    EXPECT_EQ(controller->shownFrame(), std::nullopt);
    // One entry for each change in order: shown at the bottom, moved to the side, moved back, made
    // taller, hidden. A repeated or intermediate frame would make the lists differ.
    EXPECT_EQ(frames, (QList<std::optional<QRectF>>{QRectF(0, 510, 1280, 290), QRectF(0, 24, 244, 776),
                                                    QRectF(0, 510, 1280, 290), QRectF(0, 450, 1280, 350),
                                                    std::nullopt}));
}

TEST_F(BarPanelControllerTest, ThePreviewOfALowBottomBarFloatsAboveItWithItsFullHeight) {
    addSampleHistory();
    Clipping* text = addText(QStringLiteral("preview me"), -1);
    save();
    controller->show();
    // Lets the slide-in finish, with 80 ms to spare, so that positions are measured at rest.
    QTest::qWait(BarPanelModel::showMilliseconds + 80);
    controller->state().setPreviewedClipping(text->objectID());
    PreviewOverlay* overlay = controller->view()->previewOverlay();
    ASSERT_TRUE(overlay);
    const QRect bar = controller->panel()->geometry();
    // The case depends on this height: a preview of 300 cannot fit inside a bar of 290, so it has
    // to become a window of its own.
    ASSERT_EQ(bar.height(), 290);
    EXPECT_TRUE(overlay->isWindow());
    EXPECT_TRUE(overlay->isVisible());
    EXPECT_EQ(overlay->height(), 300);
    // QRect::bottom() is one less than the real edge, hence the + 1 on both sides. The bar ends at
    // 768, so the preview ends at 750 and begins at 450, which is 28 above the bar's top at 478.
    EXPECT_EQ(overlay->geometry().bottom() + 1, bar.bottom() + 1 - 18);
    // Keeps the keyboard with the bar, which handles Escape for the preview as well.
    EXPECT_TRUE(overlay->windowFlags().testFlag(Qt::WindowDoesNotAcceptFocus));
    // It goes with the bar, and Escape closes it first.
    QTest::keyClick(controller->panel(), Qt::Key_Escape);
    EXPECT_FALSE(controller->view()->previewOverlay());
    EXPECT_TRUE(controller->barShown());

    // A side bar has the room: the overlay stays inside it.
    controller->view()->layoutSwitch()->click();
    ASSERT_EQ(settings.carouselPosition(), CarouselPosition::left);
    controller->state().setPreviewedClipping(text->objectID());
    ASSERT_TRUE(controller->view()->previewOverlay());
    EXPECT_FALSE(controller->view()->previewOverlay()->isWindow());
    controller->hide(false);
}

// Pictures of the bar over a sample history (every kind of clipping, a few clip
// groups) in its three layouts at two zooms, for review: into the folder named by
// BROVIK_SHOTS_DIR (scripts/shots), else into bar-shots in the working folder.
TEST_F(BarPanelControllerTest, ShotsOfEveryLayoutAtTwoZooms) {
    addSampleHistory();
    const QString folder = shotsFolder();
    ASSERT_TRUE(QDir().mkpath(folder));
    pointerAt = {100, 100};
    for (const CarouselPosition position : CarouselPosition::allCases()) {
        for (const double zoom : {1.0, 1.6}) {
            SCOPED_TRACE(qPrintable(position.rawValue()));
            // Layout and zoom are set while the bar is hidden, so each show starts from them and
            // no picture catches a change halfway.
            settings.setCarouselPosition(position);
            settings.setCardZoom(zoom);
            controller->show();
            QTest::qWait(BarPanelModel::showMilliseconds + 80);
            const QImage shot = controller->panel()->grab().toImage();
            // A grab is measured in device pixels, so the sizes agree where the device pixel ratio
            // is 1.
            EXPECT_EQ(shot.size(), controller->panel()->size());
            // The zoom is written in its shortest form, so 1.0 gives a name ending in "zoom-1" and
            // 1.6 one ending in "zoom-1.6".
            EXPECT_TRUE(shot.save(QStringLiteral("%1/bar-%2-zoom-%3.png")
                                      .arg(folder, position.rawValue(), QString::number(zoom))));
            controller->hide(false);
        }
    }
}

// Pictures of the strip full of cards, a search with results, the filter menu
// open and a clip group's tab open, for review (see above for the folder).
TEST_F(BarPanelControllerTest, ShotsOfTheStripSearchFilterMenuAndAGroupTab) {
    Pinboard* work = addSampleHistory();
    const QString folder = shotsFolder();
    ASSERT_TRUE(QDir().mkpath(folder));
    pointerAt = {100, 100};
    controller->show();
    QTest::qWait(BarPanelModel::showMilliseconds + 80);
    BarView* view = controller->view();
    BarState& state = controller->state();
    // Waits until the strip has stopped loading and the state holds a listing for the view's
    // store, then 50 ms more for the widgets to catch up. A timeout after five seconds is recorded
    // as a failure but does not end the test.
    const auto settled = [&] {
        EXPECT_TRUE(QTest::qWaitFor(
            [&] { return !view->strip()->loading() && state.hasListingFor(view->barStore()); }, 5000));
        QTest::qWait(50);
    };
    const auto shoot = [&](const QString& name, QWidget* popup = nullptr) {
        QImage shot = controller->panel()->grab().toImage();
        // A menu is a window of its own and is missing from the panel's grab. It is painted on top
        // at its distance from the panel's corner, both positions being in screen coordinates.
        if (popup) {
            QPainter painter(&shot);
            painter.drawPixmap(popup->pos() - controller->panel()->pos(), popup->grab());
        }
        EXPECT_TRUE(shot.save(QStringLiteral("%1/%2.png").arg(folder, name)));
    };
    settled();
    EXPECT_GE(view->strip()->cards().size(), 5);
    shoot(QStringLiteral("strip-history"));

    // Typing into the field itself takes the query along the same path as a user's keys.
    QTest::keyClicks(view->searchRow()->field(), QStringLiteral("notes"));
    settled();
    // One match is in the Work group and the other in none, so the search has to look across
    // groups and ignore letter case.
    EXPECT_EQ(view->strip()->shownListing().size(), 2u);
    shoot(QStringLiteral("strip-search"));
    state.setQuery(QString());

    state.setKindFilter(ClippingKind::text);
    QMenu* menu = view->searchRow()->filterMenu();
    // popup() returns at once, whereas exec() would hold the test until the menu closed. The point
    // is the button's lower left corner in screen coordinates.
    menu->popup(view->searchRow()->filterButton()->mapToGlobal(
        QPoint(0, view->searchRow()->filterButton()->height())));
    QTest::qWait(100);
    settled();
    shoot(QStringLiteral("strip-filter-menu"), menu);
    menu->hide();
    state.setKindFilter(std::nullopt);

    // The tab at index 1 belongs to Work, the group with the lowest display order; the check below
    // confirms it.
    view->tabStrip()->tabs()[1]->click();
    EXPECT_EQ(state.selectedTab(), Tab::pinboard(work->objectID()));
    settled();
    shoot(QStringLiteral("strip-group-tab"));
    controller->hide(false);
}

// On a real X server without a compositor (scripts/shots, under a dark and a
// light panel): the bar empty and full, a long text's card and the drag
// feedback as the screen shows them; a rounded window shows no corner of its own.
TEST_F(BarPanelControllerTest, ShotsOnScreenOfTheBarACardAndTheDragFeedback) {
    // The skip returns from the test here, before the screenshot helper is created.
    if (!brovik::testing::ScreenShots::wanted())
        GTEST_SKIP() << "for scripts/shots on an X server";
    brovik::testing::ScreenShots shots;
    // These pictures are taken from the real screen, so its geometry replaces the made-up screens,
    // with 30 left free at the top for a desktop panel.
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    screens = {{QRectF(screen), QRectF(screen.adjusted(0, 30, 0, 0))}};
    controller->primaryScreen = [this] { return screens.first(); };
    pointerAt = QPointF(screen.center());
    const auto showBar = [&] {
        controller->show();
        QTest::qWait(BarPanelModel::showMilliseconds + 200);
        EXPECT_TRUE(QTest::qWaitFor([&] { return !controller->view()->strip()->loading(); }, 5000));
    };
    showBar();
    shots.shoot(QStringLiteral("bar-empty"), controller->panel()->geometry());
    controller->hide(false);

    addSampleHistory();
    QStringList paragraphs;
    for (int i = 0; i < 40; ++i)
        paragraphs
            << QStringLiteral("Paragraph %1 of a long text that goes on past the card's bottom edge.").arg(i);
    // One second later than the latest sample clipping, which makes this the newest in the
    // history.
    Clipping* longText = addText(paragraphs.join(QLatin1Char('\n')), -1);
    save();
    showBar();
    shots.shoot(QStringLiteral("bar-full"), controller->panel()->geometry());
    // A missing card is recorded as a failure without ending the test, so the drag feedback below
    // is still pictured.
    if (ClippingCard* card = controller->view()->strip()->cardFor(longText->objectID()))
        shots.shoot(QStringLiteral("card-long-text"), QRect(card->mapToGlobal(QPoint(0, 0)), card->size()),
                    4);
    else
        ADD_FAILURE() << "the long text has no card";

    DragPreviewPanel drag(controller->state(), *store, controller->panel());
    drag.setContent(QStringLiteral("Shopping: coffee, lunch for the weekend, a summer hat"), true);
    // Placed before it is shown, so it first appears at its final position.
    drag.follow(QPointF(screen.center().x(), 300));
    drag.show();
    // Until the window is exposed, a screen picture could miss it; a failure here ends the test.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&drag));
    shots.shoot(QStringLiteral("drag-feedback"), drag.geometry());
    EXPECT_EQ(shots.cornersNotBackdrop(drag.geometry()), 0) << "the drag feedback shows its corners";
    controller->hide(false);
}

// On a real X server, with a compositor and without one (scripts/shots): the
// capture toolbar and a capture preview tile while the bar shows. The tile stands
// above the bar, not over its first card; neither rounded window shows a corner
// of its own (a square behind the tile, specks at the toolbar's corners).
TEST_F(BarPanelControllerTest, ShotsOnScreenOfTheCaptureToolbarAndAPreviewTileBesideTheBar) {
    if (!brovik::testing::ScreenShots::wanted())
        GTEST_SKIP() << "for scripts/shots on an X server";
    brovik::testing::ScreenShots shots;
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    const QRect visible = screen.adjusted(0, 30, 0, 0);
    screens = {{QRectF(screen), QRectF(visible)}};
    controller->primaryScreen = [this] { return screens.first(); };
    pointerAt = QPointF(screen.center());
    addSampleHistory();
    controller->show();
    QTest::qWait(BarPanelModel::showMilliseconds + 200);
    // The frame is dereferenced further down to tell the previews what to avoid, so the test stops
    // here if the bar has none.
    ASSERT_TRUE(controller->shownFrame());

    CapturePreviewController previews;
    QImage picture(640, 400, QImage::Format_RGB32);
    picture.fill(QColor(90, 160, 230));
    previews.stack().insert(std::make_shared<CapturePreviewItem>(
        picture, QColor(0xFF, 0x95, 0x00), std::nullopt, ClipContent::image(QByteArrayLiteral("png")), 30.0,
        [](QPointF) {}));
    // The screen and the area to avoid are set before the panel is made and laid out, because the
    // layout has to place the tile clear of the bar. Both are converted from Qt's coordinates to
    // those the capture windows use.
    previews.setScreen(CaptureWindows::globalFrame(visible));
    previews.setAvoidedFrame(CaptureWindows::globalFrame(controller->shownFrame()->toRect()));
    previews.makePanel();
    previews.layout();
    previews.panel()->orderFront();
    auto* window = static_cast<CapturePreviewWindow*>(previews.panel());
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    // Guards the call to first() below, which needs a list that is not empty.
    ASSERT_FALSE(window->stackView()->tiles().isEmpty());
    const CapturePreviewTile* tile = window->stackView()->tiles().first();
    // The tile's position is relative to its parent, so its corner is mapped to the screen before
    // it is compared with the panel's geometry.
    const QRect tileFrame(tile->mapToGlobal(QPoint(0, 0)), tile->size());
    EXPECT_FALSE(tileFrame.intersects(controller->panel()->geometry())) << "the tile covers the bar";
    // The picture covers the tile and a 480 by 300 piece from the bar's top left corner, so the
    // gap between them can be seen.
    shots.shoot(QStringLiteral("preview-tile-above-bar"),
                tileFrame.united(QRect(controller->panel()->geometry().topLeft(), QSize(480, 300))));
    EXPECT_EQ(shots.cornersNotBackdrop(tileFrame), 0) << "the preview tile shows a square behind it";
    EXPECT_EQ(shots.cornersNotBackdrop(window->geometry()), 0) << "the preview window shows its background";
    // The bar and the previews are closed first, so that neither gets into the toolbar's picture.
    controller->hide(false);
    previews.closeAll();

    // No capture screens are supplied; the toolbar is placed by the frame computed below. Being
    // declared before the toolbar, this object also outlives it.
    CapturePickerWindows pickerWindows([] { return QList<CaptureScreen>(); });
    auto state = std::make_shared<CaptureToolbarState>(ScreenCaptureKind::area, 0);
    const QRectF frame = CapturePickerGeometry::toolbarFrame(CaptureWindows::globalFrame(visible));
    std::unique_ptr<CaptureToolbarPanel> toolbar = pickerWindows.makeToolbar(state, frame);
    toolbar->show();
    QTest::qWait(300);
    // Converts the toolbar's frame back to Qt's coordinates, which the screenshot helper is given
    // in the other tests too.
    const QRect toolbarRect = CaptureWindows::toolkitGeometry(toolbar->frame());
    shots.shoot(QStringLiteral("capture-toolbar"), toolbarRect);
    EXPECT_EQ(shots.cornersNotBackdrop(toolbarRect), 0) << "the capture toolbar shows specks at its corners";
    toolbar->hide();
}

} // namespace
