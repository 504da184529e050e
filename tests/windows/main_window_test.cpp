// The main window as a page host: its size for every mode at both radii,
// the look that follows the radius, page switching, the stacking of the top
// bar and the about page, the window drag and the title buttons.
#include "widgets/button/ImageView.h"
#include "widgets/support/without_compositor.h"
#include "widgets/title/WindowCloseButton.h"
#include "windows/about/AboutWindow.h"
#include "windows/login/LoginWindow.h"
#include "windows/main/LoginContain.h"
#include "windows/main/MainWindow.h"
#include "windows/private/LoginPriWindow.h"
#include "windows/qr/QrLoginWindow.h"
#include "windows/select/AccountSelectWindow.h"
#include "windows/support/WindowTest.h"

#include <QDate>
#include <QGraphicsDropShadowEffect>
#include <QLabel>
#include <QMouseEvent>
#include <QtTest/QTest>

#include <map>
#include <memory>
#include <utility>
#include <vector>

namespace {

// Each test builds its own window through makeWindow, or directly when it needs another
// constructor argument, and reaches it through the raw pointer.
class MainWindowTest : public WindowTest {
protected:
    MainWindow* makeWindow()
    {
        window = new MainWindow(nullptr, true);
        window->show();
        // Processes the events the show posts, so the first page is laid out and visible before
        // the test looks at it.
        QCoreApplication::processEvents();
        return window;
    }

    // Every page of the window with its mode.
    std::map<int, QWidget*> pages() const
    {
        // Each getter builds its page if it does not exist yet, so calling pages() builds every
        // page, hidden.
        return {{ShowModeLogin, window->getLoginWindow()},
                {ShowModePrivateCloud, reinterpret_cast<QWidget*>(window->getLoginPriWindow())},
                {ShowModeQrCode, reinterpret_cast<QWidget*>(window->getQrLoginWindow())},
                {ShowModeSelectAccount, reinterpret_cast<QWidget*>(window->getAccountSelectWindow())},
                {ShowModeAbout, window->getAboutWindow()}};
    }

    // A release carries no held buttons; a press or move holds the given button, and RightButton
    // passed with a move keeps the right button held. The event goes straight to the window, so
    // the window's own mouse handlers see it, not a child's.
    void sendMouse(QEvent::Type type, Qt::MouseButton button, const QPoint& global)
    {
        const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(button);
        QMouseEvent event(type, window->mapFromGlobal(global), global, button, held, Qt::NoModifier);
        QCoreApplication::sendEvent(window, &event);
    }

    MainWindow* window = nullptr;
};

// Each second start opens another login window; each one making its own icon
// would leave another set of its pixmaps in Qt's pixmap cache.
TEST_F(MainWindowTest, EveryLoginWindowShowsTheOneSharedProgramIcon)
{
    makeWindow();
    const std::unique_ptr<MainWindow> next(new MainWindow(nullptr, true));
    ASSERT_FALSE(window->windowIcon().isNull());
    // Equal cache keys show that both windows hold the same icon data rather than separate copies.
    EXPECT_EQ(window->windowIcon().cacheKey(), next->windowIcon().cacheKey());
}

TEST_F(MainWindowTest, TheWindowFitsEachPageAtBothRadii)
{
    const std::map<int, QSize> pageSizes = {
        {1, {420, 333}}, {2, {420, 273}}, {3, {421, 298}}, {4, {420, 286}}, {5, {420, 300}}};
    const std::map<int, QSize> roundedSizes = {
        {1, {444, 357}}, {2, {444, 297}}, {3, {445, 322}}, {4, {444, 310}}, {5, {444, 324}}};
    for (const int radius : {11, 0}) {
        SCOPED_TRACE(radius);
        useRadius(radius);
        makeWindow();
        EXPECT_EQ(window->testAttribute(Qt::WA_TranslucentBackground), radius > 0);
        EXPECT_TRUE(window->windowFlags() & Qt::FramelessWindowHint);
        EXPECT_EQ(window->contentsMargins(), QMargins(radius + 1, radius + 1, radius, radius));
        EXPECT_NE(qobject_cast<QGraphicsDropShadowEffect*>(window->getContainer()->graphicsEffect()), nullptr);
        EXPECT_EQ(window->windowTitle(), "登录");
        for (const auto& [mode, pageSize] : pageSizes) {
            SCOPED_TRACE(mode);
            window->setShowMode(mode);
            // The window is the page plus the contents margins plus one pixel on each axis, e.g.
            // 420 + 12 + 11 + 1 = 444 wide at radius 11, and 420 + 1 + 0 + 1 = 422 at radius 0.
            const QSize expected = radius == 11 ? roundedSizes.at(mode) : pageSize + QSize(2, 2);
            EXPECT_EQ(window->size(), expected);
            EXPECT_EQ(window->getContainer()->size(), pageSize);
            EXPECT_EQ(pages().at(mode)->size(), pageSize);
        }
        // Closed so the next radius gets a newly built window that reads the new setting.
        window->close();
    }
}

TEST_F(MainWindowTest, WithoutACompositorTheRoundedWindowKeepsItsSizesAndPaintsItsMarginWhite)
{
    useRadius(11);
    const WithoutCompositor noCompositor;
    makeWindow();
    EXPECT_FALSE(window->testAttribute(Qt::WA_TranslucentBackground));
    EXPECT_EQ(window->getContainer()->graphicsEffect(), nullptr);
    EXPECT_EQ(window->contentsMargins(), QMargins(12, 12, 11, 11));
    window->setShowMode(ShowModePrivateCloud);
    // Mode 2's page is 420 by 273, so the window keeps the rounded size 444 by 297 even though
    // nothing is translucent.
    EXPECT_EQ(window->size(), QSize(444, 297));

    const QImage image = grabImage(window);
    const QColor frame(170, 170, 170);
    // The grey frame lies on the window's outer edge: column 0, and row 296, the last of 297.
    EXPECT_EQ(image.pixelColor(0, 150), frame);
    EXPECT_EQ(image.pixelColor(222, 296), frame);
    // The shadow margin and the container's rounded corner: white, opaque.
    for (const QPoint& at : {QPoint(5, 150), QPoint(222, 290), QPoint(13, 13), QPoint(430, 283)}) {
        EXPECT_EQ(image.pixelColor(at), QColor(Qt::white)) << at.x() << "," << at.y();
    }
    // Asking for the shadow again gives none.
    window->boundGraphicsEffectEnable(true);
    EXPECT_EQ(window->getContainer()->graphicsEffect(), nullptr);
    window->close();
}

// The edge is painted by the radius the window was laid out with; a paint
// reads no settings file (a login window is repainted on every keystroke).
TEST_F(MainWindowTest, WithoutACompositorAPaintKeepsTheRadiusTheWindowWasLaidOutWith)
{
    useRadius(11);
    const WithoutCompositor noCompositor;
    makeWindow();
    g_cappSetting->setWindowRadius(0);
    // The setting drops to 0 only after the layout; the expected grey is the same edge pixel the
    // previous test finds at radius 11.
    EXPECT_EQ(grabImage(window).pixelColor(0, 150), QColor(170, 170, 170));
    window->close();
}

TEST_F(MainWindowTest, TheContainerIsWhiteWithAGreyEdgeOnlyWhenSquare)
{
    for (const int radius : {11, 0}) {
        SCOPED_TRACE(radius);
        // Its own painting, without the shadow the window gives it.
        LoginContain container(nullptr, radius);
        container.setSize(420, 286);
        // Translucent, so a rounded corner shows through as transparent, which the alpha check at
        // (0, 0) relies on.
        container.setAttribute(Qt::WA_TranslucentBackground);
        const QImage image = grabImage(&container);
        const QColor edge = radius == 0 ? QColor(170, 170, 170) : QColor(Qt::white);
        // The four checks sample the middle of the bottom, right, left and top edges of the 420 by
        // 286 container.
        EXPECT_EQ(image.pixelColor(210, 285), edge);
        EXPECT_EQ(image.pixelColor(419, 143), edge);
        EXPECT_EQ(image.pixelColor(0, 143), edge);
        EXPECT_EQ(image.pixelColor(210, 0), edge);
        EXPECT_EQ(image.pixelColor(210, 143), QColor(Qt::white));
        if (radius > 0) {
            EXPECT_EQ(image.pixelColor(0, 0).alpha(), 0);
        }
    }
}

TEST_F(MainWindowTest, OnlyTheRequestedPageIsShownAndOtherModesHideAll)
{
    makeWindow();
    for (const auto& [mode, page] : pages()) {
        // pages() built every page, yet only the login page is shown at first.
        EXPECT_EQ(page->isVisible(), mode == ShowModeLogin) << mode;
    }
    window->setShowMode(ShowModeSelectAccount);
    for (const auto& [mode, page] : pages()) {
        EXPECT_EQ(page->isVisible(), mode == ShowModeSelectAccount) << mode;
    }

    const QSize size = window->size();
    // Modes 0 and 6 name no page: every page is hidden, the size stays, and the value is still
    // stored as the current mode.
    for (const int outside : {0, 6}) {
        window->setShowMode(outside);
        for (const auto& [mode, page] : pages()) {
            EXPECT_FALSE(page->isVisible()) << mode;
        }
        EXPECT_EQ(window->size(), size);
        EXPECT_EQ(window->getCurrentMode(), outside);
    }
}

TEST_F(MainWindowTest, TheAboutPageReturnsToThePageShownBefore)
{
    makeWindow();
    // The select page comes first, so returning to it shows the about page remembers the mode it
    // was opened from and does not fall back to the login page.
    for (const int before : {ShowModeSelectAccount, ShowModeLogin}) {
        window->setShowMode(before);
        window->setShowMode(ShowModeAbout);
        EXPECT_EQ(window->getAboutWindow()->getLastMainMode(), before);
        auto* close = window->getAboutWindow()->findChild<QWidget*>("closeLabel");
        ASSERT_TRUE(close->isVisible());
        clickWidget(close);
        EXPECT_EQ(window->getCurrentMode(), before);
        EXPECT_TRUE(pages().at(before)->isVisible());
        EXPECT_FALSE(window->getAboutWindow()->isVisible());
    }
}

// The about page is built when first shown, which may be days after the
// window opened: its copyright line keeps the year of the opening day.
TEST_F(MainWindowTest, TheAboutPageShowsTheYearTheWindowWasOpened)
{
    const QDate newYearsEve(QDate::currentDate().year() - 1, 12, 31);
    window = new MainWindow(nullptr, true, newYearsEve);
    window->show();
    window->setShowMode(ShowModeAbout);
    const QString copyright = window->getAboutWindow()->findChild<QLabel*>("copyrightLabel")->text();
    EXPECT_TRUE(copyright.startsWith(QStringLiteral("Copyright © %1 ").arg(newYearsEve.year())))
        << copyright.toStdString();
}

// The round icon buttons beside the pages' fields carry their page.
TEST_F(MainWindowTest, EveryExpandButtonIsTaggedWithItsPage)
{
    makeWindow();
    LoginWindow* login = window->getLoginWindow();
    const std::vector<std::pair<ImageView*, QWidget*>> buttons = {
        {login->findChild<QWidget*>("accountRow")->findChild<ImageView*>("expand"), login},
        {login->findChild<QWidget*>("connIdRow")->findChild<ImageView*>("expand"), login},
        {window->getAccountSelectWindow()->findChild<ImageView*>("expandIcon"), window->getAccountSelectWindow()},
        {window->getLoginPriWindow()->findChild<ImageView*>("historyIcon"), window->getLoginPriWindow()},
    };
    for (const auto& [button, page] : buttons) {
        ASSERT_NE(button, nullptr) << page->metaObject()->className();
        EXPECT_EQ(button->getTag(), page) << page->metaObject()->className();
        // Every one of the four buttons is 35 by 35, whichever page carries it.
        EXPECT_EQ(button->size(), QSize(35, 35));
    }
}

TEST_F(MainWindowTest, TheTopBarLiesOverThePagesButUnderTheAboutPage)
{
    makeWindow();
    LoginContain* container = window->getContainer();
    QWidget* bar = container->findChild<QWidget*>("topBar");
    ASSERT_NE(bar, nullptr);
    // The bar starts 9 pixels above the container's top edge and covers its top 63 pixels.
    EXPECT_EQ(bar->geometry(), QRect(0, -9, 420, 72));

    window->setShowMode(ShowModeSelectAccount);
    QWidget* hit = container->childAt(10, 10);
    // At (10, 10) the selection page lies under the bar, so the hit is the bar, one of its
    // children, or nothing, never the page.
    EXPECT_TRUE(hit == nullptr || hit == bar || bar->isAncestorOf(hit));

    QWidget* arrow = bar->findChild<QWidget*>("showFunBtn");
    const QPoint onArrow = arrow->mapTo(container, arrow->rect().center());
    // Found through childAt, the same hit test a click would get, so the arrow is clickable while
    // a page is shown and is covered once the about page is up.
    EXPECT_EQ(container->childAt(onArrow), arrow);
    window->setShowMode(ShowModeAbout);
    hit = container->childAt(onArrow);
    ASSERT_NE(hit, nullptr);
    EXPECT_TRUE(window->getAboutWindow()->isAncestorOf(hit));
}

TEST_F(MainWindowTest, PagesNoRoadNeedsAtOnceAreBuiltWhenFirstAskedFor)
{
    makeWindow();
    LoginContain* container = window->getContainer();
    // With the window: the login page and the QR-code page.
    EXPECT_NE(container->findChild<LoginWindow*>(), nullptr);
    EXPECT_NE(container->findChild<QrLoginWindow*>(), nullptr);
    // Only the pages listed above exist once the window is shown; the other three are still
    // missing.
    EXPECT_EQ(container->findChild<AccountSelectWindow*>(), nullptr);
    EXPECT_EQ(container->findChild<AboutWindow*>(), nullptr);
    EXPECT_EQ(container->findChild<LoginPriWindow*>(), nullptr);
    // Closing with none of the others built reaches the pages that exist.
    window->close();
    EXPECT_FALSE(window->isVisible());
    window->show();

    // Asked for by its mode, or by its getter, a page joins the container
    // hidden and is built once.
    window->setShowMode(ShowModeAbout);
    AboutWindow* about = container->findChild<AboutWindow*>();
    ASSERT_NE(about, nullptr);
    EXPECT_TRUE(about->isVisible());
    AccountSelectWindow* select = window->getAccountSelectWindow();
    ASSERT_NE(select, nullptr);
    EXPECT_EQ(select->parentWidget(), container);
    EXPECT_FALSE(select->isVisible());
    // A second call returns the same page, so the getter builds it only once.
    EXPECT_EQ(window->getAccountSelectWindow(), select);
    QWidget* bar = container->findChild<QWidget*>("topBar");
    const QList<QObject*> order = container->children();
    // Qt stacks a widget's children in the order of this list, later above earlier, so the index
    // comparisons give the stacking of the pages against the bar.
    EXPECT_LT(order.indexOf(select), order.indexOf(bar)) << "a later page still lies under the top bar";
    EXPECT_GT(order.indexOf(about), order.indexOf(bar)) << "but the about page above it";
    window->setShowMode(ShowModeSelectAccount);
    EXPECT_TRUE(select->isVisible());
    EXPECT_FALSE(about->isVisible());
}

TEST_F(MainWindowTest, ALeftDragMovesTheWindowByTheCursorsMovement)
{
    makeWindow();
    const QPoint start = window->pos();
    const QPoint grip = window->mapToGlobal(QPoint(5, 5));
    sendMouse(QEvent::MouseButtonPress, Qt::LeftButton, grip);
    sendMouse(QEvent::MouseMove, Qt::LeftButton, grip + QPoint(30, 17));
    sendMouse(QEvent::MouseMove, Qt::LeftButton, grip + QPoint(-12, 40));
    sendMouse(QEvent::MouseButtonRelease, Qt::LeftButton, grip + QPoint(-12, 40));
    // The window follows the cursor's offset from the press, so only the last move counts: the
    // first move by (30, 17) is overridden, and the window ends 12 left and 40 down.
    EXPECT_EQ(window->pos(), start + QPoint(-12, 40));

    // After the release, and with the right button, nothing drags.
    const QPoint rest = window->pos();
    sendMouse(QEvent::MouseMove, Qt::NoButton, grip + QPoint(50, 50));
    sendMouse(QEvent::MouseButtonPress, Qt::RightButton, grip);
    sendMouse(QEvent::MouseMove, Qt::RightButton, grip + QPoint(20, 20));
    // A move with no button held after the release, and a drag with the right button, both leave
    // the position unchanged.
    EXPECT_EQ(window->pos(), rest);
}

TEST_F(MainWindowTest, TheCloseButtonHidesTheWindowAndKeepsItsPages)
{
    makeWindow();
    auto* close = window->findChild<WindowCloseButton*>("closeButton");
    ASSERT_NE(close, nullptr);
    QEvent enter(QEvent::Enter);
    // The button reacts to a click only once the pointer is over it, so an Enter event is sent
    // first.
    QCoreApplication::sendEvent(close, &enter);
    clickWidget(close);
    EXPECT_FALSE(window->isVisible());
    EXPECT_NE(window->getLoginWindow(), nullptr);
    window->show();
    // The window was hidden, not destroyed: showing it again brings back the same login page,
    // visible.
    EXPECT_TRUE(window->getLoginWindow()->isVisible());
}

TEST_F(MainWindowTest, TheMinimiseButtonMinimises)
{
    makeWindow();
    QWidget* minimise = window->findChild<QWidget*>("minButton");
    ASSERT_NE(minimise, nullptr);
    QEvent enter(QEvent::Enter);
    QCoreApplication::sendEvent(minimise, &enter);
    clickWidget(minimise);
    // The minimised state is polled rather than read at once, giving the window state time to
    // change after the click.
    EXPECT_TRUE(waitUntil([this] { return window->isMinimized(); }));
}

} // namespace
