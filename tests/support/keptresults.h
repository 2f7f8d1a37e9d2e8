#pragma once

#include "links/checkhistory.h"
#include "links/linkcheck.h"

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>

// Kept check results a test makes: by address, oldest first.
class KeptResults : public links::CheckHistory
{
public:
    void add(const QByteArray &address, links::CheckClass checkClass, const QString &status,
             const QDateTime &time)
    {
        m_results[address].append({checkClass, status, time});
    }

    QList<links::PastCheck> resultsOf(QByteArrayView address) const override
    {
        ++m_asked;
        return m_results.value(address.toByteArray());
    }

    // How many times resultsOf() was asked.
    qsizetype asked() const { return m_asked; }

private:
    QHash<QByteArray, QList<links::PastCheck>> m_results;
    mutable qsizetype m_asked = 0;
};
