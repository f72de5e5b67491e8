.pragma library
// The frei0r plug-in's trackbars as the panel shows them, and the mapping between a shown
// value and the plug-in's parameter x (0 to 1), which takes
//   trackbar = minimum + round(x × (maximum − minimum)).

// One entry per trackbar, in the plug-in's order: its parameter, label, range, default.
var tracks = [
    { property: 'start-x', label: '始点X', minimum: 0, maximum: 1279, defaultValue: 0, suffix: ' px' },
    { property: 'start-y', label: '始点Y', minimum: 0, maximum: 719, defaultValue: 0, suffix: ' px' },
    { property: 'width', label: '横幅', minimum: 40, maximum: 600, defaultValue: 200, suffix: ' px' },
    { property: 'height', label: '高さ', minimum: 30, maximum: 250, defaultValue: 120, suffix: ' px' },
    { property: 'apex-x', label: '頂点X(%)', minimum: -90, maximum: 90, defaultValue: 0, suffix: ' %' },
    { property: 'apex-y', label: '頂点Y(%)', minimum: -90, maximum: 90, defaultValue: 0, suffix: ' %' }
];

// The parameter value for a trackbar value (held within the range).
function toUnit(track, value) {
    var v = Math.min(Math.max(Math.round(value), track.minimum), track.maximum);
    return (v - track.minimum) / (track.maximum - track.minimum);
}

// The trackbar value the plug-in takes for a parameter value (NaN counts as 0).
function fromUnit(track, x) {
    var u = x >= 0 ? Math.min(x, 1) : 0;
    return track.minimum + Math.round(u * (track.maximum - track.minimum));
}

// The "frame-rate" value for a project of fps frames a second: MLT passes the time in
// seconds, and the plug-in looks the sequence up by frame = round(time × 1000 × x).
function frameRateUnit(fps) {
    return fps / 1000;
}
