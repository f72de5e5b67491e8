// The frei0r plug-in's panel in Shotcut: the six trackbars in the module's units (pixels
// and percent) with their ranges and defaults, each converted to and from the plug-in's
// parameter (0 to 1) by units.js, keyframable; the two checkboxes; the sequence file. The
// "frame-rate" parameter follows the project's frame rate, set whenever the panel opens
// and when the project's video mode changes, so a sequence follows the project's frames.
import QtQuick 2.12
import QtQuick.Controls 2.12
import QtQuick.Dialogs 1.2
import QtQuick.Layouts 1.12
import Shotcut.Controls 1.0 as Shotcut
import "units.js" as Units

Item {
    id: root

    readonly property var tracks: Units.tracks
    readonly property var checks: [
        { property: 'range-check', label: '*有効範囲確認(座標合せの時用)', defaultValue: 1 },
        { property: 'spherical', label: '球面処理する', defaultValue: 1 }
    ]
    readonly property string sequenceProperty: 'sequence'
    readonly property string sequenceLabel: '*打込みシーケンスに従う'
    readonly property string frameRateProperty: 'frame-rate'
    property bool blockUpdate: true

    // The filter's own frame number at the player's position.
    function position() {
        return Math.max(producer.position - (filter.in - producer.in), 0);
    }

    // The value of trackbar i at the position, as the plug-in takes it.
    function trackValue(i, at) {
        return Units.fromUnit(tracks[i], filter.getDouble(tracks[i].property, at));
    }

    // Sets trackbar i: a keyframe at the position when its parameter has keyframes.
    function setTrack(i, value) {
        if (blockUpdate)
            return;
        var t = tracks[i];
        var x = Units.toUnit(t, value);
        if (filter.keyframeCount(t.property) > 0)
            filter.set(t.property, x, position());
        else
            filter.set(t.property, x);
    }

    // Turns the keyframes of trackbar i's parameter on (one at the position) or off.
    function keyTrack(i, on) {
        var t = tracks[i];
        var at = position();
        var x = filter.getDouble(t.property, at);
        filter.resetProperty(t.property);
        if (on)
            filter.set(t.property, x, at);
        else
            filter.set(t.property, x);
    }

    // The project's frame rate as the plug-in's "frame-rate" parameter.
    function followProjectRate() {
        var x = Units.frameRateUnit(profile.fps);
        if (filter.getDouble(frameRateProperty) !== x)
            filter.set(frameRateProperty, x);
        frameRateLabel.text = profile.fps.toFixed(3) + ' fps (the project\'s frame rate)';
    }

    function refresh() {
        blockUpdate = true;
        var at = position();
        for (var i = 0; i < tracks.length; ++i) {
            sliders.itemAt(i).value = trackValue(i, at);
            keyButtons.itemAt(i).checked = filter.keyframeCount(tracks[i].property) > 0;
        }
        for (var j = 0; j < checks.length; ++j)
            checkBoxes.itemAt(j).checked = filter.getDouble(checks[j].property) >= 0.5;
        sequenceField.text = filter.get(sequenceProperty);
        blockUpdate = false;
    }

    width: 480
    height: 320
    Component.onCompleted: {
        if (filter.isNew) {
            for (var i = 0; i < tracks.length; ++i)
                filter.set(tracks[i].property, Units.toUnit(tracks[i], tracks[i].defaultValue));
            for (var j = 0; j < checks.length; ++j)
                filter.set(checks[j].property, checks[j].defaultValue);
            filter.set(sequenceProperty, '');
        }
        followProjectRate();
        refresh();
    }

    GridLayout {
        id: grid

        columns: 4
        anchors.fill: parent
        anchors.margins: 8

        Repeater {
            id: labels

            model: tracks.length

            Label {
                Layout.row: index
                Layout.column: 0
                Layout.alignment: Qt.AlignRight
                text: tracks[index].label
            }
        }

        Repeater {
            id: sliders

            model: tracks.length

            Shotcut.SliderSpinner {
                Layout.row: index
                Layout.column: 1
                minimumValue: tracks[index].minimum
                maximumValue: tracks[index].maximum
                stepSize: 1
                decimals: 0
                suffix: tracks[index].suffix
                onValueChanged: setTrack(index, value)
            }
        }

        Repeater {
            model: tracks.length

            Shotcut.UndoButton {
                Layout.row: index
                Layout.column: 2
                onClicked: sliders.itemAt(index).value = tracks[index].defaultValue
            }
        }

        Repeater {
            id: keyButtons

            model: tracks.length

            Shotcut.KeyframesButton {
                Layout.row: index
                Layout.column: 3
                onToggled: keyTrack(index, checked)
            }
        }

        Repeater {
            id: checkBoxes

            model: checks.length

            CheckBox {
                Layout.row: tracks.length + index
                Layout.column: 1
                Layout.columnSpan: 3
                text: checks[index].label
                onClicked: filter.set(checks[index].property, checked ? 1 : 0)
            }
        }

        Label {
            Layout.row: tracks.length + checks.length
            Layout.column: 0
            Layout.alignment: Qt.AlignRight
            text: sequenceLabel
        }

        RowLayout {
            Layout.row: tracks.length + checks.length
            Layout.column: 1
            Layout.columnSpan: 3

            TextField {
                id: sequenceField

                Layout.fillWidth: true
                placeholderText: '*.csv'
                onEditingFinished: filter.set(sequenceProperty, text)
            }

            Shotcut.Button {
                text: '…'
                onClicked: sequenceDialog.open()
            }

            Shotcut.UndoButton {
                onClicked: {
                    sequenceField.text = '';
                    filter.set(sequenceProperty, '');
                }
            }
        }

        Label {
            Layout.row: tracks.length + checks.length + 1
            Layout.column: 0
            Layout.alignment: Qt.AlignRight
            text: 'Frame rate'
        }

        Label {
            id: frameRateLabel

            Layout.row: tracks.length + checks.length + 1
            Layout.column: 1
            Layout.columnSpan: 3
        }

        Item {
            Layout.row: tracks.length + checks.length + 2
            Layout.fillHeight: true
        }
    }

    FileDialog {
        id: sequenceDialog

        modality: application.dialogModality
        selectMultiple: false
        selectFolder: false
        nameFilters: ['Sequence CSV (*.csv)', 'All Files (*)']
        onAccepted: {
            var path = decodeURIComponent(sequenceDialog.fileUrl.toString().replace(/^file:\/\//, ''));
            sequenceField.text = path;
            filter.set(sequenceProperty, path);
        }
    }

    Connections {
        function onChanged() {
            refresh();
        }

        function onPropertyChanged(name) {
            refresh();
        }

        target: filter
    }

    Connections {
        function onPositionChanged() {
            refresh();
        }

        target: producer
    }

    Connections {
        function onProfileChanged() {
            followProjectRate();
        }

        target: profile
    }
}
