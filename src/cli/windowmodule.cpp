#include "cli/windowmodule.h"

#include <QDir>
#include <QFileInfo>
#include <QLibrary>

QString windowModuleName()
{
    return QStringLiteral("quorvane-window.so");
}

QStringList windowModulePaths(const QString &executableFolder)
{
    const QString folder = QDir::cleanPath(QDir::fromNativeSeparators(executableFolder));
    return {folder + u'/' + windowModuleName(),
            QDir::cleanPath(folder + QStringLiteral("/" QUORVANE_WINDOW_MODULE_FOLDER "/")
                            + windowModuleName())};
}

WindowModule loadWindowModule(const QString &executableFolder)
{
    const QStringList paths = windowModulePaths(executableFolder);
    for (const QString &path : paths) {
        if (!QFileInfo(path).isFile())
            continue;
        // The first one there is the program's own: another copy further on
        // would belong to another install.
        QLibrary module(path);
        // Qt would otherwise unload it at exit, the window's libraries with
        // it, while their last destructors and the leak check still run.
        module.setLoadHints(QLibrary::PreventUnloadHint);
        if (!module.load())
            return {nullptr, module.errorString()};
        const auto entry =
            reinterpret_cast<decltype(&quorvaneWindowMain)>(module.resolve("quorvaneWindowMain"));
        if (!entry)
            return {nullptr, QStringLiteral("%1 has no window in it.").arg(path)};
        return {entry, QString()};
    }
    return {nullptr, QStringLiteral("neither %1 nor %2 exists.")
                         .arg(QDir::toNativeSeparators(paths.first()),
                              QDir::toNativeSeparators(paths.last()))};
}
