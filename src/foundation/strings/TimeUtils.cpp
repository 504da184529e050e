#include "foundation/strings/TimeUtils.h"

#include <QDateTime>

namespace {

// China time is a fixed UTC + 8 h; the machine's own zone must not matter,
// because the service checks request signatures against it.
constexpr long long kChinaOffsetMs = 28800LL * 1000;

} // namespace

long long TimeUtils::getCurrectTimeMils()
{
    return QDateTime::currentMSecsSinceEpoch();
}

std::string TimeUtils::getCurrectUtfFormatString()
{
    return formatChinaTime(getCurrectTimeMils());
}

std::string TimeUtils::formatChinaTime(long long msSinceEpoch)
{
    return QDateTime::fromMSecsSinceEpoch(msSinceEpoch + kChinaOffsetMs, Qt::UTC)
        .toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))
        .toStdString();
}
