import QtQuick

// A small field for the physics tests: a turning layer with one block on its ring, a sensor
// pad, a ball, and a box off to the side. Every item is centred in its parent by position.
Item {
    width: 400
    height: 400

    Item {
        objectName: "layer"
        x: 0
        y: 0
        width: 400
        height: 400

        Block {
            objectName: "block"
            x: 200 + 100 - 10
            y: 200 - 10
        }
    }

    Rectangle {
        objectName: "pad"
        property var tag: ["Pad", "Other"]
        x: 200 - 20
        y: 200 - 150 - 20
        width: 40
        height: 40
    }

    Rectangle {
        objectName: "ball"
        x: 200 - 10
        y: 200 - 10
        width: 20
        height: 20
        radius: 10
    }

    Rectangle {
        objectName: "crate"
        x: 10
        y: 10
        width: 30
        height: 30
    }
}
