/*
 * Converts QSysInfo's kernel type and product name into UTF-8 std::string values, unchanged.
 */
#include "foundation/device/SystemInfo.h"

#include <QString>
#include <QSysInfo>

std::string SystemInfo::kernelType()
{
    return QSysInfo::kernelType().toStdString();
}

std::string SystemInfo::prettyProductName()
{
    return QSysInfo::prettyProductName().toStdString();
}
