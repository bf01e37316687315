import QtQuick
import QtQuick.Templates as T

// A push button. Its caption is the child text named "Text". Change its look through the
// properties below (not through its children) so that copies of a template keep it.
T.Button {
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

    Accessible.role: Accessible.Button
    Accessible.name: text

    contentItem: FbText {
        objectName: "Text"
        text: control.text
        color: control.enabled ? control.textColor : Theme.textDisabled
        font.pixelSize: control.fontPixelSize
        horizontalAlignment: Text.AlignHCenter
        elide: Text.ElideRight
        // A narrow button shrinks its caption before it cuts it.
        fontSizeMode: Text.Fit
        minimumPixelSize: 12
        Accessible.ignored: true
    }

    // A disabled button lies flat on a panel, whatever its fill, so its dimmed caption still
    // reads; a hovered one shows it in its frame only, since a lighter fill would pale the
    // caption on the bright fills.
    background: Rectangle {
        radius: control.cornerRadius
        color: !control.enabled ? Theme.panel
                                : control.down ? control.pressedColor : control.fillColor
        border.color: control.visualFocus || control.hovered
                          ? Theme.text
                          : control.enabled ? control.borderColor : Theme.border
        border.width: control.visualFocus ? 2 * Theme.borderWidth : Theme.borderWidth
        Behavior on color {
            ColorAnimation { duration: 90 }
        }
    }
}
