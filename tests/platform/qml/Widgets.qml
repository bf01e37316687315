import Fieldbook.Controls

// Every control once, for the handle tests.
FbCanvas {
    objectName: "Widgets"
    tag: "PosVertical Widgets"

    FbButton {
        objectName: "Go"
        x: 120
        y: 60
        width: 300
        height: 80
        text: "Go"
    }

    FbText {
        objectName: "Status"
        x: 20
        y: 160
        width: 500
        height: 40
        text: "ready"
    }

    FbInputField {
        objectName: "Number"
        x: 20
        y: 220
        width: 500
        height: 72
    }

    FbDropdown {
        objectName: "Race"
        x: 20
        y: 310
        width: 500
        height: 72
        model: ["first", "second"]
    }

    FbImage {
        objectName: "Picture"
        x: 20
        y: 400
        width: 100
        height: 100
    }

    FbPanel {
        objectName: "Left"
        x: 20
        y: 520
        width: 240
        height: 200

        FbButton {
            objectName: "Template"
            x: 30
            y: 20
            width: 180
            height: 60
            text: "Tmpl"
            fillColor: "#123456"
            fontPixelSize: 31
            visible: false
        }

        FbInputField {
            objectName: "Row"
            x: 10
            y: 110
            width: 220
            height: 60
            text: "row"

            FbText {
                objectName: "Label"
                x: 4
                y: -20
                width: 100
                height: 20
                text: "Имя"
                color: "#ff8800"
            }
        }
    }

    FbPanel {
        objectName: "Right"
        property string childAnchor: "top"
        x: 280
        y: 520
        width: 240
        height: 300
    }

    FbPanel {
        objectName: "LeftAnchored"
        property string childAnchor: "left"
        x: 280
        y: 830
        width: 240
        height: 100
    }

    FbScrollView {
        objectName: "List"
        x: 20
        y: 740
        width: 500
        height: 200

        FbButton {
            objectName: "ItemTemplate"
            width: 500
            height: 50
            text: "item"
        }
    }
}
