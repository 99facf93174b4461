/*
 * Turns the text of a USDA layer into a tree of plain structs that a test can query by name.
 * parse() hands the text to a Parser, whose layer() reads the header line, the optional metadata
 * and then the prims until the text ends; prims recurse into child prims, and values into nested
 * values. The parsing methods share one cursor into one string, so each must leave it just past
 * what it consumed. The first mismatch throws, so a caller gets a complete Layer or none. The
 * lookups return pointers into the tree, which last only while the tree lives unchanged.
 */
#pragma once
// A reader of USD's text layers for the tests, written from the grammar of the format (a
// header, layer metadata in parentheses, prims with their properties, metadata and children;
// values that are numbers, strings, tokens, paths, asset paths, tuples, arrays,
// dictionaries and time samples), not from springhost's writer: what it reads is what any
// reader of the grammar would find in the file.

#include <cctype>
#include <charconv>
#include <cmath>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace spring::testing::usda {

// One struct holds every kind of value, and `kind` says which of the other fields carry meaning.
// Lists and dictionaries nest by holding further Values.
struct Value {
    enum class Kind { none, number, string, token, path, asset, tuple, array, dictionary };
    Kind kind = Kind::none;
    double number = 0.0;
    std::string text;  ///< a string's, token's, path's or asset path's
    std::vector<Value> items;  ///< a tuple's or an array's
    /// A dictionary's entries in the order written: keys, their types ("string", "double[]";
    /// empty in metadata, which has none) and values.
    std::vector<std::string> keys, types;
    std::vector<Value> values;

    // Linear search in written order, so the first of two equal keys is returned. The pointer goes
    // into `values`, and a later add() may invalidate it.
    const Value* find(const std::string& key) const {
        for (std::size_t k = 0; k < keys.size(); ++k)
            if (keys[k] == key) return &values[k];
        return nullptr;
    }
    // Appends to all three vectors together, which keeps index k of each describing the same
    // entry; find() relies on that. Repeated keys are kept as separate entries.
    void add(std::string key, std::string type, Value value) {
        keys.push_back(std::move(key));
        types.push_back(std::move(type));
        values.push_back(std::move(value));
    }
    /// The numbers of a tuple, or of an array of numbers or of tuples, flat.
    std::vector<double> flat() const {
        // Recursion goes depth first through `items`, so [(1, 2), (3, 4)] gives 1, 2, 3, 4.
        // Strings and tokens add nothing, and a dictionary's `values` are not entered.
        std::vector<double> out;
        if (kind == Kind::number) out.push_back(number);
        for (const Value& v : items) {
            const std::vector<double> inner = v.flat();
            out.insert(out.end(), inner.begin(), inner.end());
        }
        return out;
    }
};

struct Property {
    bool custom = false;
    std::string variability;  ///< "uniform", "varying" or empty
    std::string type;         ///< "point3f[]", or "rel" for a relationship
    std::string name;         ///< "points", "primvars:displayColor"
    // Tells a written `= None`, which leaves `value` with kind none, from a property declared
    // without any value.
    bool hasDefault = false;
    Value value;                               ///< its default
    std::vector<std::pair<double, Value>> samples;  ///< its .timeSamples, in the order written
    // Set by the .timeSamples suffix itself, so it is true even when the braces hold no samples.
    bool sampled = false;
    Value metadata;  ///< a dictionary of what its parentheses say
};

struct Prim {
    std::string specifier, type, name;
    Value metadata;
    std::vector<Property> properties;
    std::vector<Prim> children;

    // The first match in written order. A default and a .timeSamples written as two statements
    // become two entries of the same name.
    const Property* property(const std::string& n) const {
        for (const Property& p : properties)
            if (p.name == n) return &p;
        return nullptr;
    }
    const Prim* child(const std::string& n) const {
        for (const Prim& c : children)
            if (c.name == n) return &c;
        return nullptr;
    }
};

struct Layer {
    std::string version;  ///< of the header: "1.0"
    Value metadata;       ///< a dictionary of the layer's metadata (entries without types)
    std::vector<Prim> prims;

    /// The prim at an absolute path such as "/World/ball", or null.
    const Prim* at(const std::string& path) const {
        const std::vector<Prim>* level = &prims;
        const Prim* found = nullptr;
        // Starts at 1 to step over the leading slash. For "/World/ball" the names are cut at 1 to
        // 6 and 7 to 11, then start becomes 12 and the loop ends. "/" yields an empty name, which
        // matches no prim with a non-empty name, and an empty path never enters the loop; both
        // give null.
        for (std::size_t start = 1; start <= path.size();) {
            std::size_t end = path.find('/', start);
            if (end == std::string::npos) end = path.size();
            const std::string name = path.substr(start, end - start);
            found = nullptr;
            for (const Prim& p : *level)
                if (p.name == name) found = &p;
            if (!found) return nullptr;
            // Descends one level: the next name is looked up only among the children of the prim
            // just found.
            level = &found->children;
            start = end + 1;
        }
        return found;
    }
};

// A recursive-descent parser that picks its branch from the next character or word. Most methods
// skip leading whitespace and comments themselves, so callers need not; code that reads s_[at_]
// directly does so where whitespace matters.
class Parser {
public:
    explicit Parser(std::string text) : s_(std::move(text)) {}

    Layer layer() {
        Layer out;
        // The header is compared raw, before any call to space(), because space() would take its
        // '#' for a comment and skip the line. The version is the rest of that line: "#usda 1.0"
        // gives "1.0".
        if (s_.compare(0, 6, "#usda ") != 0) fail("a layer opens with '#usda VERSION'");
        std::size_t end = s_.find('\n');
        out.version = s_.substr(6, end == std::string::npos ? std::string::npos : end - 6);
        at_ = end == std::string::npos ? s_.size() : end;
        // Set before the optional parentheses are looked for, so the layer's metadata is a
        // dictionary even when none are written. A prim's or property's metadata keeps kind none
        // in that case.
        out.metadata.kind = Value::Kind::dictionary;
        if (peek() == '(') metadata(out.metadata);
        while (!atEnd()) out.prims.push_back(prim());
        return out;
    }

private:
    // Finds the line by counting the newlines before the cursor, starting from 1. It names where
    // the cursor stands, so an unterminated string is reported at the end of the text, not at its
    // opening quote.
    [[noreturn]] void fail(const std::string& what) const {
        std::size_t line = 1;
        for (std::size_t k = 0; k < at_ && k < s_.size(); ++k) line += s_[k] == '\n';
        throw std::runtime_error("line " + std::to_string(line) + ": " + what);
    }
    // A comment is skipped up to its newline, which the next pass then removes as whitespace. The
    // casts to unsigned char matter here and below: the <cctype> functions are undefined for
    // negative char values.
    void space() {
        while (at_ < s_.size()) {
            if (s_[at_] == '#') {
                while (at_ < s_.size() && s_[at_] != '\n') ++at_;
            } else if (std::isspace(static_cast<unsigned char>(s_[at_]))) {
                ++at_;
            } else {
                break;
            }
        }
    }
    bool atEnd() {
        space();
        return at_ >= s_.size();
    }
    // The end of the text reads as '\0', which no token starts with, so callers can compare the
    // result without a separate end check.
    char peek() {
        space();
        return at_ < s_.size() ? s_[at_] : '\0';
    }
    // On a mismatch only whitespace and comments have been consumed, so the caller can go on to
    // try something else.
    bool take(char c) {
        if (peek() != c) return false;
        ++at_;
        return true;
    }
    void need(char c) {
        if (!take(c)) fail(std::string("expected '") + c + "'");
    }
    static bool identStart(char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '_'; }
    static bool identChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }
    /// An identifier, with ':'-separated namespaces when `namespaced`.
    std::string identifier(bool namespaced = false) {
        space();
        if (at_ >= s_.size() || !identStart(s_[at_])) fail("expected an identifier");
        const std::size_t first = at_;
        for (;;) {
            while (at_ < s_.size() && identChar(s_[at_])) ++at_;
            // A colon joins the name only when an identifier follows it directly:
            // "primvars:displayColor" is read whole, while a colon before a space or digit is left
            // for the caller.
            if (namespaced && at_ + 1 < s_.size() && s_[at_] == ':' && identStart(s_[at_ + 1]))
                ++at_;
            else
                break;
        }
        return s_.substr(first, at_ - first);
    }
    /// A type name: an identifier, and "[]" for an array of it.
    std::string typeName() {
        std::string t = identifier();
        if (peek() == '[') {
            ++at_;
            need(']');
            t += "[]";
        }
        return t;
    }
    std::string quoted() {
        space();
        // At the end of the text this reads the terminating '\0' that std::string guarantees, and
        // the quote check below then fails cleanly.
        const char q = s_[at_];
        if (q != '"' && q != '\'') fail("expected a string");
        // Three equal quotes open a string that may span lines. An empty "" followed by anything
        // but a third quote is not triple: one quote opens it and the next closes it.
        const bool triple = s_.compare(at_, 3, std::string(3, q)) == 0;
        at_ += triple ? 3 : 1;
        std::string out;
        for (;;) {
            if (at_ >= s_.size()) fail("unterminated string");
            if (triple ? s_.compare(at_, 3, std::string(3, q)) == 0 : s_[at_] == q) break;
            if (!triple && s_[at_] == '\n') fail("a line end inside a string");
            // The character after a backslash is consumed here, so an escaped quote cannot end the
            // string. Apart from n, t and r, an escaped character stands for itself.
            if (s_[at_] == '\\' && at_ + 1 < s_.size()) {
                const char e = s_[++at_];
                out += e == 'n' ? '\n' : e == 't' ? '\t' : e == 'r' ? '\r' : e;
            } else {
                out += s_[at_];
            }
            ++at_;
        }
        at_ += triple ? 3 : 1;
        return out;
    }
    /// An optional '-', digits with an optional fraction, an optional exponent; or inf, nan.
    double numberToken() {
        space();
        const std::size_t first = at_;
        // Checked before the digits because value() sends everything starting with '-' here.
        // Unsigned inf and nan arrive in value() as words instead, so a time code, which is read
        // here directly, cannot be either.
        if (s_.compare(at_, 4, "-inf") == 0) {
            at_ += 4;
            return -INFINITY;
        }
        if (at_ < s_.size() && s_[at_] == '-') ++at_;
        // Covers both sides of the point, so "5." and ".5" are numbers, while "-" or "." alone
        // fails.
        bool digits = false;
        while (at_ < s_.size() && std::isdigit(static_cast<unsigned char>(s_[at_]))) ++at_, digits = true;
        if (at_ < s_.size() && s_[at_] == '.') {
            ++at_;
            while (at_ < s_.size() && std::isdigit(static_cast<unsigned char>(s_[at_]))) ++at_, digits = true;
        }
        if (!digits) fail("expected a number");
        if (at_ < s_.size() && (s_[at_] == 'e' || s_[at_] == 'E')) {
            ++at_;
            if (at_ < s_.size() && (s_[at_] == '+' || s_[at_] == '-')) ++at_;
            if (at_ >= s_.size() || !std::isdigit(static_cast<unsigned char>(s_[at_]))) fail("an exponent without digits");
            while (at_ < s_.size() && std::isdigit(static_cast<unsigned char>(s_[at_]))) ++at_;
        }
        double v = 0.0;
        const std::string token = s_.substr(first, at_ - first);
        // from_chars ignores the locale, so the point is read the same everywhere. It must also
        // consume the whole token; a value too large for a double, such as 1e999, fails instead of
        // becoming infinity.
        const auto [end, error] = std::from_chars(token.data(), token.data() + token.size(), v);
        if (error != std::errc() || end != token.data() + token.size()) fail("a number out of range: " + token);
        return v;
    }
    Value value() {
        Value v;
        const char c = peek();
        if (c == '(' || c == '[') {
            ++at_;
            v.kind = c == '(' ? Value::Kind::tuple : Value::Kind::array;
            const char close = c == '(' ? ')' : ']';
            // The closing bracket is tested before each item, so "[]" is empty and "[1, 2,]" holds
            // two items. "[1 2]" fails, because after the 1 there is neither a comma nor the end.
            while (!take(close)) {
                v.items.push_back(value());
                if (!take(',') && peek() != close) fail("expected ',' or the list's end");
            }
        } else if (c == '{') {
            v = dictionary();
        } else if (c == '"' || c == '\'') {
            v.kind = Value::Kind::string;
            v.text = quoted();
        } else if (c == '<') {
            // Paths and asset paths are copied raw up to their closing mark, with no escapes and
            // no whitespace skipping, hence the direct step over the opening character.
            ++at_;
            const std::size_t end = s_.find('>', at_);
            if (end == std::string::npos) fail("a path without '>'");
            v.kind = Value::Kind::path;
            v.text = s_.substr(at_, end - at_);
            at_ = end + 1;
        } else if (c == '@') {
            ++at_;
            const std::size_t end = s_.find('@', at_);
            if (end == std::string::npos) fail("an asset path without its closing '@'");
            v.kind = Value::Kind::asset;
            v.text = s_.substr(at_, end - at_);
            at_ = end + 1;
        } else if (c == '-' || c == '.' || std::isdigit(static_cast<unsigned char>(c))) {
            v.kind = Value::Kind::number;
            v.number = numberToken();
        } else {
            // What is left must be a bare word, or identifier() fails, as it also does at the end
            // of the text. Words other than inf, nan and None, true and false among them, become
            // tokens.
            const std::string word = identifier(true);
            if (word == "inf" || word == "nan") {
                v.kind = Value::Kind::number;
                v.number = word == "inf" ? INFINITY : NAN;
            } else {
                v.kind = word == "None" ? Value::Kind::none : Value::Kind::token;
                v.text = word;
            }
        }
        return v;
    }
    /// { TYPE KEY = VALUE ... }, the key an identifier or a string.
    Value dictionary() {
        Value d;
        d.kind = Value::Kind::dictionary;
        need('{');
        while (!take('}')) {
            std::string type = typeName();
            std::string key = peek() == '"' || peek() == '\'' ? quoted() : identifier();
            need('=');
            // value() touches only the cursor, not `key` or `type`, so the order in which these
            // arguments are evaluated does not matter.
            d.add(std::move(key), std::move(type), value());
            // The result is ignored on purpose: entries may be separated by ';' or by whitespace
            // alone.
            take(';');
        }
        return d;
    }
    /// ( KEY = VALUE ... ), list edits (prepend, append, add, delete, reorder) and a bare doc string.
    void metadata(Value& into) {
        into.kind = Value::Kind::dictionary;
        need('(');
        while (!take(')')) {
            // A string without a key is stored under "doc", where find("doc") reaches it like a
            // written entry.
            if (peek() == '"' || peek() == '\'') {
                Value doc;
                doc.kind = Value::Kind::string;
                doc.text = quoted();
                into.add("doc", "", std::move(doc));
            } else {
                std::string key = identifier(true);
                // The edit word is dropped and only the key kept: `prepend apiSchemas = [...]` is
                // stored as "apiSchemas". Several edits of one key become several entries.
                if (key == "prepend" || key == "append" || key == "add" || key == "delete" || key == "reorder")
                    key = identifier(true);
                need('=');
                into.add(std::move(key), "", value());
            }
            take(';');
        }
    }
    Prim prim() {
        Prim p;
        p.specifier = identifier();
        if (p.specifier != "def" && p.specifier != "over" && p.specifier != "class") fail("expected def, over or class");
        // The type is optional: in `def "World"` the quote follows at once and `type` stays empty.
        if (peek() != '"') p.type = identifier();
        p.name = quoted();
        if (peek() == '(') metadata(p.metadata);
        need('{');
        while (!take('}')) {
            // Children and properties both open with a word, so that word is read ahead and the
            // cursor put back. prim() or property() then reads the statement from its start.
            const std::size_t mark = at_;
            const std::string first = identifier();
            if (first == "def" || first == "over" || first == "class") {
                at_ = mark;
                p.children.push_back(prim());
                continue;
            }
            at_ = mark;
            p.properties.push_back(property());
        }
        return p;
    }
    Property property() {
        Property q;
        std::string word = identifier();
        // Each optional leading word is replaced by the next one once recognised, so `custom
        // uniform token x` reaches the type with `word` at "token".
        if (word == "custom") q.custom = true, word = identifier();
        if (word == "uniform" || word == "varying" || word == "config") q.variability = word, word = identifier();
        if (word == "rel") {
            q.type = "rel";
            q.name = identifier(true);
        } else {
            q.type = word;
            if (peek() == '[') {
                ++at_;
                need(']');
                q.type += "[]";
            }
            q.name = identifier(true);
        }
        // Looks at the character itself, not through peek(), so the suffix must touch the name.
        if (at_ < s_.size() && s_[at_] == '.') {
            ++at_;
            const std::string suffix = identifier();
            if (suffix != "timeSamples" && suffix != "connect") fail("unknown property suffix '" + suffix + "'");
            // Only timeSamples is handled apart. A .connect falls through to the '=' below, so its
            // target lands in `value` with hasDefault set, and the suffix itself is not recorded.
            if (suffix == "timeSamples") {
                q.sampled = true;
                need('=');
                need('{');
                while (!take('}')) {
                    const double code = numberToken();
                    need(':');
                    q.samples.emplace_back(code, value());
                    if (!take(',') && peek() != '}') fail("expected ',' or '}' after a time sample");
                }
                // A sampled statement ends at its closing brace; no default or metadata is read
                // after it.
                return q;
            }
        }
        if (take('=')) {
            q.hasDefault = true;
            q.value = value();
        }
        if (peek() == '(') metadata(q.metadata);
        return q;
    }

    std::string s_;
    // Offset of the next unread character. It moves forward except where prim() returns to its
    // mark.
    std::size_t at_ = 0;
};

/// The layer in `text`. Throws std::runtime_error naming the line of what does not parse.
inline Layer parse(std::string text) { return Parser(std::move(text)).layer(); }

}  // namespace spring::testing::usda
