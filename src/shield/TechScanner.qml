import QtQuick
import Fieldbook.Controls

// The shield screen: the scan button, the connection line, the list of shields nearby made
// from the hidden button "Template", and once a shield is picked its six values, full values
// on the left, current ones on the right.
FbCanvas {
    id: canvas
    objectName: "TechScanner"
    tag: "PosVertical"

    FbText {
        objectName: "Title"
        text: qsTr("Управление щитом")
        font.pixelSize: Theme.fontSizeLarge
        color: Theme.accent
        anchors.horizontalCenter: parent.horizontalCenter
        y: 56
    }

    FbText {
        objectName: "tStack"
        text: "Bluetooth LE"
        color: Theme.textDim
        font.pixelSize: Theme.fontSizeSmall
        horizontalAlignment: Text.AlignHCenter
        x: Theme.padding
        y: 104
        width: canvas.width - 2 * Theme.padding
    }

    FbButton {
        objectName: "start"
        text: qsTr("Сканировать")
        x: Theme.padding
        y: 144
        width: canvas.width - 2 * Theme.padding
    }

    FbText {
        objectName: "messages"
        text: qsTr("Нажмите «Сканировать», чтобы найти щиты рядом")
        color: Theme.textDim
        font.pixelSize: Theme.fontSizeSmall
        x: Theme.padding
        y: 144 + Theme.touchHeight + Theme.spacing
        width: canvas.width - 2 * Theme.padding
        height: 64
        elide: Text.ElideRight
        maximumLineCount: 2
    }

    FbScrollView {
        id: list
        objectName: "ListObject"
        x: Theme.padding
        y: 300
        width: canvas.width - 2 * Theme.padding
        // Leaves the bottom free for the way back to the menu.
        height: canvas.height - y - 110

        FbButton {
            objectName: "Template"
            text: "Template"
            width: list.width - 2 * Theme.spacing
            height: 80
            x: Theme.spacing
            fontPixelSize: Theme.fontSizeSmall
        }
    }

    Item {
        id: values
        objectName: "Values"
        x: Theme.padding
        y: 300
        width: canvas.width - 2 * Theme.padding
        height: 4 * (Theme.touchHeight + Theme.spacing)

        readonly property real labelWidth: 170
        readonly property real fieldWidth: (width - labelWidth - 2 * Theme.spacing) / 2
        readonly property real fullX: labelWidth + Theme.spacing
        readonly property real nowX: fullX + fieldWidth + Theme.spacing
        readonly property real row: Theme.touchHeight + Theme.spacing

        FbText {
            text: qsTr("Максимум")
            color: Theme.textDim
            font.pixelSize: Theme.fontSizeSmall
            horizontalAlignment: Text.AlignHCenter
            x: values.fullX
            width: values.fieldWidth
            height: Theme.touchHeight
        }
        FbText {
            text: qsTr("Сейчас")
            color: Theme.textDim
            font.pixelSize: Theme.fontSizeSmall
            horizontalAlignment: Text.AlignHCenter
            x: values.nowX
            width: values.fieldWidth
            height: Theme.touchHeight
        }

        FbText {
            text: qsTr("Хиты")
            y: values.row
            width: values.labelWidth
            height: Theme.touchHeight
        }
        FbInputField {
            objectName: "Hits"
            readOnly: true
            x: values.fullX
            y: values.row
            width: values.fieldWidth
        }
        FbInputField {
            objectName: "HitsNow"
            readOnly: true
            x: values.nowX
            y: values.row
            width: values.fieldWidth
        }

        FbText {
            text: qsTr("Техника")
            y: 2 * values.row
            width: values.labelWidth
            height: Theme.touchHeight
        }
        FbInputField {
            objectName: "Tech"
            readOnly: true
            x: values.fullX
            y: 2 * values.row
            width: values.fieldWidth
        }
        FbInputField {
            objectName: "TechNow"
            readOnly: true
            x: values.nowX
            y: 2 * values.row
            width: values.fieldWidth
        }

        FbText {
            text: qsTr("Щит")
            y: 3 * values.row
            width: values.labelWidth
            height: Theme.touchHeight
        }
        FbInputField {
            objectName: "Shield"
            readOnly: true
            x: values.fullX
            y: 3 * values.row
            width: values.fieldWidth
        }
        FbInputField {
            objectName: "ShieldNow"
            readOnly: true
            x: values.nowX
            y: 3 * values.row
            width: values.fieldWidth
        }
    }
}
