/*
 * Carries out a page's clicks and keys on its VirtualScreen, at points relative to the page's main
 * window. fill empties a box with ctrl+a and BackSpace before typing into it.
 */
#include "e2e/support/LoginPage.h"

#include "e2e/support/VirtualScreen.h"

void LoginPage::click(QPoint at) const
{
    screen->click(window, at.x(), at.y());
}

void LoginPage::fill(QPoint box, const QString& text) const
{
    click(box);
    screen->key(QStringLiteral("ctrl+a"));
    screen->key(QStringLiteral("BackSpace"));
    if (!text.isEmpty()) {
        screen->type(text);
    }
}

void LoginPage::key(const QString& keyName) const
{
    screen->key(keyName);
}

QRect LoginPage::geometry() const
{
    return screen->windowGeometry(window);
}
