import QtQuick 2.12
import "UIControl.js" as UIControl

// The record calendar of one year: its twelve months, then the days of the
// chosen month. Only dates with recordings can be chosen.
Item {
    id: calendar

    property int yearPos: 0
    property int yearCount: 0
    property int year: 0
    property int language: 0
    property int month: 1
    property int day: 1
    // Bit masks of up to 31 bits, from the host.
    property double monthMask: 0
    property double dayMask: 0
    property int dayCount: 0
    property bool built: false
    property color hoverColor: UIControl.PLAYBACK_COLOR
    property int yearRowHeight: 0

    readonly property int splitHeight: 2
    readonly property int monthHeight: 40
    readonly property int dayHeight: 30
    readonly property int monthTop: yearRowHeight + splitHeight
    readonly property int daysTop: monthTop + 2 * monthHeight - 1 + splitHeight
    // The translator gives them in the user's language (a Korean start: Korean).
    readonly property var englishMonths: [qsTr(" 1-Jan."), qsTr(" 2-Feb."), qsTr(" 3-Mar."), qsTr(" 4-Apr."),
        qsTr(" 5-May"), qsTr(" 6-Jun."), qsTr(" 7-Jul."), qsTr(" 8-Aug."), qsTr(" 9-Sept."), qsTr("10-Oct."),
        qsTr("11-Nov."), qsTr("12-Dec.")]

    signal monthChosen(int iYear, int iMonth)
    signal dayChosen(int iYear, int iMonth, int iDay)

    function monthLength(y, m) {
        if (m === 2)
            return ((y % 4 === 0 && y % 100 !== 0) || y % 400 === 0) ? 29 : 28;
        return (m === 4 || m === 6 || m === 9 || m === 11) ? 30 : 31;
    }

    function hasBit(mask, n) {
        return ((mask >>> (n - 1)) & 1) === 1;
    }

    // The first of 1..count whose bit is set; 0 when none is.
    function firstSet(mask, count) {
        for (var n = 1; n <= count; ++n) {
            if (hasBit(mask, n))
                return n;
        }
        return 0;
    }

    function monthLabel(m) {
        return language === 0 ? m + "月" : englishMonths[m - 1];
    }

    // Shows the days of month m and chooses the first with recordings, else
    // `otherwise`, which never lies past the month's end.
    function showMonth(m, otherwise) {
        month = m;
        dayMask = pFilePlayBar.getProperty(yearPos, m, "ROLES_DAYSVALID");
        dayCount = monthLength(year, m);
        var first = firstSet(dayMask, dayCount);
        day = first > 0 ? first : Math.min(otherwise, dayCount);
        dayChosen(year, month, day);
    }

    function rebuild() {
        if (yearCount < 1)
            return;
        year = pFilePlayBar.getProperty(yearPos, "ROLES_YEAR");
        monthMask = pFilePlayBar.getProperty(yearPos, "ROLES_MONTHVALID");
        built = true;
        var first = firstSet(monthMask, 12);
        showMonth(first > 0 ? first : 1, 1);
    }

    function chooseMonth(m) {
        monthChosen(year, m);
        showMonth(m, day);
    }

    function chooseDay(d) {
        day = d;
        dayChosen(year, month, day);
    }

    Rectangle {
        y: calendar.yearRowHeight
        width: parent.width
        height: calendar.splitHeight
        color: "grey"
        visible: calendar.built
    }

    Repeater {
        model: calendar.built ? 12 : 0
        delegate: CalendarCell {
            objectName: "monthCell"
            x: (index % 6) * (calendar.width / 6)
            y: calendar.monthTop + Math.floor(index / 6) * (calendar.monthHeight - 1)
            width: calendar.width / 6
            height: calendar.monthHeight
            m_iType: 1
            m_iValue: index + 1
            btnText: calendar.monthLabel(index + 1)
            enabled: calendar.hasBit(calendar.monthMask, index + 1)
            bSelect: calendar.month === index + 1
            hoverColor: calendar.hoverColor
            onImgBtnClick: calendar.chooseMonth(m_iValue)
        }
    }

    Rectangle {
        y: calendar.daysTop - calendar.splitHeight
        width: parent.width
        height: calendar.splitHeight
        color: "grey"
        visible: calendar.built
    }

    Repeater {
        model: calendar.built ? calendar.dayCount : 0
        delegate: CalendarCell {
            objectName: "dayCell"
            x: (index % 7) * (calendar.width / 7)
            y: calendar.daysTop + Math.floor(index / 7) * (calendar.dayHeight - 1)
            width: calendar.width / 7
            height: calendar.dayHeight
            m_iType: 2
            m_iValue: index + 1
            btnText: index + 1
            enabled: calendar.hasBit(calendar.dayMask, index + 1)
            bSelect: calendar.day === index + 1
            hoverColor: calendar.hoverColor
            onImgBtnClick: calendar.chooseDay(m_iValue)
        }
    }
}
