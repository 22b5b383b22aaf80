/*
 * Reads view layouts and preset positions from keyed text, writes presets back under the same
 * keys, and picks the layout file for a mount tilt and model. KeyScanner walks the text key by
 * key, while kKindFields tells the position reader and writer how the numbers of a kind are stored
 * and spelled. A layout must be parsed before its presets, because the preset code takes the
 * model, the view count and the view kinds from it. Apart from the model line, a missing key is no
 * error: the field keeps what it held.
 */
#include "view_layout.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <limits>
#include <sstream>

#include "Depend/qn_log.h"

namespace {

// Where a position field of a kind lives and how it is written: the engine's
// type decides what is stored, the text form only how the files spell it.
struct PositionField {
    int word;
    bool engineFloat;
    bool textDecimal;
};

constexpr int kMaxFields = 6;

struct KindFields {
    int count;
    PositionField fields[kMaxFields];
};

// Indexed by kind; row 0 is empty and serves unknown kinds. Storage and spelling are independent:
// the first field of kind 4 is stored as an integer but written with decimals, so 90 appears as
// 90.000 and 90.6 is read back as 91.
const KindFields kKindFields[7] = {
    {0, {}},
    {1, {{0, false, false}}},
    {6, {{0, false, false}, {1, true, true}, {2, true, true}, {3, true, true}, {4, false, false}, {5, false, false}}},
    {5, {{0, true, true}, {1, true, true}, {2, true, true}, {3, false, false}, {4, false, false}}},
    {5, {{0, false, true}, {1, false, true}, {2, false, true}, {3, false, false}, {4, true, true}}},
    {6, {{0, false, true}, {1, false, true}, {2, false, true}, {3, true, true}, {4, true, true}, {5, true, true}}},
    {5, {{0, false, true}, {1, false, true}, {2, false, false}, {3, false, false}, {4, false, false}}},
};

const KindFields& FieldsOf(int kind)
{
    // A kind outside 1 to 6 gets the empty row, so its position is neither read nor written and
    // the table is never indexed out of bounds.
    return kKindFields[kind >= 1 && kind <= 6 ? kind : 0];
}

int32_t ToInt(double v)
{
    // The limits are tested before rounding because lround has no defined result for a value that
    // does not fit. The negated comparison also sends a NaN here. Halves round away from zero: 2.5
    // gives 3, -2.5 gives -3.
    if (!(v > -2147483648.0)) return INT32_MIN;
    if (!(v < 2147483647.0)) return INT32_MAX;
    return static_cast<int32_t>(std::lround(v));
}

// Finds keys as the files expect: after the previous key found, else from
// the start of the text.
class KeyScanner {
public:
    explicit KeyScanner(const std::string& text) : text_(text) {}

    // Position just past the key, or npos when the text lacks it.
    size_t Find(const char* key)
    {
        size_t at = text_.find(key, cursor_);
        // The second search lets a file list its keys in another order. When it fails too, the
        // cursor stays put, so an absent key does not disturb the search for the next one.
        if (at == std::string::npos) at = text_.find(key);
        if (at == std::string::npos) return at;
        cursor_ = at + std::strlen(key);
        return cursor_;
    }

    bool Number(const char* key, double& value)
    {
        const size_t at = Find(key);
        if (at == std::string::npos) return false;
        const char* start = text_.c_str() + at;
        char* end = nullptr;
        const double v = std::strtod(start, &end);
        // Text that is no number, infinities and NaN leave the caller's value untouched, which is
        // how defaults survive. The cursor has already moved past the key by then.
        if (end == start || !std::isfinite(v)) return false;
        value = v;
        return true;
    }

    void Int(const char* key, int32_t& value)
    {
        double v;
        if (Number(key, v)) value = ToInt(v);
    }

    // The word after the key on the key's own line, cut to the buffer. An
    // empty value must not take the next line's key as the word: the preset
    // writer puts the model on its key's line, so what it writes would no
    // longer match. A NUL ends the word as it ends the text of a C string.
    bool Word(const char* key, char* out, size_t capacity)
    {
        size_t at = Find(key);
        if (at == std::string::npos) return false;
        while (at < text_.size() && (text_[at] == ' ' || text_[at] == '\t')) ++at;
        size_t n = 0;
        // The n + 1 keeps one byte for the terminator, so a buffer of 8 takes at most 7
        // characters. The capacity must be at least 1.
        while (at + n < text_.size() && n + 1 < capacity) {
            const unsigned char c = static_cast<unsigned char>(text_[at + n]);
            if (c == '\0' || std::isspace(c)) break;
            ++n;
        }
        std::memcpy(out, text_.data() + at, n);
        out[n] = '\0';
        return true;
    }

private:
    // Held by reference: the text must outlive the scanner.
    const std::string& text_;
    size_t cursor_ = 0;
};

template <typename... Args>
std::string Key(const char* format, Args... args)
{
    char key[64];
    std::snprintf(key, sizeof key, format, args...);
    return key;
}

void ReadPosition(KeyScanner& scan, const std::string& prefix, int kind, QN_PRO_DST_POSI& posi)
{
    const KindFields& kf = FieldsOf(kind);
    for (int k = 0; k < kf.count; ++k) {
        double v;
        // The files number fields from 1, the table from 0. An absent or unreadable field is
        // skipped alone, and the remaining fields are still read.
        if (!scan.Number((prefix + std::to_string(k + 1) + ":").c_str(), v)) continue;
        const PositionField& f = kf.fields[k];
        if (f.engineFloat) {
            // A number past a float's range has no float: it is skipped as an
            // unreadable one is, and the field keeps what it held.
            if (std::fabs(v) > std::numeric_limits<float>::max()) continue;
            float x = static_cast<float>(v);
            // The word holds the float's bit pattern, so the bytes are copied; a plain assignment
            // would convert 1.5 to the integer 1.
            std::memcpy(&posi.words[f.word], &x, sizeof x);
        } else {
            posi.words[f.word] = ToInt(v);
        }
    }
}

void WritePosition(std::string& out, const std::string& prefix, int kind, const QN_PRO_DST_POSI& posi,
                   bool endLine)
{
    const KindFields& kf = FieldsOf(kind);
    for (int k = 0; k < kf.count; ++k) {
        const PositionField& f = kf.fields[k];
        double v;
        if (f.engineFloat) {
            float x;
            std::memcpy(&x, &posi.words[f.word], sizeof x);
            v = x;
        } else {
            v = posi.words[f.word];
        }
        char entry[96];
        if (f.textDecimal)
            std::snprintf(entry, sizeof entry, "\t%s%d: %.3f", prefix.c_str(), k + 1, v);
        else
            std::snprintf(entry, sizeof entry, "\t%s%d: %3d", prefix.c_str(), k + 1, static_cast<int>(v));
        out += entry;
        // With endLine the last field closes the line; without it the line stays open, so the
        // caller can append a preset's dwell time and speed.
        out += endLine && k + 1 == kf.count ? "\n" : ";";
    }
}

uint8_t Byte(int32_t v)
{
    return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
}

void ReadEffectState(KeyScanner& scan, int n, int m, QnEffectState& state)
{
    // The key includes the line break and the semicolon opening the next line, so a header written
    // differently does not count. The state then stays as ReadView reset it, with present unset.
    if (scan.Find(Key("SDS_%03d_%d:\n;", n, m).c_str()) == std::string::npos) return;
    // Twelve numbers form six pairs: a negative first number sets the keep flag, the second is the
    // value. The pair -1, 300 gives keep 1 and value 255. Numbers missing from the file count as
    // 0, which means not kept.
    int32_t pair[12] = {};
    for (int i = 0; i < 12; ++i) scan.Int(Key("SDSM_%03d_%d_%02d:", n, m, i + 1).c_str(), pair[i]);
    state.present = 1;
    uint8_t* keep[6] = {&state.keep_b, &state.keep_g, &state.keep_r, &state.keep_width, &state.keep_fill,
                        &state.keep_remap};
    uint8_t* value[5] = {&state.color_b, &state.color_g, &state.color_r, &state.border_width, &state.grey_fill};
    for (int f = 0; f < 6; ++f) *keep[f] = pair[2 * f] < 0 ? 1 : 0;
    for (int f = 0; f < 5; ++f) *value[f] = Byte(pair[2 * f + 1]);
    // The remap value is signed, so it is limited to -128..127 instead of going through Byte.
    state.remap = static_cast<int8_t>(pair[11] < -128 ? -128 : pair[11] > 127 ? 127 : pair[11]);
}

// The kind's configuration values fill the effect's switches in order.
void ReadKindConfig(KeyScanner& scan, int n, int kind, QN_PRO_DST_EFFECT& effect)
{
    int32_t v[6] = {};
    for (int k = 0; k < 6; ++k) scan.Int(Key("SDPC_%03d_%d_%d:", n, kind, k + 1).c_str(), v[k]);
    effect.border = v[0];
    effect.show_on_others = v[1];
    effect.dark_clear = v[2];
    effect.accept_outlines = v[3];
    effect.outline_style = v[4];
    effect.remap_mode = static_cast<int8_t>(v[5] < -128 ? -128 : v[5] > 127 ? 127 : v[5]);
}

void ReadView(KeyScanner& scan, int n, QnLayoutView& view)
{
    view = QnLayoutView{};
    // Only moves the cursor to this view's section; the result is ignored because the keys that
    // follow carry the view number themselves.
    scan.Find(Key("SD_%03d:", n).c_str());
    scan.Int(Key("SDT_%03d:", n).c_str(), view.kind);
    scan.Int(Key("SDI_%03d:", n).c_str(), view.id);
    scan.Int(Key("SDA_%03d:", n).c_str(), view.sda);
    int32_t mode = 0;
    scan.Int(Key("SDC_%03d:", n).c_str(), mode);
    view.control_mode = static_cast<uint8_t>(mode);
    scan.Int(Key("SDP_%03d:", n).c_str(), view.sdp);
    for (int i = 0; i < 4; ++i) scan.Int(Key("SDR_%03d_%d:", n, i + 1).c_str(), view.rect[i]);
    scan.Int(Key("SDUC_%03d:", n).c_str(), view.use_centre);
    for (int i = 0; i < 4; ++i) scan.Int(Key("SDUC_%03d_%d:", n, i + 1).c_str(), view.centre[i]);
    // A view without a kind keeps its rectangle and centre but has no effects or position to read,
    // as those keys contain the kind or belong to a drawn view.
    if (view.kind < 1) return;
    for (int m = 0; m < QN_LAYOUT_EFFECT_STATES; ++m) ReadEffectState(scan, n, m, view.states[m]);
    ReadKindConfig(scan, n, view.kind, view.effect);
    ReadPosition(scan, Key("SDPI_%03d_%d_", n, view.kind), view.kind, view.posi);
}

bool ReadWholeFile(const std::string& path, std::string& text)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::ostringstream all;
    all << in.rdbuf();
    text = all.str();
    return !in.bad();
}

}  // namespace

int QnPositionFieldCount(int kind)
{
    return FieldsOf(kind).count;
}

bool QnParseLayout(const std::string& text, QnViewLayout& layout)
{
    KeyScanner scan(text);
    char model[QN_LAYOUT_MODEL_CHARS];
    // Until the model is found the layout is left unchanged; after that the parse succeeds
    // whatever else is missing.
    if (!scan.Word("Model ID:", model, sizeof model)) return false;
    std::memcpy(layout.model, model, sizeof model);
    layout.ref_width = layout.ref_height = layout.view_count = 0;
    scan.Int("DRW:", layout.ref_width);
    scan.Int("DRH:", layout.ref_height);
    int32_t count = 0;
    scan.Int("DSN:", count);
    if (count < 0) count = 0;
    // The count bounds the index into layout.views, so it is cut before any view is read.
    if (count > QN_LAYOUT_MAX_VIEWS) {
        QNLogPrint("%s(%d) layout of %d views, keeping %d\n", __func__, __LINE__, count, int(QN_LAYOUT_MAX_VIEWS));
        count = QN_LAYOUT_MAX_VIEWS;
    }
    layout.view_count = count;
    for (int n = 0; n < count; ++n) ReadView(scan, n, layout.views[n]);
    return true;
}

bool QnReadLayoutFile(const std::string& path, QnViewLayout& layout)
{
    std::string text;
    return ReadWholeFile(path, text) && QnParseLayout(text, layout);
}

bool QnParsePresets(const std::string& text, const QnViewLayout& layout, QnViewPresets* presets)
{
    KeyScanner scan(text);
    char model[QN_LAYOUT_MODEL_CHARS];
    // Presets of another model are refused before anything is stored. Both names were cut to the
    // same buffer size, so an overlong name still matches itself.
    if (!scan.Word("Model ID:", model, sizeof model) || std::strcmp(model, layout.model) != 0) return false;
    for (int n = 0; n < layout.view_count; ++n) {
        const int kind = layout.views[n].kind;
        if (kind < 1) continue;
        QnViewPresets& p = presets[n];
        // Unlike a layout view, a preset entry is not reset first, so fields absent from the file
        // keep the caller's values. The array needs an entry for each view of the layout.
        ReadPosition(scan, Key("SDPI_%03d_%d_", n, kind), kind, p.home);
        scan.Int(Key("SDPN_%03d_1:", n).c_str(), p.count);
        if (p.count < 0) p.count = 0;
        if (p.count > QN_LAYOUT_MAX_PRESETS) {
            QNLogPrint("%s(%d) view %d has %d presets, keeping %d\n", __func__, __LINE__, n, p.count,
                       int(QN_LAYOUT_MAX_PRESETS));
            p.count = QN_LAYOUT_MAX_PRESETS;
        }
        for (int pp = 0; pp < p.count; ++pp) {
            // Views and presets count from 0 in the keys, fields from 1: view 2 of kind 3, preset
            // 1, starts at SDPP_002_3_01_1:.
            ReadPosition(scan, Key("SDPP_%03d_%d_%02d_", n, kind, pp), kind, p.positions[pp]);
            scan.Int(Key("SDPST_%03d_%02d_1:", n, pp).c_str(), p.dwell_seconds[pp]);
            scan.Int(Key("SDPMS_%03d_%02d_1:", n, pp).c_str(), p.speed[pp]);
        }
    }
    return true;
}

bool QnReadPresetFile(const std::string& path, const QnViewLayout& layout, QnViewPresets* presets)
{
    std::string text;
    return ReadWholeFile(path, text) && QnParsePresets(text, layout, presets);
}

std::string QnFormatPresets(const QnViewLayout& layout, const QnViewPresets* presets)
{
    // Entries are written in the order QnParsePresets asks for them, so its scanner finds each key
    // going forward.
    std::string out = std::string("Model ID: ") + layout.model + "\n";
    for (int n = 0; n < layout.view_count; ++n) {
        const int kind = layout.views[n].kind;
        if (kind < 1) continue;
        const QnViewPresets& p = presets[n];
        WritePosition(out, Key("SDPI_%03d_%d_", n, kind), kind, p.home, true);
        out += Key("\tSDPN_%03d_1: %3d\n", n, p.count);
        // The second bound keeps the loop inside the positions array even if the caller's count is
        // larger.
        for (int pp = 0; pp < p.count && pp < QN_LAYOUT_MAX_PRESETS; ++pp) {
            WritePosition(out, Key("SDPP_%03d_%d_%02d_", n, kind, pp), kind, p.positions[pp], false);
            out += Key("\tSDPST_%03d_%02d_1: %d;", n, pp, p.dwell_seconds[pp]);
            out += Key("\tSDPMS_%03d_%02d_1: %d;\n", n, pp, p.speed[pp]);
        }
        out += "\n";
    }
    return out;
}

std::string QnLayoutPath(const std::string& programFolder, int mountTilt, int model)
{
    static const char* const kWall[] = {"1L.txt", "1L3P.txt", "4P1L.txt"};
    static const char* const kCeiling[] = {"4P1O.txt", "1O4P.txt", "1O3P.txt"};
    // An unknown model or tilt yields the bare program folder, not a layout file. Floor and
    // ceiling share file names in separate folders: tilt -90 with model 1 gives
    // /DPTZtemplate/floor/1O4P.txt under the program folder.
    if (model < 0 || model > 2) return programFolder;
    if (mountTilt == 0) return programFolder + "/DPTZtemplate/wall/" + kWall[model];
    if (mountTilt == 90) return programFolder + "/DPTZtemplate/top/" + kCeiling[model];
    if (mountTilt == -90) return programFolder + "/DPTZtemplate/floor/" + kCeiling[model];
    return programFolder;
}
