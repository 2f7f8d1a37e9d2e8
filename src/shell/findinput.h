#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>

// The addresses --input names: one a line, LF or CR LF, each line's bytes
// the address as typed; blank lines and lines that begin with # are left out.
QList<QByteArray> addressLines(QByteArrayView text);

struct AddressFile
{
    QList<QByteArray> addresses;
    QString problem; // for the user, naming the file, when it could not be read
};

// Reads the file whole ("-": standard input, to its end) before any find
// starts, so that a file that cannot be read stops the run before it takes
// a number.
AddressFile readAddressFile(const QString &path);
