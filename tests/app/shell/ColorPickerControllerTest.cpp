/*
 * Drives a ColorPickerController with a hand-moved clock and a captured reply, so the pause before
 * the sampler opens and the answer to it happen exactly when a test says. A start leads, once the
 * clock has passed the pause, to the sampler callback, which stores the answer function; calling
 * that function ends the picking and hands on a colour only if it is valid. The conversion of
 * colour components to bytes goes through static functions and needs no fixture.
 */
#include "app/shell/ColorPickerController.h"
#include "tests/app/shell/ShellFixture.h"

#include <gtest/gtest.h>

#include <limits>

using namespace brovik;
using namespace brovik::testing;

namespace {

using namespace std::chrono_literals;

// A colour picker over a sampler the test answers, and a clock it moves.
struct PickerFixture {
    PickerFixture() {
        picker = std::make_unique<ColorPickerController>(
            [this](ColorPickerController::Answer answer) {
                ++samplers;
                // Kept rather than called, so the sampler counts as open until the test answers.
                pending = std::move(answer);
            },
            [this] { ++prepared; }, [this](const PickedColor& color) { picked.push_back(color); }, &clock);
    }
    void answer(const std::optional<QColor>& color) {
        ASSERT_TRUE(pending);
        // Emptied before the call, so each stored answer is used once and a second answer without
        // a new sampler fails the assertion above.
        std::exchange(pending, nullptr)(color);
    }

    ManualClock clock;
    int samplers = 0;
    int prepared = 0;
    ColorPickerController::Answer pending;
    std::vector<PickedColor> picked;
    // Declared last and so destroyed first, while the clock and the members its callbacks write to
    // still exist.
    std::unique_ptr<ColorPickerController> picker;
};

struct Components {
    double red, green, blue, alpha;
    int r, g, b, a;
};

TEST(ColorPickerController, ComponentsRoundHalfAwayFromZeroAndClampWithNotANumberAsFull) {
    const Components cases[] = {
        {0.5, 0.25, 1.0, 1.0, 128, 64, 255, 255},  // 127.5 rounds up, 63.75 to 64
        {1.02, -0.01, 0.5, 1.0, 255, 0, 128, 255}, // a wide-gamut colour, clamped
        {1.0 / 255, 254.0 / 255, 0.0, 128.0 / 255, 1, 254, 0, 128},
    };
    for (const Components& c : cases) {
        // QColor holds 1.02 and -0.01 in its extended RGB form instead of turning invalid, so the
        // clamping is left to pickedColor.
        const auto color = ColorPickerController::pickedColor(
            QColor::fromRgbF(float(c.red), float(c.green), float(c.blue), float(c.alpha)), QDateTime());
        ASSERT_TRUE(color);
        EXPECT_EQ(int(color->red), c.r) << c.red;
        EXPECT_EQ(int(color->green), c.g) << c.green;
        EXPECT_EQ(int(color->blue), c.b) << c.blue;
        EXPECT_EQ(int(color->alpha), c.a) << c.alpha;
    }
    // NaN compares false with every number, so its result is a rule of its own, while the
    // infinities clamp to the nearer end.
    EXPECT_EQ(ColorPickerController::component(std::numeric_limits<double>::quiet_NaN()), 255);
    EXPECT_EQ(ColorPickerController::component(-std::numeric_limits<double>::infinity()), 0);
    EXPECT_EQ(ColorPickerController::component(std::numeric_limits<double>::infinity()), 255);
    EXPECT_EQ(ColorPickerController::component(1.3), 255);
    EXPECT_EQ(ColorPickerController::component(-0.4), 0);
    // 0.998 * 255 is 254.49, just below the half.
    EXPECT_EQ(ColorPickerController::component(0.998), 254);
    EXPECT_EQ(ColorPickerController::component(0.5), 128); // 127.5: the half goes up
    // A colour in another model is converted; no colour at all is none.
    const auto fromHsv = ColorPickerController::pickedColor(QColor::fromHsv(0, 255, 255), QDateTime());
    ASSERT_TRUE(fromHsv);
    EXPECT_EQ(std::tuple(fromHsv->red, fromHsv->green, fromHsv->blue), std::tuple(255, 0, 0));
    EXPECT_FALSE(ColorPickerController::pickedColor(QColor(), QDateTime()));
}

TEST(ColorPickerController, TwoQuickStartsOpenOneSamplerAfterThePauseAndThePickCarriesItsTime) {
    PickerFixture fixture;
    ColorPickerController& picker = *fixture.picker;
    picker.start();
    picker.start();
    EXPECT_TRUE(picker.isPicking());
    // Preparation runs at the first start, before the pause, and the second start does not repeat
    // it.
    EXPECT_EQ(fixture.prepared, 1);
    fixture.clock.advance(149ms);
    EXPECT_EQ(fixture.samplers, 0); // still pausing
    fixture.clock.advance(1ms);
    EXPECT_EQ(fixture.samplers, 1);
    // A start while the sampler is open is ignored; a whole second would have let another pause
    // run out.
    picker.start();
    fixture.clock.advance(1s);
    EXPECT_EQ(fixture.samplers, 1);
    EXPECT_TRUE(picker.isPicking());

    fixture.answer(QColor::fromRgbF(0.5f, 0.25f, 1.0f));
    EXPECT_FALSE(picker.isPicking());
    ASSERT_EQ(fixture.picked.size(), 1u);
    const PickedColor& color = fixture.picked.front();
    EXPECT_EQ(std::tuple(color.red, color.green, color.blue, color.alpha), std::tuple(128, 64, 255, 255));
    EXPECT_EQ(color.pickedAt, fixture.clock.now());

    // Once answered, the next start opens the sampler again.
    picker.start();
    fixture.clock.advance(150ms);
    EXPECT_EQ(fixture.samplers, 2);
}

TEST(ColorPickerController, ACancelOrAColourWithoutSRGBFormHandsNothingOn) {
    PickerFixture fixture;
    fixture.picker->start();
    fixture.clock.advance(150ms);
    fixture.answer(std::nullopt);
    EXPECT_FALSE(fixture.picker->isPicking());
    fixture.picker->start();
    fixture.clock.advance(150ms);
    // An invalid colour is still an answer, so it ends the picking as a cancel does.
    fixture.answer(QColor());
    EXPECT_FALSE(fixture.picker->isPicking());
    EXPECT_TRUE(fixture.picked.empty());
}

TEST(ColorPickerController, APickerGoneDuringThePauseShowsNoSamplerAndALateAnswerIsDropped) {
    PickerFixture fixture;
    fixture.picker->start();
    fixture.picker.reset();
    fixture.clock.advance(1s);
    EXPECT_EQ(fixture.samplers, 0);

    PickerFixture answeredLate;
    answeredLate.picker->start();
    answeredLate.clock.advance(150ms);
    // Taken out first, so the answer outlives the picker it came from.
    ColorPickerController::Answer answer = std::exchange(answeredLate.pending, nullptr);
    answeredLate.picker.reset();
    answer(QColor(Qt::red));
    EXPECT_TRUE(answeredLate.picked.empty());
}

} // namespace
