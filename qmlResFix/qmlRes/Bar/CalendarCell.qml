import QtQuick 2.12
import "UIControl.js" as UIControl

// A month or a day of the record calendar: green with a mark when the date
// holds recordings, grey and inert otherwise; the chosen one is framed.
ImageButton {
    id: cell

    property color hoverColor: UIControl.PLAYBACK_COLOR

    iRadius: 0
    pressHold: false
    bImgVisible: false
    fontSize: 12
    m_iInvalid: enabled ? 1 : 0
    bgColor: enabled ? "#90EE90" : "#D9D9D9"
    leaveColor: bgColor
    disableColor: "#D9D9D9"
    enterColor: hoverColor
    enterTextColor: "white"
    leaveTextColor: "black"
    borderColor: bSelect ? hoverColor : "#A0A0A4"
    iborderWid: bSelect ? 2 : 1
    btnImgSrc3: "../barIcon/Rcd_Invalid.png"
    m_iImgSize: 15
    bImgVisible2: enabled
}
