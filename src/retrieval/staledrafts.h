#pragma once

#include <QString>

// Removes the drafts in folder whose writer has gone (a crash, a kill). Never
// touches a file that is not one of the program's drafts, nor one that a live
// copy of the program holds.
void removeStaleDrafts(const QString &folder);
