import QtQuick
import QtQuick.Controls.Basic as Basic

// A vertically scrolling list. Items declared inside go into the content (child "Content" of
// the child "Viewport"), which grows downwards from the viewport's top; the scroll bars are the
// children "Scrollbar Vertical" and "Scrollbar Horizontal".
Item {
    id: root

    default property alias contentData: viewport.flickableData
    property alias contentHeight: viewport.contentHeight

    implicitWidth: Theme.buttonWidth
    implicitHeight: 480

    Flickable {
        id: viewport
        objectName: "Viewport"
        anchors.fill: parent
        clip: true
        contentWidth: width
        contentHeight: height
        boundsBehavior: Flickable.StopAtBounds
        Basic.ScrollBar.vertical: verticalBar
        Basic.ScrollBar.horizontal: horizontalBar
        Component.onCompleted: contentItem.objectName = "Content"
    }

    Basic.ScrollBar {
        id: verticalBar
        objectName: "Scrollbar Vertical"
        anchors.top: parent.top
        anchors.right: parent.right
        anchors.bottom: parent.bottom
    }

    Basic.ScrollBar {
        id: horizontalBar
        objectName: "Scrollbar Horizontal"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
    }
}
