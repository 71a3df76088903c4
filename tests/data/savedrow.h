#pragma once

#include <QString>
#include <QStringList>

namespace torvane::testing {

/// The member row torvane_saver writes for key, in column order, as the cursor reads it back.
/// Every seventh row carries a long address, so it spans several pages of the file.
inline QStringList savedRow(qint64 key)
{
    QString address = QStringLiteral("%1 O'Brien Road, मुंबई").arg(key);
    if (key % 7 == 0)
        address += QString(6000, u'#');
    return {QString::number(key), QStringLiteral("Member %1 🏋️").arg(key), address,
        QStringLiteral("%1.5").arg(40 + key % 80),
        key % 2 ? QStringLiteral("Male") : QStringLiteral("Female"),
        QString::number(18 + key % 60)};
}

} // namespace torvane::testing
