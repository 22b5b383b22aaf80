import QtQuick 2.12
import "UIControl.js" as UIControl

// The file bar of the local-file mode: a button per year with recordings,
// the calendar of the chosen year, the folder, the chosen date, the choice
// of another folder and the choice of a local MP4 file to play.
Rectangle {
    id: fileBar
    width: UIControl.LOCALFILE_WIDTH
    height: UIControl.LOCALFILE_HEI
    color: "transparent"
    border.color: "grey"
    border.width: 1

    property int yearCount: 0
    property color playbackColor: UIControl.PLAYBACK_COLOR

    readonly property int yearRowHeight: 55
    readonly property int bottomHeight: 34

    signal choiceYearSignal(int iYear)
    signal choiceMonthSignal(int iYear, int iMonth)
    signal choiceDaySignal(int iYear, int iMonth, int iDay)
    signal choiceDirSignal()
    signal choiceFileSignal()

    function twoDigits(n) {
        return n < 10 ? "0" + n : "" + n;
    }

    function showDate(y, m, d) {
        dateText.text = y + "/" + twoDigits(m) + "/" + twoDigits(d);
    }

    Connections {
        target: pFilePlayBar
        // This bar keeps the script's own colours: it applies no brand variant.
        function onInitSignal(FAT) {
            fileBar.playbackColor = UIControl.PLAYBACK_COLOR;
        }
        function onSetComponentSizeSignal(width, height) {
            UIControl.fileBarInit(width, height);
            fileBar.width = width;
            fileBar.height = height;
        }
        function onInitDaySignal(iCount) {
            if (iCount <= 0)
                return;
            fileBar.yearCount = iCount;
            yearList.currentIndex = 0;
            calendar.yearPos = 0;
            calendar.language = pFilePlayBar.getProperty("ROLES_LAN");
            calendar.rebuild();
            fileBar.showDate(calendar.year, calendar.month, calendar.day);
            folderText.text = pFilePlayBar.getProperty("ROLES_DIR");
        }
    }

    ListView {
        id: yearList
        objectName: "yearList"
        x: 1
        width: parent.width - 2
        height: fileBar.yearRowHeight
        orientation: ListView.Horizontal
        spacing: 1
        interactive: false
        model: fileModel
        highlightFollowsCurrentItem: false
        highlight: Rectangle {
            objectName: "yearMark"
            x: yearList.currentItem ? yearList.currentItem.x : 0
            y: fileBar.yearRowHeight - 4
            width: yearList.currentItem ? yearList.currentItem.width : 0
            height: 4
            color: "red"
            Behavior on x {
                SpringAnimation { spring: 5; damping: 0.8 }
            }
        }
        delegate: ImageButton {
            objectName: "yearButton"
            width: (fileBar.width - yearList.count - 1) / yearList.count
            height: 51
            iRadius: 0
            iborderWid: 1
            pressHold: false
            bImgVisible: false
            borderColor: "lightgrey"
            bgColor: "#F6F6F6"
            leaveColor: "#F6F6F6"
            enterColor: fileBar.playbackColor
            enterTextColor: "white"
            leaveTextColor: "black"
            fontSize: 16
            btnText: ROLES_YEAR
            m_iType: 0
            m_iValue: index
            onImgBtnClick: {
                yearList.currentIndex = index;
                calendar.yearPos = index;
                fileBar.choiceYearSignal(index);
                calendar.year = ROLES_YEAR;
                calendar.rebuild();
            }
        }
    }

    FILEVIEW {
        id: calendar
        objectName: "calendar"
        x: 1
        y: fileBar.yearRowHeight
        width: parent.width - 2
        height: parent.height - fileBar.yearRowHeight - fileBar.bottomHeight
        yearCount: yearList.count
        hoverColor: fileBar.playbackColor
        onMonthChosen: fileBar.choiceMonthSignal(iYear, iMonth)
        onDayChosen: {
            fileBar.choiceDaySignal(iYear, iMonth, iDay);
            fileBar.showDate(iYear, iMonth, iDay);
        }
    }

    Item {
        id: bottomLine
        x: 1
        y: parent.height - fileBar.bottomHeight
        width: parent.width - 2
        height: fileBar.bottomHeight - 1

        Text {
            id: folderText
            objectName: "folderText"
            x: 4
            anchors.verticalCenter: parent.verticalCenter
            width: dateText.x - x - 6
            elide: Text.ElideMiddle
            text: qsTr("Select record directory")
            font.pixelSize: 14
            font.family: UIControl.fontType
        }
        Text {
            id: dateText
            objectName: "dateText"
            anchors.right: fileButton.left
            anchors.rightMargin: 6
            anchors.verticalCenter: parent.verticalCenter
            font.pixelSize: 14
            font.family: UIControl.fontType
        }
        ImageButton {
            id: fileButton
            objectName: "fileButton"
            width: 45
            height: 26
            anchors.right: viewButton.left
            anchors.rightMargin: 3
            anchors.verticalCenter: parent.verticalCenter
            pressHold: false
            bImgVisible: false
            btnText: qsTr("MP4")
            onImgBtnClick: fileBar.choiceFileSignal()
        }
        ImageButton {
            id: viewButton
            objectName: "viewButton"
            width: 45
            height: 26
            anchors.right: parent.right
            anchors.rightMargin: 3
            anchors.verticalCenter: parent.verticalCenter
            pressHold: false
            bImgVisible: false
            btnText: qsTr("View")
            onImgBtnClick: fileBar.choiceDirSignal()
        }
    }
}
