import QtQuick

// A picture. A live picture (the camera preview) goes into the child "Live", which fills the
// image above the still picture.
Item {
    property alias source: picture.source
    property alias fillMode: picture.fillMode

    implicitWidth: 256
    implicitHeight: 256

    Image {
        id: picture
        objectName: "Picture"
        anchors.fill: parent
        fillMode: Image.PreserveAspectFit
    }

    Item {
        objectName: "Live"
        anchors.fill: parent
    }
}
