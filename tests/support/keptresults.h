#pragma once

#include "links/keptchecks.h"
#include "links/linkcheck.h"

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>

// Kept check results a test makes: by address, oldest first.
class KeptResults : public links::KeptChecks
{
public:
    void add(const QByteArray &address, links::CheckClass checkClass, const QString &status,
             const QDateTime &time)
    {
        m_results[links::CheckTable::keyOf(address)].append({checkClass, status, time});
    }

    QList<links::KeptCheck> resultsOf(quint64 key) const override
    {
        ++m_asked;
        return m_results.value(key);
    }

    // How many times resultsOf() was asked.
    qsizetype asked() const { return m_asked; }

private:
    QHash<quint64, QList<links::KeptCheck>> m_results;
    mutable qsizetype m_asked = 0;
};
