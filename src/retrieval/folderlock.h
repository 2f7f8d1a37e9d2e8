#pragma once

#include "files/descriptor.h"

#include <QString>

// The program folder's lock ("data.dat.lock", there only while it is held):
// taken around every step that gives out a number or names one of the
// program's files, so that copies of the program working in one folder at
// once never share a number. Released with the object, or by the system when
// the process ends (a lock file left by a crash locks nothing).
class FolderLock
{
public:
    explicit FolderLock(const QString &folder);
    ~FolderLock();
    FolderLock(const FolderLock &) = delete;
    FolderLock &operator=(const FolderLock &) = delete;

    // Waits up to waitMs for the lock; false with error() set when it cannot
    // be had.
    bool acquire(int waitMs = 5000);
    const QString &error() const { return m_error; }
    // Whether acquire() failed only because another process held the lock.
    bool isBusy() const { return m_busy; }

private:
    QString m_path;
    QString m_error;
    bool m_busy = false;
    files::Descriptor m_fd;
};
