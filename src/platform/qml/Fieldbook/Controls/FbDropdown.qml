pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls.Basic as Basic

// A drop-down list. `selectedIndex` is the chosen option and stays while the options are
// refilled; `optionPicked` tells that it changed.
Basic.ComboBox {
    id: control

    property int selectedIndex: 0
    signal optionPicked(int index)

    property color fillColor: Theme.panelRaised
    property color borderColor: Theme.accent
    property int fontPixelSize: Theme.fontSize

    implicitWidth: Theme.buttonWidth
    implicitHeight: Theme.touchHeight
    Accessible.role: Accessible.ComboBox
    Accessible.name: displayText
    font.family: Theme.fontFamily
    font.pixelSize: fontPixelSize
    model: []

    onActivated: (index) => {
        if (index !== selectedIndex) {
            selectedIndex = index
            optionPicked(index)
        }
    }

    contentItem: FbText {
        leftPadding: Theme.padding
        rightPadding: control.indicator.width + Theme.spacing
        text: control.displayText
        color: control.enabled ? Theme.text : Theme.textDisabled
        font: control.font
        elide: Text.ElideRight
        wrapMode: Text.NoWrap
    }

    background: Rectangle {
        color: control.fillColor
        border.color: control.enabled ? control.borderColor : Theme.border
        border.width: Theme.borderWidth
        radius: Theme.radius
    }

    delegate: Basic.ItemDelegate {
        id: option
        required property int index
        required property var modelData
        width: control.width
        height: Theme.touchHeight
        highlighted: control.highlightedIndex === index
        contentItem: FbText {
            text: option.modelData
            color: Theme.text
            font: control.font
        }
        background: Rectangle {
            color: option.highlighted ? Theme.accentPressed : Theme.panel
        }
    }

    popup.background: Rectangle {
        color: Theme.panel
        border.color: Theme.border
        border.width: Theme.borderWidth
    }
}
