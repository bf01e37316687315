import QtQuick
import QtQuick.Controls.Basic as Basic
import Fieldbook.Controls

// The quests: the list of the character's quests, made from the hidden button "Template", and
// the quest view "ShowField" that covers the list while a quest is shown, with its two buttons.
FbCanvas {
    id: canvas
    objectName: "Quests"
    tag: "PosVertical"

    readonly property int listTop: 120
    // Leaves the bottom free for the way back to the menu, also on small phones.
    readonly property int listBottom: canvas.height - 140

    FbText {
        objectName: "Title"
        text: qsTr("Задания")
        font.pixelSize: Theme.fontSizeLarge
        color: Theme.accent
        anchors.horizontalCenter: parent.horizontalCenter
        y: 64
    }

    FbScrollView {
        id: list
        objectName: "Items"
        x: Theme.padding
        y: canvas.listTop
        width: canvas.width - 2 * Theme.padding
        height: canvas.listBottom - y

        FbButton {
            objectName: "Template"
            text: "Template"
            width: list.width - 2 * Theme.spacing
            height: 88
            x: Theme.spacing
            fontPixelSize: Theme.fontSizeSmall
        }
    }

    // The quest view scrolls when the quest is long. It takes touches only while shown, so the
    // list below stays tappable.
    FbScrollView {
        id: viewScroll
        objectName: "ShowScroll"
        x: Theme.padding
        y: canvas.listTop
        width: canvas.width - 2 * Theme.padding
        height: canvas.listBottom - y - Theme.touchHeight - Theme.spacing
        z: 1
        enabled: view.visible
        contentHeight: Math.max(height, view.implicitHeight)

        Basic.TextArea {
            id: view
            objectName: "ShowField"
            width: viewScroll.width
            height: Math.max(viewScroll.height, implicitHeight)
            readOnly: true
            // A drag scrolls the text rather than selecting it.
            selectByMouse: false
            wrapMode: TextEdit.Wrap
            color: Theme.text
            font.family: Theme.fontFamily
            font.pixelSize: Theme.fontSizeSmall
            padding: Theme.padding
            text: qsTr("НИЧИГО ЧТО СТРАННО")
            background: Rectangle {
                color: Theme.panel
                border.color: Theme.accent
                border.width: Theme.borderWidth
                radius: Theme.radius
            }
        }
    }

    // The view's buttons are shown with the view.
    FbButton {
        objectName: "Close"
        text: qsTr("Закрыть")
        visible: view.visible
        z: 1
        x: Theme.padding
        y: canvas.listBottom - height
        width: (canvas.width - 2 * Theme.padding - Theme.spacing) / 2
    }

    FbButton {
        objectName: "Done"
        text: qsTr("Выполнено")
        visible: view.visible
        z: 1
        x: canvas.width / 2 + Theme.spacing / 2
        y: canvas.listBottom - height
        width: (canvas.width - 2 * Theme.padding - Theme.spacing) / 2
    }
}
