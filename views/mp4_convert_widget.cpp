// First: the card module's records have a field named "slots", which Qt defines away.
#include "streams/qn_tf.h"

#include "mp4_convert_widget.h"

#include <QGridLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTimeEdit>
#include <QUrl>

#include "Depend/qn_log.h"
#include "logged_box.h"

namespace {

constexpr int kFileNameSize = 300;

} // namespace

// The added 0.005 rounds to the nearest percent: 2 of 3 gives 67.17, cut to 67, where plain
// cutting would give 66. It also means 100 can show early, as 999 of 1000 gives 100.4.
int ConvertPercent(int done, int total)
{
    if (total <= 0) return 0;
    return static_cast<int>((static_cast<double>(done) / total + 0.005) * 100);
}

MP4ConvertWidget::MP4ConvertWidget(QWidget* parent)
    : MP4ConvertWidget(Mp4Conversion{&vqCamTFConvertMP4, &vqCamGetMP4FileName}, parent)
{}

MP4ConvertWidget::MP4ConvertWidget(const Mp4Conversion& conversion, QWidget* parent)
    : QDialog(parent), conversion_(conversion)
{
    buildForm();
}

void MP4ConvertWidget::buildForm()
{
    setObjectName(QStringLiteral("MP4ConvertWidget"));
    setWindowTitle(tr("H264 Convert"));
    resize(kWidth, kHeight);
    output_ = new QLabel(this);
    output_->setTextFormat(Qt::RichText);
    output_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    output_->setWordWrap(true);
    bar_ = new QProgressBar(this);
    bar_->setMaximum(100);
    bar_->setValue(0);
    // The rule needs its selector, or Qt refuses the whole sheet.
    bar_->setStyleSheet(QStringLiteral("QProgressBar{border:2px solid grey;border-radius:5px;text-align:center;}"));
    convert_ = new QPushButton(tr("Convert"), this);
    convert_->setObjectName(QStringLiteral("btnConvert"));
    begin_ = new QTimeEdit(this);
    end_ = new QTimeEdit(this);
    for (QTimeEdit* edit : {begin_, end_}) edit->setDisplayFormat(QStringLiteral("HH:mm:ss"));
    counter_ = new QLabel(this);
    auto* grid = new QGridLayout(this);
    grid->addWidget(output_, 0, 0, 1, 3);
    grid->addWidget(new QLabel(tr("Begin Time"), this), 1, 0);
    grid->addWidget(begin_, 1, 1, 1, 2);
    grid->addWidget(new QLabel(tr("End Time"), this), 2, 0);
    grid->addWidget(end_, 2, 1, 1, 2);
    grid->addWidget(bar_, 3, 0, 1, 3);
    grid->addWidget(new QLabel(tr("Times"), this), 4, 0);
    grid->addWidget(counter_, 4, 1);
    grid->addWidget(convert_, 4, 2);
    showLocation(tr("Output location:"), QString());
}

void MP4ConvertWidget::init(int w, int h, int)
{
    // The unique connections let init run again. A doubled click connection would call
    // btnConvertSlot twice per click, starting a conversion and stopping it at once.
    connect(this, &MP4ConvertWidget::setProValueSignal, this, &MP4ConvertWidget::proValueThreadSlot,
            Qt::UniqueConnection);
    connect(this, &MP4ConvertWidget::exitConvertSignal, this, &MP4ConvertWidget::stopConvertSlot, Qt::UniqueConnection);
    connect(convert_, &QPushButton::clicked, this, &MP4ConvertWidget::btnConvertSlot, Qt::UniqueConnection);
    for (QTimeEdit* edit : {begin_, end_}) edit->setLocale(QLocale(QLocale::English, QLocale::UnitedStates));
    setGeometry((w - kWidth) / 2, (h - kHeight) / 2, kWidth, kHeight);
}

void MP4ConvertWidget::showLocation(const QString& caption, const QString& path)
{
    // The label shows rich text, so caption and path are escaped; a folder named "R&D" would
    // otherwise be read as markup.
    QString text = caption.toHtmlEscaped() + QStringLiteral("<br>");
    if (!path.isEmpty()) text += QUrl::fromLocalFile(path).toString().toHtmlEscaped();
    output_->setText(text);
}

void MP4ConvertWidget::setOutput(const QString& folder, const streams::VQ_TF_TIME& date)
{
    // Both values are only stored here and read when Convert is pressed, so a conversion already
    // running keeps the ones it began with.
    folder_ = folder;
    date_ = date;
    showLocation(tr("Output location:"), folder_);
}

void MP4ConvertWidget::resetProgress()
{
    bar_->setMaximum(100);
    bar_->setValue(0);
    done_ = 0;
    total_ = 100;
    counter_->clear();
}

void MP4ConvertWidget::setProValue(int done, int total)
{
    // Stored before the signal, because the slot may run later on the GUI thread and reads them
    // for the counter. It then shows the newest values, which can be ahead of the percent it was
    // sent.
    done_ = done;
    total_ = total;
    Q_EMIT setProValueSignal(ConvertPercent(done, total));
}

void MP4ConvertWidget::proValueThreadSlot(int percent)
{
    // QProgressBar ignores a value outside its range, so an overshoot is clamped to still fill the
    // bar.
    bar_->setValue(qBound(0, percent, 100));
    char name[kFileNameSize] = {};
    // Asked again at each progress step, since the file being written can change. Without a name
    // the label keeps its text.
    if (conversion_.fileName(name, kFileNameSize) == 1 && name[0] != '\0')
        showLocation(tr("MP4 File:"), QString::fromUtf8(name));
    counter_->setText(QString::asprintf("%d/%d", done_.load(), total_.load()));
}

int MP4ConvertWidget::stop()
{
    // Also reached when nothing is running, from the two slots below. The flag and the button are
    // reset whatever the result, so the next click starts a new conversion.
    const int ended = conversion_.convert(0, nullptr, "");
    converting_ = false;
    convert_->setText(tr("Convert"));
    return ended;
}

void MP4ConvertWidget::reportFailure()
{
    QNLogPrint("%s(%d) convert failed: %s\n", "MP4ConvertWidget", __LINE__, folder_.toUtf8().constData());
    warn(tr("Record failed!"));
}

void MP4ConvertWidget::btnConvertSlot()
{
    if (converting_) {
        // A stop keeps what was written; one that had failed by then (it
        // waited for a key, a file could not be written) is told, or the
        // user would look for a whole file.
        if (stop() < 0) reportFailure();
        return;
    }
    const QTime begin = begin_->time();
    const QTime end = end_->time();
    // Equal times are refused too, so pressing Convert with both editors at 00:00:00 only warns. A
    // stretch cannot cross midnight: 23:00:00 to 01:00:00 is refused.
    if (end <= begin) {
        warn(tr("The end time must be after the begin time."));
        return;
    }
    // Unpacking the stored day keeps its date, and only the six time fields are replaced; 08:15:00
    // becomes 8, 15 and 0. date_ itself stays unchanged for the next conversion.
    streams::TfSpan span = streams::UnpackTfSpan(date_);
    span.startHour = begin.hour();
    span.startMinute = begin.minute();
    span.startSecond = begin.second();
    span.endHour = end.hour();
    span.endMinute = end.minute();
    span.endSecond = end.second();
    streams::VQ_TF_TIME time = streams::PackTfSpan(span);
    QNLogPrint(" %s(%d) TIME RANGE{%d:%d:%d-%d:%d:%d}\n", __FUNCTION__, __LINE__, span.startHour, span.startMinute,
               span.startSecond, span.endHour, span.endMinute, span.endSecond);
    // Named so that the pointer from constData() stays valid throughout the convert call.
    const QByteArray folder = folder_.toUtf8();
    // A conversion that did not start (a folder that cannot take its file,
    // a stretch without recordings) leaves the button as it was.
    if (conversion_.convert(1, &time, folder.constData()) != 1) {
        reportFailure();
        return;
    }
    converting_ = true;
    convert_->setText(tr("Stop Convert"));
}

void MP4ConvertWidget::stopConvertSlot()
{
    // The result is dropped here: this way of stopping never shows a warning.
    stop();
    showLocation(tr("Output location:"), folder_);
}

void MP4ConvertWidget::finishConvertSlot()
{
    // Read before stop() clears it. If the user has already stopped the conversion, running is
    // false and no second warning appears. Unlike a stop by the button, a result of 0 counts as a
    // failure here, because the conversion was meant to finish.
    const bool running = converting_;
    const bool written = stop() == 1;
    showLocation(tr("Output location:"), folder_);
    if (running && !written) reportFailure();
}

void MP4ConvertWidget::warn(const QString& text)
{
    ShowLoggedBox(this, "MP4ConvertWidget::warn", __LINE__, QMessageBox::Warning, tr("Warning"), text);
}
