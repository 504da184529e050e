// The flip view: two faces, the swap at the half turn in both directions,
// back before any flip, and repeated or reversed requests keeping the faces
// in step with the turn.

#include "widgets/support/widget_test_support.h"
#include "widgets/window/TansByYWindow.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QGraphicsProxyWidget>
#include <QLabel>
#include <QTimeLine>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>


namespace {

class FlipViewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        auto* content = new QLabel(QStringLiteral("content"));
        content->setObjectName(QStringLiteral("flipContent"));
        content->resize(200, 120);
        auto* menu = new QLabel(QStringLiteral("menu"));
        menu->setObjectName(QStringLiteral("flipMenu"));
        menu->resize(200, 120);
        view->addContentWidget(content)->addMenuWidget(menu);
        view->resize(220, 140);
        view->show();
    }

    bool contentShowing() const { return view->contentItem()->isVisible() && !view->menuItem()->isVisible(); }
    bool menuShowing() const { return !view->contentItem()->isVisible() && view->menuItem()->isVisible(); }
    bool finished() const
    {
        return view->flipTimeLine() != nullptr && view->flipTimeLine()->state() == QTimeLine::NotRunning;
    }

    std::unique_ptr<TansByYWindow> view = std::make_unique<TansByYWindow>();
};

// The angle an item's transform turns it by about the Y axis, from the
// horizontal scale of its matrix (cos a), in degrees 0..180.
double turnedBy(const QGraphicsItem* item)
{
    const double cosine = std::max(-1.0, std::min(1.0, item->transform().m11()));
    return std::acos(cosine) * 180.0 / M_PI;
}

} // namespace

TEST_F(FlipViewTest, ShowsTheContentWithTheMenuTurnedAwayAndBackDoesNothingFirst)
{
    EXPECT_TRUE(contentShowing());
    EXPECT_NEAR(turnedBy(view->menuItem()), 180.0, 0.5);
    view->back();
    EXPECT_EQ(view->flipTimeLine(), nullptr);
    spinFor(100);
    EXPECT_TRUE(contentShowing());
}

TEST_F(FlipViewTest, FowardTurnsToTheMenuAndBackTurnsToTheContent)
{
    view->foward();
    ASSERT_NE(view->flipTimeLine(), nullptr);
    EXPECT_EQ(view->flipTimeLine()->duration(), 500);
    ASSERT_TRUE(waitUntil([&] { return finished(); }));
    EXPECT_TRUE(menuShowing());
    EXPECT_NEAR(turnedBy(view->contentItem()), 180.0, 0.5);
    EXPECT_NEAR(turnedBy(view->menuItem()), 0.0, 0.5);

    QTimeLine* line = view->flipTimeLine();
    view->back();
    EXPECT_EQ(view->flipTimeLine(), line);
    ASSERT_TRUE(waitUntil([&] { return finished(); }));
    EXPECT_TRUE(contentShowing());
    EXPECT_NEAR(turnedBy(view->contentItem()), 0.0, 0.5);
    EXPECT_NEAR(turnedBy(view->menuItem()), 180.0, 0.5);
}

TEST_F(FlipViewTest, TheFacesSwapAtTheHalfTurnInBothDirections)
{
    std::vector<int> wrongFrames;
    view->foward();
    // Connected after the view's own step, so it sees each frame's outcome.
    QObject::connect(view->flipTimeLine(), &QTimeLine::frameChanged, [&](int frame) {
        const bool forward = view->flipTimeLine()->direction() == QTimeLine::Forward;
        const bool expectMenu = forward ? frame >= 90 : frame > 90;
        if ((expectMenu ? !menuShowing() : !contentShowing())) {
            wrongFrames.push_back(frame);
        }
    });
    ASSERT_TRUE(waitUntil([&] { return finished(); }));
    view->back();
    ASSERT_TRUE(waitUntil([&] { return finished(); }));
    EXPECT_TRUE(wrongFrames.empty()) << "first wrong frame " << wrongFrames.front();
}

TEST_F(FlipViewTest, ARepeatedFowardNeitherRestartsNorUnsettlesTheFaces)
{
    view->foward();
    ASSERT_TRUE(waitUntil([&] { return view->flipTimeLine()->currentFrame() > 120; }));
    const int reached = view->flipTimeLine()->currentFrame();
    view->foward();
    EXPECT_GE(view->flipTimeLine()->currentFrame(), reached);
    ASSERT_TRUE(waitUntil([&] { return finished(); }));
    EXPECT_TRUE(menuShowing());

    // Once the menu shows, another foward leaves the card as it is.
    view->foward();
    spinFor(150);
    EXPECT_TRUE(finished());
    EXPECT_TRUE(menuShowing());
    EXPECT_NEAR(turnedBy(view->menuItem()), 0.0, 0.5);
}

TEST_F(FlipViewTest, BackDuringAFlipTurnsRoundWhereItIs)
{
    view->foward();
    ASSERT_TRUE(waitUntil([&] { return view->flipTimeLine()->currentFrame() > 30; }));
    view->back();
    view->back();
    ASSERT_TRUE(waitUntil([&] { return finished(); }));
    EXPECT_TRUE(contentShowing());
    EXPECT_NEAR(turnedBy(view->contentItem()), 0.0, 0.5);
    // And the next foward still reaches the menu.
    view->foward();
    ASSERT_TRUE(waitUntil([&] { return finished(); }));
    EXPECT_TRUE(menuShowing());
}
