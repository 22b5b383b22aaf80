import QtQuick 2.12

// One ten-minute mark of the minute band: a full-height line, four short
// ticks for the two-minute steps after it, and the minute.
Item {
    id: minuteScale
    width: spacing
    height: 30

    property int spacing: 75
    property string label: "00"
    property color markColor: "#3D3D3D"

    Rectangle {
        width: 1
        height: parent.height
        color: minuteScale.markColor
    }

    Repeater {
        model: 4
        Rectangle {
            x: Math.floor((index + 1) * minuteScale.spacing / 5)
            width: 1
            height: 12
            anchors.bottom: parent.bottom
            color: minuteScale.markColor
        }
    }

    Text {
        x: 3
        y: 1
        text: minuteScale.label
        color: minuteScale.markColor
        font.pixelSize: 10
    }
}
