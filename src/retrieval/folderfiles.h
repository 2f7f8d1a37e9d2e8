#pragma once

#include <QString>

#include <optional>

// The names of the files the program keeps in its folder: the counter, its
// lock, the numbered link files and the drafts that become them. Paths are
// returned with "/" separators; pass them through QDir::toNativeSeparators()
// before showing them.
namespace folderfiles {

// name in the program folder.
QString inFolder(const QString &programFolder, const QString &name);
// "data.dat", the retrieval counter.
QString counterFilePath(const QString &programFolder);
// "data.dat.lock", there only while a number is taken (FolderLock).
QString lockFilePath(const QString &programFolder);
// The link file for retrieval number n: "<n>qvn.htm".
QString linkFilePath(const QString &programFolder, int number);
// The number a link file's name gives, when it is one ("<n>qvn.htm", n as
// linkFilePath() writes it); empty for any other name.
std::optional<int> linkFileNumber(const QString &name);
// "journal.tsv", one line per stored retrieval (journal.h).
QString journalFilePath(const QString &programFolder);

// A draft's name, ".quorvane-<16 hex digits>.part", made of the given bits.
QString draftName(quint64 bits);
// Whether a name read from a folder listing, as its bytes, may be a draft:
// its length and its ends, which pass over any other name at little cost;
// isDraftName() has the last word.
bool mayBeDraftName(const char *name);
// Drafts are named by sixteen hex digits; nothing else is ever taken for one.
bool isDraftName(const QString &name);

} // namespace folderfiles
