// The rectangle of the first four trackbars (始点X, 始点Y, 横幅, 高さ) on Shotcut's video
// player, dragged and resized there. The plug-in takes them as four parameters from 0 to
// 1: the rectangle is read from them at the player's position and written back to each,
// a keyframe at the position for those that have keyframes, through units.js.
import QtQuick 2.12
import Shotcut.Controls 1.0 as Shotcut
import "units.js" as Units

Shotcut.VuiBase {
    property real zoom: (video.zoom > 0) ? video.zoom : 1
    property rect filterRect: Qt.rect(0, 0, 0, 0)
    property bool blockUpdate: false

    function getPosition() {
        return Math.max(producer.position - (filter.in - producer.in), 0);
    }

    function trackValue(i, at) {
        return Units.fromUnit(Units.tracks[i], filter.getDouble(Units.tracks[i].property, at));
    }

    function setRectangleControl() {
        if (blockUpdate)
            return;
        var at = getPosition();
        filterRect = Qt.rect(trackValue(0, at), trackValue(1, at), trackValue(2, at), trackValue(3, at));
        rectangle.setHandles(filterRect);
    }

    function setTrack(i, value, at) {
        var t = Units.tracks[i];
        var x = Units.toUnit(t, value);
        if (filter.keyframeCount(t.property) > 0)
            filter.set(t.property, x, at);
        else
            filter.set(t.property, x);
    }

    function updateFilter(at) {
        blockUpdate = true;
        var r = rectangle.rectangle;
        var values = [r.x / rectangle.widthScale, r.y / rectangle.heightScale, r.width / rectangle.widthScale, r.height / rectangle.heightScale];
        for (var i = 0; i < values.length; ++i)
            setTrack(i, values[i], at);
        blockUpdate = false;
        setRectangleControl();
    }

    Component.onCompleted: setRectangleControl()

    Flickable {
        anchors.fill: parent
        interactive: false
        clip: true
        contentWidth: video.rect.width * zoom
        contentHeight: video.rect.height * zoom
        contentX: video.offset.x
        contentY: video.offset.y

        Item {
            id: videoItem

            x: video.rect.x
            y: video.rect.y
            width: video.rect.width
            height: video.rect.height
            scale: zoom

            Shotcut.RectangleControl {
                id: rectangle

                widthScale: video.rect.width / profile.width
                heightScale: video.rect.height / profile.height
                handleSize: Math.max(Math.round(8 / zoom), 4)
                borderSize: Math.max(Math.round(1.33 / zoom), 1)
                onWidthScaleChanged: setHandles(filterRect)
                onHeightScaleChanged: setHandles(filterRect)
                onRectChanged: updateFilter(getPosition())
            }
        }
    }

    Connections {
        function onChanged() {
            setRectangleControl();
            videoItem.enabled = filter.get('disable') !== '1';
        }

        target: filter
    }

    Connections {
        function onPositionChanged() {
            setRectangleControl();
        }

        target: producer
    }
}
