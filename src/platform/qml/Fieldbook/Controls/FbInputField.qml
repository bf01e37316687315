import QtQuick
import QtQuick.Templates as T

// A single-line text input.
T.TextField {
    id: control

    property color fillColor: Theme.panel
    property color borderColor: Theme.border
    property color focusColor: Theme.accent
    property int fontPixelSize: Theme.fontSize

    implicitWidth: Theme.buttonWidth
    implicitHeight: Theme.touchHeight
    color: enabled ? Theme.text : Theme.textDisabled
    placeholderTextColor: Theme.textDim
    selectionColor: Theme.accentPressed
    selectedTextColor: Theme.text
    font.family: Theme.fontFamily
    font.pixelSize: fontPixelSize
    leftPadding: Theme.padding
    rightPadding: Theme.padding
    verticalAlignment: TextInput.AlignVCenter

    // What a screen reader calls the field: the caption, else the hint, else the item's name
    // (a sheet row is named after its label).
    property string caption: ""

    Accessible.role: Accessible.EditableText
    Accessible.name: caption !== "" ? caption : placeholderText !== "" ? placeholderText : objectName
    Accessible.passwordEdit: echoMode === TextInput.Password

    // The template draws no hint of its own.
    FbText {
        x: control.leftPadding
        y: control.topPadding
        width: control.width - control.leftPadding - control.rightPadding
        height: control.height - control.topPadding - control.bottomPadding
        text: control.placeholderText
        font: control.font
        color: control.placeholderTextColor
        verticalAlignment: control.verticalAlignment
        elide: Text.ElideRight
        visible: !control.length && !control.preeditText
        Accessible.ignored: true
    }

    background: Rectangle {
        color: control.readOnly ? Theme.background : control.fillColor
        border.color: control.activeFocus ? control.focusColor : control.borderColor
        border.width: control.activeFocus ? 2 * Theme.borderWidth : Theme.borderWidth
        radius: Theme.radius
    }
}
