#include "folder_check.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>

#include "Depend/qn_folders.h"
#include "Depend/qn_log.h"

namespace views {

FolderProblem CheckFolder(const QString& folder, const char* kind, bool probe)
{
    // The drive test of the folder's text becomes: absolute, from the root.
    if (folder.size() > kMaxFolderLength || !folder.startsWith(QLatin1Char('/'))) return FolderProblem::Invalid;
    for (QChar c : QStringLiteral("*?\"<>|"))
        if (folder.contains(c)) return FolderProblem::ForbiddenChar;
    if (!QNMakeDir(folder.toStdWString().c_str()) && !QFileInfo::exists(folder)) {
        // A folder that cannot be made fails the write checks below.
        const QByteArray text = folder.toUtf8();
        QNLogPrint("%s(%d) mkpath %s:%s\n", "SettingWidget::submitSlot", __LINE__, kind, text.constData());
        QDir().mkpath(folder);
    }
    if (probe) {
        // A probe of its own name: a file of the user's is never touched.
        QTemporaryFile file(QDir(folder).filePath(QStringLiteral("test.XXXXXX.txt")));
        if (!file.open()) return FolderProblem::NoProbe;
    }
    const QFileInfo info(folder);
    if (!info.isDir() || !info.isWritable()) return FolderProblem::NotWritable;
    return FolderProblem::None;
}

} // namespace views
