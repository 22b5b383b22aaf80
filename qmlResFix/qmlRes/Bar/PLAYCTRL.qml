import QtQuick 2.12
import "UIControl.js" as UIControl

// The play-control bar: the play buttons above, the work-mode switch and the
// day's time line below.
Rectangle {
    id: playBar
    width: UIControl.PLAYBAR_WIDTH
    height: UIControl.PLAYBAR_HEIGHT
    border.color: "gray"
    border.width: 1
    radius: 1

    // 0 live ("Realplay"), 1 record playback, 2 local files.
    property int workModel: 0
    // Set while the controller changes the mode, so that its change is not reported back.
    property int workModelFlag: 0
    // 0 the camera's card, 1 cloud storage.
    property int recordModel: 0
    property int tfAndCloud: 0
    property int splitModel: 0
    property color modelColor: UIControl.PLAYBACK_MODEL_COLOR
    property color fileColor: UIControl.PLAYBACK_COLOR
    property int iupDate: 0
    readonly property var modeNames: [qsTr("Realplay"), qsTr("Playback"), qsTr("LocalFile")]

    signal workModelChangedSignal(int iModel)
    signal rcdLocationChangedSignal(int iIndex)
    signal playSignal(int iModel, bool bPlay)
    signal captureSignal()
    signal rcdSignal(int iModel, bool bRcd)
    signal streamTypeSignal(int iType)
    signal talkSignal(bool bTalk)
    signal soundSignal(bool bSound)
    signal unwrapSignal(bool bUnwrap, int iTilt, int iType)
    signal unwrapTypeSignal(int iTilt, int iType)
    signal showDateSignal()
    signal playbackSignal(int ihour, int iminute, int isec)
    signal showTFViewSignal(int iShow)
    signal showMP4Signal()
    signal testSignal()
    signal localPlaySignal()

    // The user picked a mode: select it and tell the controller, which may
    // refuse it (before the sign-in) and put the bar back at once. The card
    // view comes with the local-file mode only once the mode is taken, so
    // that a refused click never shows the file bar.
    function chooseMode(mode) {
        modeSwitch.current = mode;
        playBar.workModel = mode;
        if (mode === 2 && playBar.workModel === 2) {
            timeLine.tfView = 1;
            playBar.showTFViewSignal(1);
        }
    }

    onWorkModelChanged: {
        if (workModelFlag === 0)
            playBar.workModelChangedSignal(workModel);
        else
            workModelFlag = 0;
        if (workModel === 2) {
            playBar.localPlaySignal();
        } else {
            timeLine.tfView = 0;
            playBar.showTFViewSignal(0);
        }
    }
    onRecordModelChanged: playBar.rcdLocationChangedSignal(recordModel)

    Connections {
        target: pPlayCtrlBar
        function onInitFATSignal(FAT) {
            UIControl.titleBarInit(FAT);
            playBar.modelColor = UIControl.PLAYBACK_MODEL_COLOR;
            playBar.fileColor = UIControl.PLAYBACK_COLOR;
            playBar.iupDate += 1;
        }
        function onSetComponentSizeSignal(width, height) {
            UIControl.playBarInit(width, height);
            playBar.width = width;
            playBar.height = height;
        }
        function onSetWorkModelSignal(mode) {
            // A mode that is already current changes nothing, so nothing may be held back.
            if (mode !== playBar.workModel)
                playBar.workModelFlag = 1;
            modeSwitch.current = mode;
            playBar.workModel = mode;
        }
        function onSetRecordLocationSignal(mode, index) {
            playBar.recordModel = index;
        }
        function onSetTFAndCloudSupportSignal(value) {
            playBar.tfAndCloud = value;
        }
        function onSetTFModelSignal(show) {
            timeLine.tfView = show;
            playBar.showTFViewSignal(show);
        }
        function onSetSplitModelSignal(mode) {
            playBar.splitModel = mode;
        }
    }

    // The upper row.
    Rectangle {
        id: playRow
        x: 1
        y: 1
        width: parent.width - 2
        height: 31
        color: "#FAFAFA"

        Row {
            x: 4
            anchors.verticalCenter: parent.verticalCenter
            spacing: 2

            BarButton {
                objectName: "playButton"
                visible: playBar.workModel === 0
                btnImgSrc: pPlayCtrlBar.m_bPlay ? "../barIcon/Play_Stop.png" : "../barIcon/Play_Play.png"
                onImgBtnClick: playBar.playSignal(playBar.workModel, !pPlayCtrlBar.m_bPlay)
            }
            BarButton {
                objectName: "playBackButton"
                visible: playBar.workModel !== 0
                btnImgSrc: pPlayCtrlBar.m_bPlayBack ? "../barIcon/Play_Stop.png" : "../barIcon/Play_Play.png"
                onImgBtnClick: playBar.playSignal(playBar.workModel, !pPlayCtrlBar.m_bPlayBack)
            }
            BarButton {
                objectName: "captureButton"
                btnImgSrc: "../barIcon/Play_Capture.png"
                onImgBtnClick: {
                    if (pPlayCtrlBar.m_bPlay || pPlayCtrlBar.m_bPlayBack)
                        playBar.captureSignal();
                }
            }
            BarButton {
                objectName: "recordButton"
                btnImgSrc: pPlayCtrlBar.m_bRcd ? "../barIcon/Play_Record_Active.png" : "../barIcon/Play_Record.png"
                onImgBtnClick: playBar.rcdSignal(playBar.workModel, !pPlayCtrlBar.m_bRcd)
            }
            BarButton {
                objectName: "qualityButton"
                visible: playBar.workModel === 0
                btnImgSrc: pPlayCtrlBar.m_iType === 0 ? "../barIcon/fluency_hd.png" : "../barIcon/fluency_sd.png"
                onImgBtnClick: playBar.streamTypeSignal(pPlayCtrlBar.m_iType === 0 ? 1 : 0)
            }
            BarButton {
                objectName: "soundButton"
                enabled: !pPlayCtrlBar.m_bSoundPause
                btnImgSrc: pPlayCtrlBar.m_bSound && !pPlayCtrlBar.m_bSoundPause ? "../barIcon/Sound_Open.png"
                                                                                : "../barIcon/Sound_Close.png"
                onImgBtnClick: playBar.soundSignal(!pPlayCtrlBar.m_bSound)
            }
            BarButton {
                objectName: "talkButton"
                visible: playBar.workModel === 0
                enabled: pPlayCtrlBar.m_bTalkEnable
                btnImgSrc: !pPlayCtrlBar.m_bTalkEnable ? "../barIcon/mico_enable.png"
                                                      : (pPlayCtrlBar.m_bTalk ? "../barIcon/mico_open.png"
                                                                              : "../barIcon/mico_close.png")
                onImgBtnClick: {
                    if (pPlayCtrlBar.m_bPlay)
                        playBar.talkSignal(!pPlayCtrlBar.m_bTalk);
                }
            }
        }

        // Where the records of playback come from, when the camera keeps both.
        Item {
            id: locationSwitch
            objectName: "locationSwitch"
            visible: playBar.workModel === 1 && playBar.tfAndCloud === 1
            x: 198
            width: 2 + 2 * 63 + 2
            height: parent.height

            Rectangle {
                width: 1
                height: parent.height
                color: "#B8B8B8"
            }
            Repeater {
                model: [qsTr("Disk"), qsTr("Cloud")]
                Rectangle {
                    objectName: index === 0 ? "diskButton" : "cloudButton"
                    x: 3 + index * 65
                    y: 0
                    width: 63
                    height: UIControl.PLAYBAR_BTN_HEIGHT
                    color: playBar.recordModel === index ? playBar.modelColor : "#D9D9D9"
                    Text {
                        anchors.centerIn: parent
                        text: modelData
                        color: playBar.recordModel === index ? "white" : "black"
                        font.pixelSize: UIControl.fontSize
                    }
                    MouseArea {
                        anchors.fill: parent
                        onClicked: playBar.recordModel = index
                    }
                }
            }
        }

        Row {
            anchors.right: parent.right
            anchors.rightMargin: 4
            anchors.verticalCenter: parent.verticalCenter
            spacing: 2

            // The unwrap types stay hidden: the camera's mounting picks the view.
            Repeater {
                model: 3
                BarButton {
                    visible: false
                    onImgBtnClick: playBar.unwrapTypeSignal(pPlayCtrlBar.m_iTilt, index)
                }
            }
            BarButton {
                objectName: "unwrapButton"
                visible: pPlayCtrlBar.m_bIsPano
                btnImgSrc: pPlayCtrlBar.m_bUnwrap ? "../barIcon/Unwrap_Open.png" : "../barIcon/Unwrap_Stop.png"
                onImgBtnClick: playBar.unwrapSignal(!pPlayCtrlBar.m_bUnwrap, pPlayCtrlBar.m_iTilt, 0)
            }
        }
    }

    // The lower row.
    Rectangle {
        id: modeRow
        x: 1
        y: 32
        width: parent.width - 2
        height: 59
        gradient: Gradient {
            GradientStop { position: 0.0; color: "#EDEDED" }
            GradientStop { position: 0.2; color: "#D9D9D9" }
            GradientStop { position: 0.8; color: "#D9D9D9" }
            GradientStop { position: 1.0; color: "#EDEDED" }
        }

        Item {
            id: modeSwitch
            x: 4
            width: 3 * UIControl.WORK_BTN_WIDTH + 2 * UIControl.WORK_BTN_SPACE
            height: UIControl.WORK_BTN_HEIGHT
            anchors.verticalCenter: parent.verticalCenter
            property int current: 0

            Rectangle {
                objectName: "modeHighlight"
                x: modeSwitch.current * (UIControl.WORK_BTN_WIDTH + UIControl.WORK_BTN_SPACE)
                width: UIControl.WORK_BTN_WIDTH
                height: UIControl.WORK_BTN_HEIGHT
                radius: 3
                color: playBar.modelColor
                Behavior on x { SpringAnimation { spring: 2; damping: 0.6 } }
            }
            Repeater {
                model: playBar.modeNames
                ImageButton {
                    objectName: "modeButton" + index
                    x: index * (UIControl.WORK_BTN_WIDTH + UIControl.WORK_BTN_SPACE)
                    width: UIControl.WORK_BTN_WIDTH
                    height: UIControl.WORK_BTN_HEIGHT
                    btnText: modelData
                    bSelect: modeSwitch.current === index
                    bgColor: "transparent"
                    leaveColor: "transparent"
                    enterColor: "#B8B8B8"
                    enterTextColor: "white"
                    leaveTextColor: "black"
                    pressHold: false
                    onImgBtnClick: playBar.chooseMode(index)
                }
            }
        }

        // Split-screen choices: kept for the controller's calls, not shown.
        // The controller names a split model (0-6); button i stands for model
        // i, whose window count it lists.
        Row {
            visible: false
            Repeater {
                model: [1, 4, 9, 10, 16, 25]
                BarButton {
                    objectName: "splitButton" + modelData
                    bSelect: playBar.splitModel === index
                }
            }
        }

        TimeLineDate {
            id: timeLine
            objectName: "timeLine"
            x: UIControl.PLAYBAR_MODECTRL_WIDTH - 1
            width: playBar.width - UIControl.PLAYBAR_MODECTRL_WIDTH
            visible: playBar.workModel !== 0
            workModel: playBar.workModel
            fileColor: playBar.fileColor
            onPlaybackSignal: playBar.playbackSignal(ihour, iminute, isec)
            onShowDateSignal: playBar.showDateSignal()
            onShowConvertMP4Signal: playBar.showMP4Signal()
            onShowTFViewSignal: playBar.showTFViewSignal(iShow)
        }
    }
}
