/*
 * Settles the scheme first, because the check for a slash must know where it ends.
 */
#include "retrieval/address.h"

#include "platform/ansitext.h"

QByteArray normaliseAddress(QByteArrayView typed)
{
    static constexpr QByteArrayView kHttp("http://");
    static constexpr QByteArrayView kHttps("https://");

    QByteArray address = ansi::lower(typed);
    qsizetype pathFrom = kHttp.size();
    if (address.startsWith(kHttps))
        pathFrom = kHttps.size(); // already has a scheme that can be fetched
    else if (!address.startsWith(kHttp))
        address.prepend(kHttp);

    if (address.indexOf('/', pathFrom) < 0)
        address.append('/');
    return address;
}
