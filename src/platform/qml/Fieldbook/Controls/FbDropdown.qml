pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Templates as T

// A drop-down list. `selectedIndex` is the chosen option and stays while the options are
// refilled; `optionPicked` tells that it changed.
T.ComboBox {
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

    delegate: T.ItemDelegate {
        id: option
        required property int index
        required property var modelData
        width: control.width
        height: Theme.touchHeight
        highlighted: control.highlightedIndex === index
        leftPadding: Theme.padding
        rightPadding: Theme.padding
        contentItem: FbText {
            text: option.modelData
            color: Theme.text
            font: control.font
            elide: Text.ElideRight
            wrapMode: Text.NoWrap
        }
        background: Rectangle {
            color: option.highlighted ? Theme.accentPressed : Theme.panel
        }
    }

    indicator: FbText {
        x: control.width - width - Theme.spacing
        y: (control.height - height) / 2
        text: "▾"
        color: control.enabled ? control.borderColor : Theme.textDisabled
        font.pixelSize: control.fontPixelSize
        Accessible.ignored: true
    }

    // The list lies in the window's overlay, outside the world the camera zooms: it takes the
    // control's scale when it opens, so its rows match the control on every phone. It shows at
    // most five and a half rows (the half one says that the list scrolls), below the control,
    // or above it when there is more room there.
    popup: T.Popup {
        y: control.height
        width: control.width
        topMargin: 6
        bottomMargin: 6
        transformOrigin: T.Popup.TopLeft
        onAboutToShow: {
            const origin = control.mapToItem(null, 0, 0)
            const corner = control.mapToItem(null, control.width, control.height)
            // The length of the control's top edge in the window, also when the view is turned.
            const right = control.mapToItem(null, control.width, 0)
            const edge = Math.hypot(right.x - origin.x, right.y - origin.y)
            const s = control.width > 0 && edge > 0 ? edge / control.width : 1
            const wanted = Math.min(control.count * Theme.touchHeight, Theme.touchHeight * 5.5) * s
            const below = control.Window.height - bottomMargin - corner.y
            const above = origin.y - topMargin
            scale = s
            if (wanted <= below || below >= above) {
                height = Math.max(Theme.touchHeight, Math.min(wanted, below) / s)
                y = control.height
            } else {
                height = Math.min(wanted, above) / s
                y = -height
            }
        }
        contentItem: ListView {
            clip: true
            implicitHeight: contentHeight
            model: control.delegateModel // qmllint disable type
            currentIndex: control.highlightedIndex
            highlightMoveDuration: 0
        }
        background: Rectangle {
            color: Theme.panel
            border.color: Theme.border
            border.width: Theme.borderWidth
        }
    }
}
