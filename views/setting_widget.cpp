/*
 * Lets the user edit the capture and record folders in a QML document and accepts them once both
 * pass their checks. The folders start from the two QNGet functions, and setInfo, the document and
 * the folder picker change them through setCapture and setRecord, which notify on a change.
 * submitSlot checks these stored values, so the document must write its fields into the properties
 * before it asks to submit. A refused folder leaves the dialog open for correction.
 */
#include "setting_widget.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>

#include "Depend/qn_folders.h"
#include "logged_box.h"

namespace {

QString Folder(int (*getter)(wchar_t*, int))
{
    wchar_t path[512];
    // The buffer is uninitialised, so it is read only when the getter reports success; otherwise
    // the folder starts empty.
    return getter(path, 512) ? QString::fromWCharArray(path) : QString();
}

} // namespace

SettingWidget::SettingWidget(QWidget* parent)
    : TitledDialog("Setting.qml", "pSettingView", parent),
      m_qsCapture(Folder(&QNGetCapturePath)),
      m_qsRecord(Folder(&QNGetRecordPath))
{}

void SettingWidget::setInfo(const QString& title, const QString& capture, const QString& record, bool bmp)
{
    setTitle(title);
    setCapture(capture);
    setRecord(record);
    // The property has no WRITE, so this is the one place where the flag changes after
    // construction.
    if (views::StoreChanged(m_bBmp, bmp)) Q_EMIT sig_bmp_changed();
}

void SettingWidget::setCapture(const QString& folder)
{
    if (views::StoreChanged(m_qsCapture, folder)) Q_EMIT sig_capture_changed();
}

void SettingWidget::setRecord(const QString& folder)
{
    if (views::StoreChanged(m_qsRecord, folder)) Q_EMIT sig_record_changed();
}

void SettingWidget::documentLoaded()
{
    connectDocument(SIGNAL(captureSignal()), SLOT(viewCaptureSlot()));
    connectDocument(SIGNAL(recordSignal()), SLOT(viewRcdSlot()));
    connectDocument(SIGNAL(deletePwdSignal(bool)), SLOT(deletePwdSlot(bool)));
    connectDocument(SIGNAL(sumbitSignal()), SLOT(submitSlot()));
    connectDocument(SIGNAL(cancelSignal()), SLOT(cancelSlot()));
}

void SettingWidget::warn(const QString& text)
{
    ShowLoggedBox(this, "SettingWidget::warn", __LINE__, QMessageBox::Warning, tr("Warning"), text);
}

QString SettingWidget::chooseFolder(const QString& start)
{
    return QFileDialog::getExistingDirectory(this, QString(), start, QFileDialog::ShowDirsOnly);
}

bool SettingWidget::refused(const QString& folder, views::FolderProblem problem, const QString& noWrite)
{
    using views::FolderProblem;
    switch (problem) {
        case FolderProblem::None: return false;
        case FolderProblem::Invalid:
            warn(tr("Directory invalid.") + QStringLiteral("\n'") + folder + QStringLiteral("'\t\t\n"));
            break;
        case FolderProblem::ForbiddenChar:
            warn(tr("A filename cannot contain any of the following characters:\n") + QStringLiteral("\\/:*?\"<>|\n"));
            break;
        case FolderProblem::NoProbe: warn(noWrite); break;
        // Unlike NoProbe, this names the folder in front of the caller's text.
        case FolderProblem::NotWritable: warn(folder + QStringLiteral("\n") + noWrite); break;
    }
    return true;
}

void SettingWidget::submitSlot()
{
    // The document has written both fields into the properties.
    if (refused(m_qsCapture, views::CheckFolder(m_qsCapture, "Capture", true),
                tr("Capture path does not have write permission.")))
        return;
    // Reached only when the capture folder passed, so with two bad folders the user sees one
    // warning at a time.
    if (refused(m_qsRecord, views::CheckFolder(m_qsRecord, "Record", false),
                tr("Record path does not have write permission.")))
        return;
    // Set before close(), so that code reacting to the closing already finds isAccepted() true.
    accepted_ = true;
    close();
}

void SettingWidget::cancelSlot()
{
    accepted_ = false;
    close();
}

void SettingWidget::deletePwdSlot(bool forget)
{
    // The box shows the state already; the document needs no notice.
    m_bDelKey = forget;
}

void SettingWidget::pick(QString current, void (SettingWidget::*store)(const QString&))
{
    const QString folder = chooseFolder(current);
    // A cancelled picker returns an empty string, which keeps the current folder.
    if (folder.isEmpty()) return;
    const QFileInfo info(folder);
    // Checked before storing, so a folder refused here leaves the property as it was.
    if (!info.isReadable() || !info.isWritable()) {
        warn(tr("We have no read and write access!"));
        return;
    }
    (this->*store)(QDir::cleanPath(folder));
}

void SettingWidget::viewCaptureSlot() { pick(m_qsCapture, &SettingWidget::setCapture); }

void SettingWidget::viewRcdSlot() { pick(m_qsRecord, &SettingWidget::setRecord); }
