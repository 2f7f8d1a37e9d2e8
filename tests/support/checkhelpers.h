#pragma once

// What the tests of transfers and link checks ask of a FaultHttpServer and
// the limits they check with.

#include "net/transferresult.h"
#include "support/faultserver.h"

#include <QByteArrayList>

#include <chrono>

// Gives up on a silent server after about a second.
inline net::TransferLimits shortLimits()
{
    net::TransferLimits limits;
    limits.connect = std::chrono::milliseconds(1000);
    limits.lowSpeedBytes = 1;
    limits.lowSpeedWindow = std::chrono::seconds(1);
    return limits;
}

// An answer to a HEAD: the headers of a page with a body it does not send.
inline FaultResponse headAnswer(int code, const QByteArray &reason)
{
    return FaultResponse::raw(FaultResponse::head(
        code, reason, {{"Content-Type", "text/html"}, {"Content-Length", "5000"}}));
}

// "METHOD path" of each request the server saw, in order.
inline QByteArrayList requestLines(const FaultHttpServer &server)
{
    QByteArrayList lines;
    for (const FaultHttpServer::Request &request : server.requests())
        lines << request.method + ' ' + request.path;
    return lines;
}

// Every value of the field in the request, in order.
inline QByteArrayList fieldValues(const FaultHttpServer::Request &request, const QByteArray &name)
{
    QByteArrayList values;
    for (const auto &[field, value] : request.headers) {
        if (field.compare(name, Qt::CaseInsensitive) == 0)
            values << value;
    }
    return values;
}
