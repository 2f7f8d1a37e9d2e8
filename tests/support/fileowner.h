#pragma once

#include <QFile>
#include <QString>

#include <sys/stat.h>
#include <unistd.h>

// Owners and modes of the files a test makes. User and group ids are given as
// numbers, kSelf standing for the user running the test and its group.
constexpr int kSelf = -1;

inline int userId(int id)
{
    return id == kSelf ? int(::geteuid()) : id;
}

inline int groupId(int id)
{
    return id == kSelf ? int(::getegid()) : id;
}

// The file's status; st_ino is 0 when there is no such file.
inline struct stat statOf(const QString &path)
{
    struct stat info
    {
    };
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        info.st_ino = 0;
    return info;
}

// Gives path (a symbolic link itself, not its target) this owner and group.
inline bool own(const QString &path, int uid, int gid)
{
    return ::lchown(QFile::encodeName(path).constData(), uid_t(userId(uid)), gid_t(groupId(gid)))
           == 0;
}

// The user and the group of the same number.
inline bool own(const QString &path, int id)
{
    return own(path, id, id);
}

inline bool setMode(const QString &path, int mode)
{
    return ::chmod(QFile::encodeName(path).constData(), mode_t(mode)) == 0;
}
