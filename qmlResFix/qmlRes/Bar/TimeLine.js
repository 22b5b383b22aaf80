.pragma library
// The time line's arithmetic: band geometry, clicks to times, marker places
// and the file rectangles. Times are hour, minute, second of one day.

var DATE_WIDTH = 45;
var SECONDS_PER_DAY = 86400;

// Spacings and band widths for a time line of the given width.
function geometry(width) {
    var lineWidth = Math.max(0, width - DATE_WIDTH - 2);
    var hourSpacing = Math.floor(lineWidth / 24);
    var tenMinuteSpacing = Math.floor(lineWidth / 6);
    return {
        lineWidth: lineWidth,
        hourSpacing: hourSpacing,
        hourBand: 24 * hourSpacing,
        tenMinuteSpacing: tenMinuteSpacing,
        minuteBand: 6 * tenMinuteSpacing
    };
}

function fromSeconds(total) {
    return [Math.floor(total / 3600), Math.floor(total / 60) % 60, total % 60];
}

function toSeconds(hour, minute, second) {
    return hour * 3600 + minute * 60 + second;
}

// The time under x in a band `band` pixels wide that spans `span` seconds.
// A click on the band's last pixel or beyond gives the span's last second; a
// band of no width gives nothing (null).
function timeAt(x, band, span) {
    if (!(band > 0))
        return null;
    var total = Math.floor(Math.max(0, x) * span / band);
    return Math.min(total, span - 1);
}

// Hour band: [hour, minute, second], or null.
function hourClick(x, hourBand) {
    var total = timeAt(x, hourBand, SECONDS_PER_DAY);
    return total === null ? null : fromSeconds(total);
}

// Minute band of `hour`: [hour, minute, second], or null.
function minuteClick(x, minuteBand, hour) {
    var total = timeAt(x, minuteBand, 3600);
    return total === null ? null : [hour, Math.floor(total / 60), total % 60];
}

// `seconds` later (or earlier when negative), wrapping round the day.
function shifted(hour, minute, second, seconds) {
    var total = (toSeconds(hour, minute, second) + seconds) % SECONDS_PER_DAY;
    return fromSeconds(total < 0 ? total + SECONDS_PER_DAY : total);
}

// `seconds` earlier, but not before the day's first second: the time line
// shows one day, and the day before's last seconds are not on it.
function earlierInDay(hour, minute, second, seconds) {
    return fromSeconds(Math.max(0, toSeconds(hour, minute, second) - seconds));
}

function hourMarkerX(hour, minute, second, hourBand) {
    return Math.floor(toSeconds(hour, minute, second) * hourBand / SECONDS_PER_DAY);
}

function minuteMarkerX(minute, second, tenMinuteSpacing) {
    return Math.floor((minute / 10 + second / 600) * tenMinuteSpacing);
}

function twoDigits(value) {
    return (value < 10 ? "0" : "") + value;
}

function clockText(hour, minute, second) {
    return twoDigits(hour) + ":" + twoDigits(minute) + ":" + twoDigits(second);
}

// A file as the bands need it: begin and end second of the day, length, and
// whether it can be drawn (its end does not lie before its begin). The end is
// the file's own end time, which differs from begin + length on a day the
// clocks change; a file that runs past midnight ends with the day.
function span(file) {
    var begin = toSeconds(file.BeginHour, file.BeginMinute, file.BeginSecond);
    var end = toSeconds(file.EndHour, file.EndMinute, file.EndSecond);
    return {
        begin: begin,
        end: end >= begin ? end : SECONDS_PER_DAY,
        length: file.SecondTime,
        drawable: file.BeginTimestamp <= file.EndTimestamp
    };
}

// The file's rectangle in the hour band, or null when it is not drawn.
function hourRect(file, hourBand) {
    var s = span(file);
    if (!s.drawable)
        return null;
    var perSecond = hourBand / SECONDS_PER_DAY;
    return { x: s.begin * perSecond, width: Math.max(2, s.length * perSecond) };
}

// The part of the file that lies in `hour`, in the minute band, or null.
function minuteRect(file, hour, minuteBand) {
    var s = span(file);
    if (!s.drawable)
        return null;
    var hourStart = hour * 3600;
    var end = s.end;
    var beginsHere = s.begin >= hourStart && s.begin < hourStart + 3600;
    var runsInto = s.begin < hourStart && end > hourStart;
    if (!beginsHere && !runsInto)
        return null;
    var from = Math.max(s.begin, hourStart);
    var to = Math.min(end, hourStart + 3600);
    var perSecond = minuteBand / 3600;
    return { x: (from - hourStart) * perSecond, width: Math.max(2, (to - from) * perSecond) };
}
