import Fieldbook.Controls

// The inventory: the credits line, the button for a new document and the list of what the
// character owns, made from the hidden button "template".
FbCanvas {
    id: canvas
    objectName: "Inventory"
    tag: "PosVertical"

    FbText {
        objectName: "Title"
        text: qsTr("Инвентарь")
        font.pixelSize: Theme.fontSizeLarge
        color: Theme.accent
        anchors.horizontalCenter: parent.horizontalCenter
        y: 56
    }

    FbText {
        objectName: "CreditsLabel"
        text: qsTr("Кредиты:")
        x: Theme.padding
        y: 110
        height: Theme.touchHeight
    }

    FbInputField {
        objectName: "credits"
        caption: qsTr("Кредиты")
        readOnly: true
        x: 160
        y: 110
        width: canvas.width - x - Theme.padding
        text: "-"
    }

    FbButton {
        objectName: "NewFile"
        text: qsTr("Новый документ")
        x: Theme.padding
        y: 110 + Theme.touchHeight + Theme.spacing
        width: canvas.width - 2 * Theme.padding
    }

    FbScrollView {
        id: list
        objectName: "Items"
        x: Theme.padding
        y: 110 + 2 * (Theme.touchHeight + Theme.spacing)
        width: canvas.width - 2 * Theme.padding
        // Leaves the bottom free for the way back to the menu.
        height: canvas.height - y - 110

        FbButton {
            objectName: "template"
            text: "template"
            width: list.width - 2 * Theme.spacing
            height: 88
            x: Theme.spacing
            fontPixelSize: Theme.fontSizeSmall
        }
    }
}
