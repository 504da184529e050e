/*
 * Serves scripted replies to QR login checks. Tests store a status list per code, and the handler
 * picks each check's status by how many checks that code has already had, counting under a mutex
 * it shares with the test thread.
 */
#include "fake_service/FakeQrScript.h"

#include "fake_service/FakeServiceEndpoints.h"

FakeQrScript::FakeQrScript() : state(std::make_shared<State>()) {}

void FakeQrScript::setStatuses(const QString& qrId, const QList<int>& statuses, const QJsonObject& loginData)
{
    QMutexLocker lock(&state->mutex);
    Script& script = state->scripts[qrId];
    script.statuses = statuses;
    script.loginData = loginData;
}

FakeService::Handler FakeQrScript::handler() const
{
    // The handler holds its own reference to the shared state.
    return [state = state](const FakeServiceRequest& request) {
        if (!request.envelope.accepted()) {
            return fake_endpoints::answer(401, "sign error");
        }
        const QString qrId = fake_endpoints::requestJson(request).value("qrcode_id").toString();
        int status = 206;
        QJsonObject data;
        {
            QMutexLocker lock(&state->mutex);
            // operator[] creates an entry for an unknown code, so its checks are counted as well.
            Script& script = state->scripts[qrId];
            if (!script.statuses.isEmpty()) {
                // With statuses {206, 200}, check 0 answers 206 and every later check answers 200.
                status = script.statuses.at(qMin(script.checks, script.statuses.size() - 1));
            }
            ++script.checks;
            if (status == 200) {
                data = script.loginData;
            }
        }
        return fake_endpoints::answer(status, QStringLiteral("status"), data);
    };
}

int FakeQrScript::checksOf(const QString& qrId) const
{
    QMutexLocker lock(&state->mutex);
    return state->scripts.value(qrId).checks;
}
