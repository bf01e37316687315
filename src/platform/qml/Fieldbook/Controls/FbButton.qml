import QtQuick
import QtQuick.Controls.Basic as Basic

// A push button. Its caption is the child text named "Text". Change its look through the
// properties below (not through its children) so that copies of a template keep it.
Basic.Button {
    id: control

    property color fillColor: Theme.panelRaised
    property color pressedColor: Theme.accentPressed
    property color borderColor: Theme.accent
    property color textColor: Theme.text
    property int fontPixelSize: Theme.fontSize
    property real cornerRadius: Theme.radius

    implicitWidth: Theme.buttonWidth
    implicitHeight: Theme.touchHeight
    padding: Theme.spacing

    contentItem: FbText {
        objectName: "Text"
        text: control.text
        color: control.enabled ? control.textColor : Theme.textDisabled
        font.pixelSize: control.fontPixelSize
        horizontalAlignment: Text.AlignHCenter
        elide: Text.ElideRight
    }

    background: Rectangle {
        radius: control.cornerRadius
        color: control.down ? control.pressedColor : control.fillColor
        border.color: control.enabled ? control.borderColor : Theme.border
        border.width: Theme.borderWidth
    }
}
