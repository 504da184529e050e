// What every window test shares: a home folder of its own (the stores live
// there), the published settings with the window radius 11, the fake
// service as the service base, and the fake engine cleared between tests.
#pragma once

#include "fake_service/FakeService.h"
#include "service/pojo/RMCConnectInfo.h"

#include <gtest/gtest.h>

#include <QString>
#include <QWidget>

#include <string>

// Made on first use, after the application object.
FakeService& windowFakeService();

// A list entry of the fake engine's checks: code and key derived from the id.
RMCConnectInfo listEntry(const std::string& connectId, const std::string& remark);

// The visible top-level window with that title, or null.
QWidget* visibleWindowTitled(const QString& title);

// A left click in the middle of the widget: press, release, delivered now.
void clickWidget(QWidget* widget);

class WindowTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
};
