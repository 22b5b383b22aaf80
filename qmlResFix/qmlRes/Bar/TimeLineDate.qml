import QtQuick 2.12
import "UIControl.js" as UIControl
import "TimeLine.js" as TimeLine

// The day's time line: a one-hour minute band above a 24-hour band, the
// record files on both, a red marker at the play position, and the date
// column at the right. A click on a band asks for playback from there.
Item {
    id: timeLine
    height: 59

    property int workModel: 0
    property int tfView: 1
    property int fileCount: 0
    property color fileColor: UIControl.PLAYBACK_COLOR
    property color markColor: "#3D3D3D"

    // The play position, and the hour the minute band shows.
    property int curHour: 0
    property int curMinute: 0
    property int curSecond: 0
    property bool positionShown: false
    property int bandHour: 0

    property var bands: TimeLine.geometry(width)
    property var hourFiles: []
    property var minuteFiles: []

    signal playbackSignal(int ihour, int iminute, int isec)
    signal showDateSignal()
    signal showConvertMP4Signal()
    signal showTFViewSignal(int iShow)

    function fileAt(i) {
        var file = {};
        var names = ["BeginHour", "BeginMinute", "BeginSecond", "BeginTimestamp",
                     "EndHour", "EndMinute", "EndSecond", "EndTimestamp", "SecondTime"];
        for (var n = 0; n < names.length; ++n)
            file[names[n]] = pPlayCtrlBar.getProperty(i, names[n]);
        return file;
    }

    function drawHourBand() {
        var rects = [];
        for (var i = 0; i < fileCount; ++i) {
            var rect = TimeLine.hourRect(fileAt(i), bands.hourBand);
            if (rect)
                rects.push(rect);
        }
        hourFiles = rects;
    }

    function drawMinuteBand(hour) {
        bandHour = hour;
        var rects = [];
        for (var i = 0; i < fileCount; ++i) {
            var rect = TimeLine.minuteRect(fileAt(i), hour, bands.minuteBand);
            if (rect)
                rects.push(rect);
        }
        minuteFiles = rects;
    }

    // Moves both markers; the minute band follows the marker's hour.
    function moveTo(time) {
        curHour = time[0];
        curMinute = time[1];
        curSecond = time[2];
        positionShown = true;
        if (bandHour !== curHour)
            drawMinuteBand(curHour);
    }

    // Playback starts at the clicked time; the marker waits three seconds
    // before it, where the first frames will show, and at most back to the
    // day's start.
    function startAt(time) {
        if (!time)
            return;
        timeLine.playbackSignal(time[0], time[1], time[2]);
        moveTo(TimeLine.earlierInDay(time[0], time[1], time[2], 3));
    }

    onBandsChanged: {
        drawHourBand();
        drawMinuteBand(bandHour);
    }

    Connections {
        target: pPlayCtrlBar
        function onUpdateFilesSignal(count) {
            if (count === 0) {
                timeLine.curHour = 0;
                timeLine.curMinute = 0;
                timeLine.curSecond = 0;
                timeLine.positionShown = false;
            }
            timeLine.fileCount = count;
            timeLine.drawHourBand();
            timeLine.drawMinuteBand(0);
        }
        function onUpdatePosSignal(hour, minute, second) {
            timeLine.moveTo([hour, minute, second]);
        }
        function onPlaybackAddSignal() {
            timeLine.moveTo(TimeLine.shifted(timeLine.curHour, timeLine.curMinute, timeLine.curSecond, 1));
        }
    }

    Item {
        id: minuteBand
        objectName: "minuteBand"
        width: timeLine.bands.minuteBand + 1
        height: 30
        clip: true

        Repeater {
            model: timeLine.minuteFiles
            Rectangle {
                objectName: "minuteFile"
                x: modelData.x
                width: modelData.width
                height: 30
                color: timeLine.fileColor
                opacity: 0.8
            }
        }
        Repeater {
            model: 6
            TimeMinuteScale {
                x: index * timeLine.bands.tenMinuteSpacing
                spacing: timeLine.bands.tenMinuteSpacing
                label: TimeLine.twoDigits(index * 10)
                markColor: timeLine.markColor
            }
        }
        Rectangle {
            x: timeLine.bands.minuteBand
            width: 1
            height: 30
            color: timeLine.markColor
        }
        Text {
            anchors.right: parent.right
            anchors.rightMargin: 4
            y: 1
            text: qsTr("(minute)")
            color: timeLine.markColor
            font.pixelSize: 10
        }
        Rectangle {
            id: minuteMarker
            objectName: "minuteMarker"
            x: TimeLine.minuteMarkerX(timeLine.curMinute, timeLine.curSecond, timeLine.bands.tenMinuteSpacing)
            width: 1
            height: 30
            color: "red"
            Text {
                objectName: "minuteMarkerText"
                x: 3
                y: 13
                text: timeLine.positionShown ? TimeLine.twoDigits(timeLine.curMinute) : ""
                color: "red"
                font.pixelSize: 12
                font.bold: true
            }
        }
        MouseArea {
            objectName: "minuteArea"
            width: timeLine.bands.minuteBand
            height: parent.height
            onClicked: timeLine.startAt(TimeLine.minuteClick(mouse.x, timeLine.bands.minuteBand, timeLine.bandHour))
        }
    }

    Item {
        id: hourBand
        objectName: "hourBand"
        y: 29
        width: timeLine.bands.hourBand + 1
        height: 30
        clip: true

        Repeater {
            model: timeLine.hourFiles
            Rectangle {
                objectName: "hourFile"
                x: modelData.x
                width: modelData.width
                height: 30
                color: timeLine.fileColor
                opacity: 0.8
            }
        }
        Repeater {
            model: 25
            TimeHourScale {
                x: index * timeLine.bands.hourSpacing
                label: index < 24 ? TimeLine.twoDigits(index) : ""
                markColor: timeLine.markColor
            }
        }
        Rectangle {
            id: hourMarker
            objectName: "hourMarker"
            x: TimeLine.hourMarkerX(timeLine.curHour, timeLine.curMinute, timeLine.curSecond, timeLine.bands.hourBand)
            // Below the position text.
            y: 17
            width: 1
            height: 13
            color: "red"
        }
        MouseArea {
            objectName: "hourArea"
            width: timeLine.bands.hourBand
            height: parent.height
            onClicked: timeLine.startAt(TimeLine.hourClick(mouse.x, timeLine.bands.hourBand))
        }
    }

    // The play position above the hour marker, kept inside the band.
    Text {
        objectName: "hourMarkerText"
        y: hourBand.y - 1
        x: Math.max(0, Math.min(hourMarker.x - width / 2, timeLine.bands.hourBand - width))
        text: timeLine.positionShown ? TimeLine.clockText(timeLine.curHour, timeLine.curMinute, timeLine.curSecond) : ""
        color: "red"
        font.pixelSize: 16
        font.bold: true
    }

    Text {
        x: timeLine.bands.lineWidth - width
        y: hourBand.y + 1
        text: qsTr("(hour)")
        color: timeLine.markColor
        font.pixelSize: 10
    }

    Item {
        id: dateColumn
        x: timeLine.width - 45
        width: 45
        height: parent.height

        Text {
            visible: timeLine.workModel !== 2
            width: parent.width
            y: 2
            horizontalAlignment: Text.AlignHCenter
            text: qsTr("Select\nDate")
            color: timeLine.markColor
            font.pixelSize: 10
        }
        ImageButton {
            objectName: "dateButton"
            visible: timeLine.workModel !== 2
            x: 2
            y: 29
            width: UIControl.TIMELINE_BTN_WIDTH
            height: 28
            bgColor: "transparent"
            leaveColor: "transparent"
            enterColor: "#B8B8B8"
            pressHold: false
            btnImgSrc: "../barIcon/Calendar.png"
            onImgBtnClick: timeLine.showDateSignal()
        }
        ImageButton {
            objectName: "mp4Button"
            visible: timeLine.workModel === 2
            x: 2
            y: 1
            width: UIControl.TIMELINE_BTN_WIDTH
            height: 27
            bgColor: "transparent"
            leaveColor: "transparent"
            enterColor: "#B8B8B8"
            pressHold: false
            btnImgSrc: "../barIcon/Record_MP4.png"
            onImgBtnClick: timeLine.showConvertMP4Signal()
        }
        Rectangle {
            visible: timeLine.workModel === 2
            x: 2
            y: 29
            width: UIControl.TIMELINE_BTN_WIDTH
            height: 1
            color: "#B8B8B8"
        }
        ImageButton {
            objectName: "tfButton"
            visible: timeLine.workModel === 2
            x: 2
            y: 31
            width: UIControl.TIMELINE_BTN_WIDTH
            height: 27
            bgColor: "transparent"
            leaveColor: "transparent"
            enterColor: "#B8B8B8"
            pressHold: false
            btnImgSrc: "../barIcon/Record_TF.png"
            onImgBtnClick: {
                timeLine.tfView = timeLine.tfView === 1 ? 0 : 1;
                timeLine.showTFViewSignal(timeLine.tfView);
            }
        }
    }
}
