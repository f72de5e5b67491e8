// The filter's panel in Shotcut: the six trackbars in the module's units (pixels and
// percent) with their ranges (the rectangle's widened to the project's frame) and
// defaults, keyframable; the two checkboxes; the
// sequence file. The first four trackbars are the fields of one property, 'rect',
// which the video player's rectangle (vui.qml) edits as well.
import QtQuick 2.12
import QtQuick.Controls 2.12
import QtQuick.Dialogs 1.2
import QtQuick.Layouts 1.12
import Shotcut.Controls 1.0 as Shotcut

Item {
    id: root

    // One entry per trackbar: its property (and field of 'rect'), label, range, default.
    readonly property var tracks: [
        { property: 'rect', field: 'x', label: '始点X', minimum: 0, maximum: 1279, defaultValue: 0, suffix: ' px' },
        { property: 'rect', field: 'y', label: '始点Y', minimum: 0, maximum: 719, defaultValue: 0, suffix: ' px' },
        { property: 'rect', field: 'width', label: '横幅', minimum: 40, maximum: 600, defaultValue: 200, suffix: ' px' },
        { property: 'rect', field: 'height', label: '高さ', minimum: 30, maximum: 250, defaultValue: 120, suffix: ' px' },
        { property: 'apex-x', field: '', label: '頂点X(%)', minimum: -90, maximum: 90, defaultValue: 0, suffix: ' %' },
        { property: 'apex-y', field: '', label: '頂点Y(%)', minimum: -90, maximum: 90, defaultValue: 0, suffix: ' %' }
    ]
    readonly property var checks: [
        { property: 'range-check', label: '*有効範囲確認(座標合せの時用)', defaultValue: 1 },
        { property: 'spherical', label: '球面処理する', defaultValue: 1 },
        { property: 'follow-sequence', label: '*打込みシーケンスに従う', defaultValue: 0 }
    ]
    readonly property string sequenceProperty: 'sequence'
    readonly property string sequenceLabel: 'Sequence file (CSV)'
    property bool blockUpdate: true

    // A trackbar's maximum on the project's frame: the module's, widened as the filter
    // widens it (始点X to the frame's last column, 始点Y to its last row, 横幅 to the
    // module's 2730 columns, 高さ to its 256 rows), so the rectangle goes wherever the
    // filter can draw it.
    function offeredMaximum(i) {
        var t = tracks[i];
        if (t.field === 'x')
            return Math.max(t.maximum, profile.width - 1);
        if (t.field === 'y')
            return Math.max(t.maximum, profile.height - 1);
        if (t.field === 'width')
            return Math.max(t.maximum, 2730);
        if (t.field === 'height')
            return Math.max(t.maximum, 256);
        return t.maximum;
    }

    // The filter's own frame number at the player's position.
    function position() {
        return Math.max(producer.position - (filter.in - producer.in), 0);
    }

    function rectAt(at) {
        return filter.getRect('rect', at);
    }

    // The value of trackbar i at the player's position.
    function trackValue(i, at) {
        var t = tracks[i];
        return t.field !== '' ? rectAt(at)[t.field] : filter.getDouble(t.property, at);
    }

    // Sets trackbar i: a keyframe at the position when its property has keyframes.
    function setTrack(i, value) {
        if (blockUpdate)
            return;
        var t = tracks[i];
        var at = position();
        var keyed = filter.keyframeCount(t.property) > 0;
        var v = value;
        if (t.field !== '') {
            v = rectAt(at);
            v[t.field] = value;
        }
        if (keyed)
            filter.set(t.property, v, at);
        else
            filter.set(t.property, v);
    }

    // Turns the keyframes of trackbar i's property on (one at the position) or off.
    function keyTrack(i, on) {
        var t = tracks[i];
        var at = position();
        var v = t.field !== '' ? rectAt(at) : filter.getDouble(t.property, at);
        filter.resetProperty(t.property);
        if (on)
            filter.set(t.property, v, at);
        else
            filter.set(t.property, v);
    }

    function refresh() {
        blockUpdate = true;
        var at = position();
        for (var i = 0; i < tracks.length; ++i) {
            var v = trackValue(i, at);
            // The filter cuts the rectangle's fractions off and rounds the apex values.
            sliders.itemAt(i).value = tracks[i].field !== '' ? Math.trunc(v) : Math.round(v);
            keyButtons.itemAt(i).checked = filter.keyframeCount(tracks[i].property) > 0;
        }
        for (var j = 0; j < checks.length; ++j)
            checkBoxes.itemAt(j).checked = filter.get(checks[j].property) === '' ? (checks[j].property === 'follow-sequence' && filter.get(sequenceProperty) !== '') : filter.getDouble(checks[j].property) !== 0;
        sequenceField.text = filter.get(sequenceProperty);
        problemLabel.text = filter.get('_tolvane.problem');
        blockUpdate = false;
    }

    width: 480
    height: 320
    Component.onCompleted: {
        if (filter.isNew) {
            filter.set('rect', tracks[0].defaultValue + ' ' + tracks[1].defaultValue + ' ' + tracks[2].defaultValue + ' ' + tracks[3].defaultValue);
            filter.set('apex-x', tracks[4].defaultValue);
            filter.set('apex-y', tracks[5].defaultValue);
            for (var j = 0; j < checks.length; ++j)
                filter.set(checks[j].property, checks[j].defaultValue);
            filter.set(sequenceProperty, '');
        }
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
                maximumValue: offeredMaximum(index)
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

        // What the filter said of the sequence file, if it cannot use it.
        Label {
            id: problemLabel

            Layout.row: tracks.length + checks.length + 1
            Layout.column: 0
            Layout.columnSpan: 4
            Layout.fillWidth: true
            visible: text !== ''
            wrapMode: Text.Wrap
            color: 'red'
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
}
