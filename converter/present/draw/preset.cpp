/*
 * Turns a text table of shape definitions into paths for a box of a given size. The text is
 * compiled once, on first use, into formulas whose names are already resolved to slots in an array
 * of doubles. Evaluating a preset then fills that array in order, built-ins first and guides
 * after, and reads the text rectangle and path coordinates out of it. GuideCalculator runs the
 * same formula code on its own, but compiles each formula at the call. Everything rests on one
 * slot order, shared by the built-in names, their values, the symbol map and the evaluation loop.
 */
#include "present/draw/preset.h"

#include <array>
#include <charconv>
#include <cmath>
#include <mutex>
#include <unordered_map>

namespace corvasse::draw {
namespace {

// The generated table: one string per shape.
constexpr const char* kPresetTable[] = {
#include "present/draw/preset_table.inc"
};

enum class FOp : std::uint8_t { Val, MulDiv, AddSub, AddDiv, IfElse, Abs, At2, Cat2, Cos, Max, Min, Mod, Pin, Sat2, Sin, Sqrt, Tan };

struct OpName {
    std::string_view name;
    FOp op;
    // Number of operands compileFormula reads after the operator; further words on the line are
    // ignored.
    int args;
};
constexpr OpName kOps[] = {
    {"val", FOp::Val, 1},    {"*/", FOp::MulDiv, 3}, {"+-", FOp::AddSub, 3}, {"+/", FOp::AddDiv, 3},
    {"?:", FOp::IfElse, 3},  {"abs", FOp::Abs, 1},   {"at2", FOp::At2, 2},   {"cat2", FOp::Cat2, 3},
    {"cos", FOp::Cos, 2},    {"max", FOp::Max, 2},   {"min", FOp::Min, 2},   {"mod", FOp::Mod, 3},
    {"pin", FOp::Pin, 3},    {"sat2", FOp::Sat2, 3}, {"sin", FOp::Sin, 2},   {"sqrt", FOp::Sqrt, 1},
    {"tan", FOp::Tan, 2},
};

// Built-in variables, in the order setBuiltins fills them.
constexpr std::string_view kBuiltins[] = {
    "w", "h", "l", "t", "r", "b", "hc", "vc", "ss", "ls",
    "wd2", "wd3", "wd4", "wd5", "wd6", "wd8", "wd10", "wd12", "wd32",
    "hd2", "hd3", "hd4", "hd5", "hd6", "hd8", "hd10", "hd12", "hd32",
    "ssd2", "ssd4", "ssd6", "ssd8", "ssd16", "ssd32",
    "cd2", "cd4", "cd8", "3cd4", "3cd8", "5cd8", "7cd8",
};
// Also the slot of the first guide: guide i of a preset lives at kBuiltinCount + i.
constexpr int kBuiltinCount = int(std::size(kBuiltins));

// v must have room for kBuiltinCount values. The last row holds fixed angles in 60000ths of a
// degree: cd2 is 180 * 60000 = 10800000.
void setBuiltins(double* v, double w, double h) {
    double ss = std::min(w, h), ls = std::max(w, h);
    double vals[] = {
        w, h, 0, 0, w, h, w / 2, h / 2, ss, ls,
        w / 2, w / 3, w / 4, w / 5, w / 6, w / 8, w / 10, w / 12, w / 32,
        h / 2, h / 3, h / 4, h / 5, h / 6, h / 8, h / 10, h / 12, h / 32,
        ss / 2, ss / 4, ss / 6, ss / 8, ss / 16, ss / 32,
        10800000, 5400000, 2700000, 16200000, 8100000, 13500000, 18900000,
    };
    // Catches a name added without a value, but not two entries in a different order; a new
    // built-in must take the same position in both lists.
    static_assert(std::size(vals) == std::size(kBuiltins));
    std::copy(std::begin(vals), std::end(vals), v);
}

// A number or a reference to a slot. The default, index -1 with constant 0, reads as 0, which is
// what missing operands and unknown names rely on.
struct Operand {
    int index = -1;  // into the value array; -1 = constant
    double constant = 0;
    double get(const double* v) const { return index >= 0 ? v[index] : constant; }
};

struct Formula {
    FOp op = FOp::Val;
    Operand a[3];
};

constexpr double kAngleToRad = M_PI / (180.0 * 60000.0);

double evalFormula(const Formula& f, const double* v) {
    double x = f.a[0].get(v), y = f.a[1].get(v), z = f.a[2].get(v);
    // Division by zero gives 0, so a shape of zero width or height does not spread infinities
    // through later guides.
    auto div = [](double n, double d) { return d == 0 ? 0.0 : n / d; };
    switch (f.op) {
    case FOp::Val: return x;
    case FOp::MulDiv: return div(x * y, z);
    case FOp::AddSub: return x + y - z;
    case FOp::AddDiv: return div(x + y, z);
    // Zero counts as not positive and takes the third operand.
    case FOp::IfElse: return x > 0 ? y : z;
    case FOp::Abs: return std::fabs(x);
    // The operands come as x, then y, the reverse of atan2's own order. The result is in 60000ths
    // of a degree: at2 1 1 gives 2700000, or 45 degrees.
    case FOp::At2: return std::atan2(y, x) / kAngleToRad;
    case FOp::Cat2: return x * std::cos(std::atan2(z, y));
    case FOp::Cos: return x * std::cos(y * kAngleToRad);
    case FOp::Max: return std::max(x, y);
    case FOp::Min: return std::min(x, y);
    // Length of a three-part vector, not a remainder: mod 3 4 0 gives 5.
    case FOp::Mod: return std::sqrt(x * x + y * y + z * z);
    // The value is the middle operand, between its low and high limits: pin 0 60000 50000 gives
    // 50000. The low limit is tested first, so it wins for a value below it even when the limits
    // are crossed.
    case FOp::Pin: return y < x ? x : (y > z ? z : y);
    case FOp::Sat2: return x * std::sin(std::atan2(z, y));
    case FOp::Sin: return x * std::sin(y * kAngleToRad);
    case FOp::Sqrt: return x > 0 ? std::sqrt(x) : 0.0;
    case FOp::Tan: return x * std::tan(y * kAngleToRad);
    }
    return 0;
}

// The words are views into s, so they must not outlive its text. No empty word is returned, which
// lets compilePreset look at a tag's first character unchecked.
std::vector<std::string_view> splitWords(std::string_view s) {
    std::vector<std::string_view> out;
    std::size_t i = 0;
    while (i < s.size()) {
        while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
        std::size_t j = i;
        while (j < s.size() && s[j] != ' ' && s[j] != '\t') ++j;
        if (j > i) out.push_back(s.substr(i, j - i));
        i = j;
    }
    return out;
}

// Names to value slots: the built-ins first, then guides as they are defined.
class Symbols {
public:
    Symbols() {
        for (int i = 0; i < kBuiltinCount; ++i) map_.emplace(std::string(kBuiltins[i]), i);
        count_ = kBuiltinCount;
    }
    // Takes a new slot even for a name already known. Later lookups find the new slot, while
    // operands compiled earlier keep reading the old one.
    int define(std::string_view name) {
        int idx = count_++;
        map_[std::string(name)] = idx;
        return idx;
    }
    int find(std::string_view name) const {
        auto it = map_.find(std::string(name));
        return it == map_.end() ? -1 : it->second;
    }
    int count() const { return count_; }

private:
    std::unordered_map<std::string, int> map_;
    int count_ = 0;
};

Operand operand(std::string_view word, const Symbols& syms) {
    Operand o;
    double d = 0;
    auto [p, ec] = std::from_chars(word.data(), word.data() + word.size(), d);
    // The whole word must be a number: in 3cd4 the parser stops after the 3, so the word is looked
    // up as a name instead.
    if (ec == std::errc() && p == word.data() + word.size()) {
        o.constant = d;
        return o;
    }
    o.index = syms.find(word);  // unknown: constant 0
    return o;
}

// first is the index of the operator word: 2 on a guide line, after the tag and the name, and 0
// for a bare formula.
Formula compileFormula(const std::vector<std::string_view>& words, std::size_t first, const Symbols& syms) {
    Formula f;
    if (first >= words.size()) return f;
    for (const auto& op : kOps) {
        if (op.name == words[first]) {
            f.op = op.op;
            for (int i = 0; i < op.args && first + 1 + i < words.size(); ++i) f.a[i] = operand(words[first + 1 + i], syms);
            return f;
        }
    }
    return f;  // unknown operator: val 0
}

struct CompiledCommand {
    PathCommand::Op op;
    Operand a[6];
};
struct CompiledPath {
    double w = 0, h = 0;
    Path::FillMode fillMode = Path::FillMode::Norm;
    bool stroke = true;
    std::vector<CompiledCommand> commands;
};
struct CompiledPreset {
    std::string name;
    std::vector<std::string> adjustNames;  // the avLst guides come first in `formulas`
    std::vector<Formula> formulas;
    // Built-ins plus one slot per formula: the size of the value array an evaluation needs.
    int slots = 0;
    Operand text[4];
    std::vector<CompiledPath> paths;
};

Path::FillMode fillModeOf(std::string_view s) {
    if (s == "none") return Path::FillMode::None;
    if (s == "lighten") return Path::FillMode::Lighten;
    if (s == "lightenLess") return Path::FillMode::LightenLess;
    if (s == "darken") return Path::FillMode::Darken;
    if (s == "darkenLess") return Path::FillMode::DarkenLess;
    return Path::FillMode::Norm;
}

// Reads one definition line by line, the tag deciding what a line is. Names are resolved as they
// are met, so a guide must stand above the lines that use it; a name not yet defined reads as 0.
CompiledPreset compilePreset(std::string_view text) {
    CompiledPreset p;
    Symbols syms;
    // Without an x line the text rectangle is the whole box: left and top stay the constant 0,
    // right and bottom point at r and b.
    p.text[2].index = syms.find("r");
    p.text[3].index = syms.find("b");
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t end = text.find('\n', pos);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(pos, end - pos);
        pos = end + 1;
        auto w = splitWords(line);
        if (w.empty()) continue;
        std::string_view tag = w[0];
        if (tag[0] == '@') {
            p.name = std::string(tag.substr(1));
        } else if ((tag == "a" || tag == "g") && w.size() >= 3) {
            // Compile before defining: a guide may refer to an earlier guide of its own name.
            Formula f = compileFormula(w, 2, syms);
            // An adjust value and its formula are matched by index, so the a lines must precede
            // the g lines.
            if (tag == "a") p.adjustNames.emplace_back(w[1]);
            p.formulas.push_back(f);
            syms.define(w[1]);
        } else if (tag == "x" && w.size() >= 5) {
            for (int i = 0; i < 4; ++i) p.text[i] = operand(w[1 + i], syms);
        } else if (tag == "p" && w.size() >= 5) {
            CompiledPath cp;
            // Only a literal number counts here; a name would leave 0, which PathBuilder takes as
            // no scaling on that axis.
            cp.w = operand(w[1], syms).constant;
            cp.h = operand(w[2], syms).constant;
            cp.fillMode = fillModeOf(w[3]);
            cp.stroke = w[4] != "0";
            p.paths.push_back(std::move(cp));
        } else if (!p.paths.empty()) {
            CompiledCommand c{};
            std::size_t n = 0;
            switch (tag[0]) {
            case 'M': c.op = PathCommand::Op::MoveTo; n = 2; break;
            case 'L': c.op = PathCommand::Op::LineTo; n = 2; break;
            case 'A': c.op = PathCommand::Op::ArcTo; n = 4; break;
            case 'Q': c.op = PathCommand::Op::QuadTo; n = 4; break;
            case 'C': c.op = PathCommand::Op::CubicTo; n = 6; break;
            case 'Z': c.op = PathCommand::Op::Close; n = 0; break;
            // Continues the line loop, not the switch: an unknown tag skips its line.
            default: continue;
            }
            for (std::size_t i = 0; i < n && i + 1 < w.size(); ++i) c.a[i] = operand(w[1 + i], syms);
            p.paths.back().commands.push_back(c);
        }
    }
    p.slots = syms.count();
    return p;
}

struct Table {
    std::vector<CompiledPreset> presets;
    std::unordered_map<std::string, std::size_t> byName;
};

const Table& table() {
    // Built on the first call; C++ makes this initialisation thread-safe, and the table is only
    // read afterwards.
    static const Table t = [] {
        Table t;
        for (const char* s : kPresetTable) {
            t.presets.push_back(compilePreset(s));
            // Stores an index because the vector may move its elements as it grows. For a repeated
            // name emplace keeps the first definition, though presetNames lists both.
            t.byName.emplace(t.presets.back().name, t.presets.size() - 1);
        }
        return t;
    }();
    return t;
}

}  // namespace

bool hasPreset(std::string_view name) { return table().byName.count(std::string(name)) != 0; }

std::vector<std::string> presetNames() {
    std::vector<std::string> out;
    for (const auto& p : table().presets) out.push_back(p.name);
    return out;
}

std::optional<PresetGeometry> evaluatePreset(const Geometry& geometry, double w, double h) {
    const Table& t = table();
    auto it = t.byName.find(geometry.preset);
    if (it == t.byName.end()) return std::nullopt;
    const CompiledPreset& p = t.presets[it->second];

    std::vector<double> v(std::size_t(p.slots), 0.0);
    setBuiltins(v.data(), w, h);
    for (std::size_t i = 0; i < p.formulas.size(); ++i) {
        double value;
        bool overridden = false;
        if (i < p.adjustNames.size()) {
            for (const auto& [name, val] : geometry.adjust) {
                // Non-finite overrides are ignored, leaving the definition's own value; when a
                // name is given more than once, the last finite value wins.
                if (name == p.adjustNames[i] && std::isfinite(val)) {
                    value = val;
                    overridden = true;
                }
            }
        }
        if (!overridden) value = evalFormula(p.formulas[i], v.data());
        v[std::size_t(kBuiltinCount) + i] = value;
    }

    PresetGeometry out;
    double l = p.text[0].get(v.data()), tp = p.text[1].get(v.data());
    // The definition gives four edges, Rect wants a position and a size, hence the subtractions.
    out.textRect = Rect{l, tp, p.text[2].get(v.data()) - l, p.text[3].get(v.data()) - tp};
    for (const auto& cp : p.paths) {
        Path path;
        path.w = cp.w;
        path.h = cp.h;
        path.fillMode = cp.fillMode;
        path.stroke = cp.stroke;
        path.commands.reserve(cp.commands.size());
        for (const auto& cc : cp.commands) {
            PathCommand c;
            c.op = cc.op;
            double a[6];
            // All six can be read whatever the command, as operands it does not have are the
            // constant 0.
            for (int i = 0; i < 6; ++i) a[i] = cc.a[i].get(v.data());
            if (c.op == PathCommand::Op::ArcTo) {
                c.wR = a[0];
                c.hR = a[1];
                c.stAng = a[2] / 60000.0;
                c.swAng = a[3] / 60000.0;
            } else {
                c.x1 = a[0], c.y1 = a[1], c.x2 = a[2], c.y2 = a[3], c.x3 = a[4], c.y3 = a[5];
            }
            path.commands.push_back(c);
        }
        out.paths.push_back(std::move(path));
    }
    return out;
}

struct GuideCalculator::Impl {
    Symbols syms;
    std::vector<double> values;
};

GuideCalculator::GuideCalculator(double w, double h) : impl_(std::make_unique<Impl>()) {
    impl_->values.resize(kBuiltinCount);
    setBuiltins(impl_->values.data(), w, h);
}
GuideCalculator::~GuideCalculator() = default;

// fmla begins with the operator. It sees the built-ins and the guides defined so far, and stores
// nothing.
double GuideCalculator::evaluate(std::string_view fmla) const {
    Formula f = compileFormula(splitWords(fmla), 0, impl_->syms);
    return evalFormula(f, impl_->values.data());
}

double GuideCalculator::define(std::string_view name, std::string_view fmla) {
    // Evaluated before the name gets its new slot, so a formula may use the previous value of the
    // guide it redefines.
    double v = evaluate(fmla);
    int idx = impl_->syms.define(name);
    if (std::size_t(idx) >= impl_->values.size()) impl_->values.resize(std::size_t(idx) + 1);
    impl_->values[std::size_t(idx)] = v;
    return v;
}

double GuideCalculator::value(std::string_view name) const {
    int idx = impl_->syms.find(name);
    return idx < 0 ? 0.0 : impl_->values[std::size_t(idx)];
}

}  // namespace corvasse::draw
