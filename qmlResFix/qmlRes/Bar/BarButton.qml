import QtQuick 2.12
import "UIControl.js" as UIControl

// A play-control bar button: white, grey under the mouse, no press hold.
ImageButton {
    width: UIControl.PLAYBAR_BTN_WIDTH
    height: UIControl.PLAYBAR_BTN_HEIGHT
    bgColor: "white"
    leaveColor: "white"
    enterColor: "#B8B8B8"
    borderColor: "white"
    pressHold: false
}
