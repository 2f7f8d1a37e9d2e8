#pragma once

#include "report/hyperlinkscan.h"

#include <QByteArray>
#include <QList>

// Keeps every hyperlink a scanner hands over, to compare with the reference scan.
class CollectedLinks final : public HyperlinkSink
{
public:
    void linkBegun() override { links.append(QByteArray()); }
    void linkContinues(QByteArrayView more) override
    {
        Q_ASSERT(!links.isEmpty());
        links.last().append(more);
    }

    QList<QByteArray> links;
};
