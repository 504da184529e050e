// Scripted status replies of QR codes for the fake's check_qrcode_login:
// each check of a code answers the next status of that code's list, and the
// last status repeats. A 200 carries the code's login data. Thread-safe: the
// handler runs on the fake's thread, the test sets and reads on its own.
#pragma once

#include "fake_service/FakeService.h"

#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QMutex>
#include <QString>

#include <memory>

class FakeQrScript {
public:
    FakeQrScript();

    void setStatuses(const QString& qrId, const QList<int>& statuses, const QJsonObject& loginData = QJsonObject());
    // Answers the checks; 206 for a code without a script. Hold it with the
    // script alive (the handler shares the script's state).
    FakeService::Handler handler() const;
    // How many checks of the code arrived.
    int checksOf(const QString& qrId) const;

private:
    struct Script {
        QList<int> statuses;
        QJsonObject loginData;
        int checks = 0;
    };
    struct State {
        mutable QMutex mutex;
        QMap<QString, Script> scripts;
    };
    std::shared_ptr<State> state;
};
