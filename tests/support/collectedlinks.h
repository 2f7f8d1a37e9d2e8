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
        // Bytes before any hyperlink began are a fault of the scanner; kept as
        // a hyperlink of their own, so that the comparison shows them.
        if (links.isEmpty())
            links.append(QByteArrayLiteral("<bytes before linkBegun()>"));
        links.last().append(more);
    }

    QList<QByteArray> links;
};
