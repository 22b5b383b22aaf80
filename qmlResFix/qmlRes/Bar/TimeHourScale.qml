import QtQuick 2.12

// One hour mark of the time line: a short line at the band's foot and the
// hour above it (no text for the closing mark at 24).
Item {
    id: hourScale
    width: 1
    height: 30

    property string label: ""
    property color markColor: "#3D3D3D"

    Rectangle {
        width: 1
        height: 8
        anchors.bottom: parent.bottom
        color: hourScale.markColor
    }

    Text {
        x: 2
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 6
        text: hourScale.label
        color: hourScale.markColor
        font.pixelSize: 10
    }
}
