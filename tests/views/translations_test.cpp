// A start in Korean or in Chinese: every panel and dialog shows its texts in
// that language. The program's own catalogue, as the build makes it from
// app/translations, is installed as the start-up installs it; then each panel
// and dialog is built and every text it holds is read, shown or not yet:
// each one is written in the language's script, with no word left from the
// English but names, units and signs that read the same in every language,
// and each panel, dialog and form shows one.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include <QAbstractButton>
#include <QCoreApplication>
#include <QLabel>
#include <QQuickItem>
#include <QQuickView>
#include <QRegularExpression>
#include <QTranslator>

#include "FilePlayWidget.h"
#include "ListBarView.h"
#include "info_dialogs.h"
#include "loading_widget.h"
#include "mp4_convert_widget.h"
#include "notice_dialogs.h"
#include "select_date_widget.h"
#include "setting_widget.h"
#include "status_bar.h"
#include "support/qt_test_env.h"
#include "title_bar.h"
#include "user_info_widget.h"
#include "video_pwd_widget.h"
#include "year_records.h"

namespace {

constexpr QSize kDialogSize(465, 285);

struct Language {
    const char* catalogue;
    int code; // the settings' language code
    // The script's letters: Hangul syllables, or the CJK ideographs.
    char16_t first, last;
};

// The texts of a document's items: what they show and what their buttons,
// fields and labels carry.
void CollectTexts(QQuickItem* item, std::vector<QString>& texts)
{
    if (item == nullptr) return;
    for (const char* property : {"text", "btnText", "placeholderText", "baseText", "label", "title"}) {
        const QVariant value = item->property(property);
        if (value.type() == QVariant::String && !value.toString().isEmpty()) texts.push_back(value.toString());
    }
    for (QQuickItem* child : item->childItems()) CollectTexts(child, texts);
}

std::vector<QString> DocumentTexts(QQuickView* view)
{
    std::vector<QString> texts;
    if (view != nullptr) CollectTexts(view->contentItem(), texts);
    return texts;
}

// A window's title and the texts of its labels and buttons.
std::vector<QString> WidgetTexts(QWidget& widget)
{
    std::vector<QString> texts = {widget.windowTitle()};
    for (const QLabel* label : widget.findChildren<QLabel*>())
        if (!label->text().isEmpty()) texts.push_back(label->text());
    for (const QAbstractButton* button : widget.findChildren<QAbstractButton*>())
        if (!button->text().isEmpty()) texts.push_back(button->text());
    return texts;
}

class ProgramLanguage : public ::testing::TestWithParam<Language> {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(translator_.load(QString::fromUtf8(OSTRELS_QM_DIR "/") + GetParam().catalogue));
        QCoreApplication::installTranslator(&translator_);
    }
    void TearDown() override { QCoreApplication::removeTranslator(&translator_); }

    // The texts that are not wholly in the language, each with what gave it
    // away: a Latin word left from the English (names, units and signs
    // excepted), or a letter of another script.
    std::vector<std::string> Foreign(const std::vector<QString>& texts) const
    {
        std::vector<std::string> foreign;
        for (const QString& text : texts) {
            const std::string left = NotInTheLanguage(text);
            if (!left.empty()) foreign.push_back(text.toStdString() + " (" + left + ")");
        }
        return foreign;
    }

    bool InTheScript(QChar c) const { return c.unicode() >= GetParam().first && c.unicode() <= GetParam().last; }

    // Whether some text shows a word of the language's script.
    bool ShowsTheScript(const std::vector<QString>& texts) const
    {
        for (const QString& text : texts)
            for (const QChar c : text)
                if (InTheScript(c)) return true;
        return false;
    }

    // The words of a text that are not in the language, joined; empty when
    // there is none.
    std::string NotInTheLanguage(const QString& text) const
    {
        // Names that read the same in every language: the product names of
        // the UI variants, formats, interfaces and cards, the phone's app;
        // byte units; the close sign.
        static const std::set<QString> everyLanguage = {
            QStringLiteral("Ostrel"), QStringLiteral("Oviant"),     QStringLiteral("Tuvik"), QStringLiteral("Marest"),
            QStringLiteral("MP4"),    QStringLiteral("mp4"),        QStringLiteral("H264"),  QStringLiteral("MAC"),
            QStringLiteral("Wi-Fi"),  QStringLiteral("WiFi"),       QStringLiteral("Micro"), QStringLiteral("SD"),
            QStringLiteral("PTZ"),    QStringLiteral("DirectDraw"), QStringLiteral("App"),   QStringLiteral("KB"),
            QStringLiteral("MB"),     QStringLiteral("GB"),         QStringLiteral("X"),
        };
        std::string left;
        const auto leave = [&left](const QString& what) { left += (left.empty() ? "" : ", ") + what.toStdString(); };
        // What a label shows: its markup ("<br>", "&nbsp;") is no word.
        static const QRegularExpression markup(QStringLiteral("<[^>]*>|&[a-zA-Z]+;"));
        QString shown = text;
        shown.remove(markup);
        shown.replace(QStringLiteral("Ostrel S"), QStringLiteral("Ostrel"));
        for (int i = 0; i < shown.size();) {
            const QChar c = shown[i];
            if (!c.isLetter() || InTheScript(c)) {
                ++i;
                continue;
            }
            if (c.unicode() >= 0x80) {
                leave(QString(c));
                ++i;
                continue;
            }
            // A Latin word: letters and digits, joined by hyphens ("Wi-Fi").
            const auto latin = [&shown](int at) {
                return at < shown.size() && shown[at].unicode() < 0x80 && shown[at].isLetterOrNumber();
            };
            int end = i;
            while (latin(end) || (latin(end + 1) && shown[end] == '-')) ++end;
            const QString word = shown.mid(i, end - i);
            // A button's accelerator ("(&O)") is a letter, not a word.
            const bool accelerator = i > 0 && shown[i - 1] == '&' && word.size() == 1;
            if (!accelerator && everyLanguage.count(word) == 0) leave(word);
            i = end;
        }
        return left;
    }

    QTranslator translator_;
};

TEST_P(ProgramLanguage, EveryPanelShowsItsTextsInIt)
{
    QWidget window;
    qt_test::StandInController controller;
    TitleBar title(&window);
    title.initComponent(&window, QRect(0, 0, 1024, 45));
    ListBarView list(&window);
    list.init(&window, QRect(0, 0, 200, 627), &controller);
    StatusBar bar(&window);
    bar.init(&window, QRect(0, 0, 824, 92), &controller);
    FilePlayWidget files(&window);
    files.init(&window, QRect(0, 0, 300, 320), &controller);
    // A copied card with a day of recordings: the calendar in the language
    // the controller hands the bar (Chinese-style, or else English-style).
    const FileYearRecord year = file_bar_test::YearBuilder(2026, GetParam().code == 0 ? 0 : 1, "/1").day(12, 10);
    files.resetModel();
    files.setYearList(&year, 1);

    const struct {
        const char* name;
        QQuickView* view;
    } panels[] = {{"title bar", title.quickView()},
                  {"device list", list.quickView()},
                  {"play-control bar", bar.quickView()},
                  {"file bar", files.quickView()}};
    for (const auto& panel : panels) {
        ASSERT_NE(panel.view, nullptr) << panel.name;
        const std::vector<QString> texts = DocumentTexts(panel.view);
        EXPECT_TRUE(ShowsTheScript(texts)) << panel.name;
        EXPECT_EQ(Foreign(texts), std::vector<std::string>()) << panel.name;
    }
}

TEST_P(ProgramLanguage, EveryDialogShowsItsTextsInIt)
{
    UserInfoWidget user;
    user.setLoginState(false);
    ReLoginWidget relogin;
    relogin.setMsg(QCoreApplication::translate("MainView", "Connect server......"));
    VideoLimitWidget limit;
    limit.setMsg(QCoreApplication::translate("MainView", "One-day play has reached the limit."));
    VideoPwdWidget password;
    AboutWidget about;
    about.setInfo(QStringLiteral("Ostrel S"), QStringLiteral("2016-11-02"));
    IPCInfoWidget info;
    SettingWidget setting;
    setting.setInfo(QCoreApplication::translate("MainView", "Setting"), QStringLiteral("/1"), QStringLiteral("/2"),
                    true);
    WaittingWidget wait;
    const struct {
        const char* name;
        QmlDialog* dialog;
        QSize size;
    } dialogs[] = {{"sign-in", &user, kDialogSize},           {"server switch", &relogin, kDialogSize},
                   {"play limit", &limit, kDialogSize},       {"video password", &password, kDialogSize},
                   {"about", &about, kDialogSize},            {"camera information", &info, kDialogSize},
                   {"settings", &setting, kDialogSize},
                   {"waiting", &wait, QSize(WaittingWidget::kWidth, WaittingWidget::kHeight)}};
    for (const auto& entry : dialogs) {
        entry.dialog->initComponent(nullptr, entry.size);
        ASSERT_NE(entry.dialog->quickView(), nullptr) << entry.name;
        const std::vector<QString> texts = DocumentTexts(entry.dialog->quickView());
        EXPECT_TRUE(ShowsTheScript(texts)) << entry.name;
        EXPECT_EQ(Foreign(texts), std::vector<std::string>()) << entry.name;
    }

    LoadingWidget loading;
    MP4ConvertWidget convert;
    convert.init(1280, 800);
    SelectDateWidget picker;
    picker.setLanguage(GetParam().code);
    const struct {
        const char* name;
        QWidget* widget;
    } forms[] = {{"loading screen", &loading}, {"MP4 conversion", &convert}, {"date picker", &picker}};
    for (const auto& form : forms) {
        const std::vector<QString> texts = WidgetTexts(*form.widget);
        EXPECT_TRUE(ShowsTheScript(texts)) << form.name;
        EXPECT_EQ(Foreign(texts), std::vector<std::string>()) << form.name;
    }
}

INSTANTIATE_TEST_SUITE_P(Catalogues, ProgramLanguage,
                         ::testing::Values(Language{"qm_kr.qm", 2, u'\uAC00', u'\uD7A3'},
                                           Language{"qm_zh.qm", 0, u'\u4E00', u'\u9FFF'}),
                         [](const ::testing::TestParamInfo<Language>& info) {
                             return std::string(info.param.catalogue).substr(3, 2);
                         });

} // namespace
