#include "text/utf8.h"

#include <QStringDecoder>

namespace text {

bool isUtf8(QByteArrayView bytes)
{
    return bytes.isValidUtf8();
}

QString fromUtf8(QByteArrayView bytes)
{
    // QString::fromUtf8() would drop a leading byte-order mark.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless
                                                     | QStringDecoder::Flag::ConvertInitialBom);
    return decoder.decode(bytes);
}

} // namespace text
