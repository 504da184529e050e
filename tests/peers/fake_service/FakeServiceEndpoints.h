// The fake's answers to the enciphered calls of the presenters, installed
// as the routes of those paths by serveEndpoints. Each endpoint checks the request JSON itself (the
// keys it needs, every value a JSON text) and answers the service's usual
// success, or "Result" 400 when the request is not what the service takes.
#pragma once

#include "fake_service/FakeService.h"

#include <QJsonObject>
#include <QString>

namespace fake_endpoints {

// The deciphered request JSON; empty when it is not a JSON object.
QJsonObject requestJson(const FakeServiceRequest& request);

// 200 with {"Data": data, "Msg": msg, "Result": result, "State": the request's state}, enciphered.
FakeReply answer(int result, const QString& msg, const QJsonObject& data = QJsonObject());

// The usual answer of a presenter endpoint; false for other paths. A
// request whose envelope failed the checks gets "Result" 401.
bool defaultAnswer(const FakeServiceRequest& request, FakeReply* reply);

// Routes every presenter endpoint of the fake to defaultAnswer; a test may
// replace any of them afterwards with setRoute.
void serveEndpoints(FakeService& fake);

} // namespace fake_endpoints
