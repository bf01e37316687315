import QtQuick
import QtQuick.Controls.Basic as Basic
import Fieldbook.Controls

// The document editor, shown above the screens: the signature line, the document text, the
// buttons, and the contact picker used for forging (hidden panel "ForgeMenu").
FbCanvas {
    id: canvas
    objectName: "Editor"

    // Taps on empty parts of the editor do not reach the screens below it.
    MouseArea {
        anchors.fill: parent
    }

    FbText {
        objectName: "Title"
        text: qsTr("Документ")
        font.pixelSize: Theme.fontSizeLarge
        color: Theme.accent
        anchors.horizontalCenter: parent.horizontalCenter
        y: 56
    }

    FbText {
        objectName: "Signatrue"
        x: Theme.padding
        y: 100
        width: canvas.width - 2 * Theme.padding
        height: 64
        horizontalAlignment: Text.AlignHCenter
        font.pixelSize: Theme.fontSizeSmall
    }

    Basic.ScrollView {
        id: textScroll
        x: Theme.padding
        y: 172
        width: canvas.width - 2 * Theme.padding
        height: canvas.height - y - 290

        Basic.TextArea {
            objectName: "Field"
            wrapMode: TextEdit.Wrap
            color: Theme.text
            selectionColor: Theme.accentPressed
            selectedTextColor: Theme.text
            placeholderTextColor: Theme.textDim
            font.family: Theme.fontFamily
            font.pixelSize: Theme.fontSize
            padding: Theme.padding
            background: Rectangle {
                color: Theme.panel
                border.color: Theme.border
                border.width: Theme.borderWidth
                radius: Theme.radius
            }
        }
    }

    FbButton {
        objectName: "Forge"
        text: qsTr("Подделать")
        visible: false
        x: Theme.padding
        y: canvas.height - 270
        width: (canvas.width - 2 * Theme.padding - Theme.spacing) / 2
    }

    FbButton {
        objectName: "bCheck"
        text: qsTr("Проверить подпись")
        visible: false
        x: canvas.width / 2 + Theme.spacing / 2
        y: canvas.height - 270
        width: (canvas.width - 2 * Theme.padding - Theme.spacing) / 2
        fontPixelSize: Theme.fontSizeSmall
    }

    FbButton {
        objectName: "Save"
        text: qsTr("Сохранить")
        x: Theme.padding
        y: canvas.height - 186
        width: (canvas.width - 2 * Theme.padding - Theme.spacing) / 2
    }

    FbButton {
        objectName: "Cancel"
        text: qsTr("Отмена")
        x: canvas.width / 2 + Theme.spacing / 2
        y: canvas.height - 186
        width: (canvas.width - 2 * Theme.padding - Theme.spacing) / 2
    }

    FbPanel {
        objectName: "ForgeMenu"
        visible: false
        x: Theme.spacing
        y: 100
        width: canvas.width - 2 * Theme.spacing
        height: canvas.height - y - 110
        border.color: Theme.accent

        MouseArea {
            anchors.fill: parent
        }

        FbText {
            objectName: "ForgeTitle"
            text: qsTr("Автор документа:")
            color: Theme.accent
            x: Theme.padding
            y: Theme.padding
            width: parent.width - 2 * Theme.padding
            height: 48
            horizontalAlignment: Text.AlignHCenter
        }

        FbScrollView {
            id: contacts
            objectName: "Contacts"
            x: Theme.padding
            y: 72
            width: parent.width - 2 * Theme.padding
            height: parent.height - y - Theme.touchHeight - 2 * Theme.padding

            FbButton {
                objectName: "MenuTemplate"
                text: "MenuTemplate"
                width: contacts.width - 2 * Theme.spacing
                height: 80
                x: Theme.spacing
                fontPixelSize: Theme.fontSizeSmall
            }
        }

        FbText {
            objectName: "ForgeEmpty"
            visible: false
            text: qsTr("Нет контактов, чьё имя можно поставить")
            color: Theme.textDim
            x: Theme.padding
            y: 72
            width: parent.width - 2 * Theme.padding
            height: Theme.touchHeight
            horizontalAlignment: Text.AlignHCenter
        }

        FbButton {
            objectName: "ForgeCancel"
            text: qsTr("Отмена")
            width: 220
            height: Theme.touchHeight
            anchors.horizontalCenter: parent.horizontalCenter
            anchors.bottom: parent.bottom
            anchors.bottomMargin: Theme.padding
        }
    }
}
