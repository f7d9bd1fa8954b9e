#include "image/xmp_edit.h"

#include <cstddef>
#include <optional>
#include <string_view>

namespace pixtrim {
namespace {

constexpr std::string_view kTiffNamespace = "http://ns.adobe.com/tiff/1.0/";
constexpr std::string_view kXmlNamespace = "http://www.w3.org/XML/1998/namespace";
constexpr std::string_view kOrientation = "Orientation";
constexpr std::size_t kNone = std::string_view::npos;

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// One pass over the packet's markup: comments, CDATA sections and processing
// instructions are stepped over, every start tag's namespace declarations
// are kept in scope until its end tag, and each orientation found by its
// namespace is set to 1. Text between tags is never looked at.
class OrientationEditor {
public:
    explicit OrientationEditor(std::vector<uint8_t> &packet)
        : packet_(packet), text_(reinterpret_cast<const char *>(packet.data()), packet.size()) {}

    bool run() {
        for (std::size_t at = 0;;) {
            at = text_.find('<', at);
            if (at == kNone) return open_.empty();
            if (startsAt(at, "<!--")) {
                at = skipPast(at + 4, "-->");
            } else if (startsAt(at, "<![CDATA[")) {
                at = skipPast(at + 9, "]]>");
            } else if (startsAt(at, "<?")) {
                at = skipPast(at + 2, "?>");
            } else if (startsAt(at, "<!")) {
                return false;  // a document type: its entities could change what the packet says
            } else if (startsAt(at, "</")) {
                at = endTag(at);
            } else {
                at = startTag(at);
            }
            if (at == kNone) return false;
        }
    }

private:
    struct Binding {
        std::string_view prefix;  // empty for the default namespace
        std::string_view uri;
    };
    struct OpenElement {
        std::string_view name;
        std::size_t bindingsOutside;  // how many bindings were in scope before it
    };
    struct Attribute {
        std::string_view name;
        std::size_t value;  // offset of its value, between the quotes
        std::size_t size;
    };

    bool startsAt(std::size_t at, std::string_view s) const {
        return at <= text_.size() && text_.substr(at).starts_with(s);
    }
    std::size_t skipPast(std::size_t from, std::string_view end) const {
        const std::size_t found = text_.find(end, from);
        return found == kNone ? kNone : found + end.size();
    }
    std::size_t skipSpace(std::size_t at) const {
        while (at < text_.size() && isSpace(text_[at])) ++at;
        return at;
    }
    // The name that starts at `at`: up to white space or a character that
    // cannot be part of one.
    std::string_view nameAt(std::size_t at) const {
        static constexpr std::string_view kEnds = "/>=<\"'";
        std::size_t end = at;
        while (end < text_.size() && !isSpace(text_[end]) && kEnds.find(text_[end]) == kNone) ++end;
        return text_.substr(at, end - at);
    }
    std::string_view valueOf(const Attribute &a) const { return text_.substr(a.value, a.size); }

    std::optional<std::string_view> namespaceOf(std::string_view prefix) const {
        for (auto b = bindings_.rbegin(); b != bindings_.rend(); ++b) {
            if (b->prefix == prefix) return b->uri;
        }
        if (prefix == "xml") return kXmlNamespace;
        return std::nullopt;
    }

    // Whether an element's or attribute's name stands for the TIFF
    // Orientation; nullopt when it would be read as one but its prefix is
    // not declared. An attribute without a prefix is in no namespace.
    std::optional<bool> isTiffOrientation(std::string_view name, bool element) const {
        const std::size_t colon = name.find(':');
        const std::string_view local = colon == kNone ? name : name.substr(colon + 1);
        if (local != kOrientation) return false;
        if (colon == kNone) {
            if (!element) return false;
            const auto uri = namespaceOf({});
            return uri && *uri == kTiffNamespace;
        }
        const auto uri = namespaceOf(name.substr(0, colon));
        if (colon == 0 || !uri) return std::nullopt;
        return *uri == kTiffNamespace;
    }

    // "</name>": ends the innermost open element, which must have that name.
    std::size_t endTag(std::size_t at) {
        const std::string_view name = nameAt(at + 2);
        const std::size_t close = skipSpace(at + 2 + name.size());
        if (name.empty() || !startsAt(close, ">") || open_.empty() || open_.back().name != name)
            return kNone;
        bindings_.resize(open_.back().bindingsOutside);
        open_.pop_back();
        return close + 1;
    }

    // A start tag or an empty-element tag: its attributes, the namespaces
    // it declares, and an orientation as its attribute or as itself.
    std::size_t startTag(std::size_t at) {
        const std::string_view name = nameAt(at + 1);
        if (name.empty()) return kNone;
        attributes_.clear();
        std::size_t pos = at + 1 + name.size();
        bool empty = false;
        for (;;) {
            pos = skipSpace(pos);
            if (startsAt(pos, ">")) break;
            if (startsAt(pos, "/>")) {
                empty = true;
                ++pos;
                break;
            }
            const std::string_view attribute = nameAt(pos);
            if (attribute.empty()) return kNone;
            pos = skipSpace(pos + attribute.size());
            if (!startsAt(pos, "=")) return kNone;
            pos = skipSpace(pos + 1);
            if (!startsAt(pos, "\"") && !startsAt(pos, "'")) return kNone;
            const std::size_t value = pos + 1;
            const std::size_t quote = text_.find(text_[pos], value);
            if (quote == kNone || text_.substr(value, quote - value).find('<') != kNone)
                return kNone;
            attributes_.push_back({attribute, value, quote - value});
            pos = quote + 1;
        }
        const std::size_t after = pos + 1;

        // Declarations hold for the element's own name and attributes.
        const std::size_t outside = bindings_.size();
        for (const Attribute &a : attributes_) {
            if (a.name == "xmlns") {
                bindings_.push_back({{}, valueOf(a)});
            } else if (a.name.starts_with("xmlns:")) {
                bindings_.push_back({a.name.substr(6), valueOf(a)});
            }
        }
        for (const Attribute &a : attributes_) {
            if (a.name == "xmlns" || a.name.starts_with("xmlns:")) continue;
            const auto orientation = isTiffOrientation(a.name, false);
            if (!orientation) return kNone;
            if (*orientation && !setUpright(a.value, a.size)) return kNone;
        }
        const auto orientation = isTiffOrientation(name, true);
        if (!orientation) return kNone;
        if (*orientation) {
            // <t:Orientation ...>6</t:Orientation>; an empty element or
            // any markup inside is another form.
            if (empty) return kNone;
            open_.push_back({name, outside});
            const std::size_t digit = skipSpace(after);
            const std::size_t end = skipSpace(digit + 1);
            if (digit >= text_.size() || !startsAt(end, "</") || !setUpright(digit, 1))
                return kNone;
            return endTag(end);
        }
        if (empty) {
            bindings_.resize(outside);
        } else {
            open_.push_back({name, outside});
        }
        return after;
    }

    // An orientation's value, one digit 1..8, becomes 1.
    bool setUpright(std::size_t value, std::size_t size) {
        if (size != 1 || text_[value] < '1' || text_[value] > '8') return false;
        packet_[value] = '1';
        return true;
    }

    std::vector<uint8_t> &packet_;
    std::string_view text_;  // the packet's bytes; only digits are ever changed
    std::vector<Binding> bindings_;
    std::vector<OpenElement> open_;
    std::vector<Attribute> attributes_;
};

}  // namespace

bool setXmpOrientationUpright(std::vector<uint8_t> &packet) {
    return OrientationEditor(packet).run();
}

}  // namespace pixtrim
