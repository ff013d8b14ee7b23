// The entitlements that the launcher is signed with on macOS. codesign only
// reads them there, so a broken file would go unnoticed on this build; the
// checker below reads the XML subset a property list uses and is strict about
// well-formedness.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "TestSupport.h"

using testing_support::readFile;

namespace {

// One parsed element. Attributes are keyed by name so a repeated one is caught on insertion. Text
// gathers all character data directly inside in order, including blanks between child elements,
// which entitlementsOf then requires to be blank.
struct Element {
    std::string name;
    std::map<std::string, std::string> attributes;
    std::vector<Element> children;
    std::string text;  // the character data directly inside, references resolved
};

// A recursive-descent reader of one XML document: an optional declaration,
// comments, processing instructions, a document type declaration without an
// internal subset, and one root element. Names are limited to ASCII. Throws
// std::runtime_error naming the offset for anything that is not well formed.
class XmlReader {
public:
    // Only a reference to the string is kept, so the string must outlive the reader;
    // entitlementsOf uses the reader within one expression, where its argument is still alive.
    explicit XmlReader(const std::string& doc) : doc(doc) {}

    // Reads the parts in their fixed order: the declaration, whose contents are skipped without
    // checking, then comments and processing instructions, the doctype, more of them, the root,
    // and any trailing comments. Then nothing may remain, so "<plist
    // version=\"1.0\"><dict/></plist>x" fails on the 'x'.
    Element document() {
        if (lookingAt("<?xml")) {
            skipPast("?>");
        }
        misc();
        if (lookingAt("<!DOCTYPE")) {
            doctype();
            misc();
        }
        Element root = element();
        misc();
        if (pos != doc.size()) {
            fail("content after the root element");
        }
        return root;
    }

private:
    // The offset reported is wherever reading stopped, which is at or just after the fault.
    [[noreturn]] void fail(const std::string& what) const {
        throw std::runtime_error(what + " at offset " + std::to_string(pos));
    }

    // pos never exceeds doc.size(), so compare does not throw; at the end of the document this is
    // false for any nonempty text.
    bool lookingAt(const char* text) const {
        return doc.compare(pos, std::strlen(text), text) == 0;
    }

    void expect(const char* text) {
        if (!lookingAt(text)) {
            fail(std::string("expected \"") + text + "\"");
        }
        pos += std::strlen(text);
    }

    // Whatever lies between pos and the first occurrence of end is passed over unchecked.
    void skipPast(const char* end) {
        const std::string::size_type at = doc.find(end, pos);
        if (at == std::string::npos) {
            fail(std::string("no \"") + end + "\"");
        }
        pos = at + std::strlen(end);
    }

    static bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

    // Returns whether any blank was consumed; element relies on this to demand a blank before each
    // attribute.
    bool spaces() {
        const std::string::size_type start = pos;
        while (pos < doc.size() && isSpace(doc[pos])) {
            ++pos;
        }
        return pos > start;
    }

    // Comments and processing instructions between the document's parts.
    void misc() {
        // Repeats until neither a comment nor a processing instruction follows, consuming the
        // blanks in front of each.
        for (;;) {
            spaces();
            if (lookingAt("<!--")) {
                comment();
            } else if (lookingAt("<?")) {
                skipPast("?>");
            } else {
                return;
            }
        }
    }

    void comment() {
        // Skips "<!--". The first "--" must open "-->": in "<!-- a -- b -->" the "--" after "a" is
        // followed by a blank, so reading fails; "--->" fails the same way.
        pos += 4;
        const std::string::size_type end = doc.find("--", pos);
        if (end == std::string::npos || doc.compare(end, 3, "-->") != 0) {
            fail("a comment must end at its first \"--\"");
        }
        pos = end + 3;
    }

    void doctype() {
        // Skips "<!DOCTYPE". Quoted literals are skipped whole, so a '>' or '[' inside the public
        // identifier or the URL neither ends the declaration nor counts as a subset. If no '>' is
        // found before the end, expect fails.
        pos += 9;
        while (pos < doc.size() && doc[pos] != '>') {
            if (doc[pos] == '"' || doc[pos] == '\'') {
                const char quote = doc[pos++];
                skipPast(std::string(1, quote).c_str());
            } else if (doc[pos] == '[') {
                fail("an internal subset is not expected");
            } else {
                ++pos;
            }
        }
        expect(">");
    }

    std::string name() {
        const std::string::size_type start = pos;
        const auto isStart = [](char c) {
            return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == ':';
        };
        const auto isPart = [&](char c) {
            return isStart(c) || (c >= '0' && c <= '9') || c == '.' || c == '-';
        };
        // A name must start with an ASCII letter, '_' or ':'; digits, '.' and '-' may only follow.
        if (pos >= doc.size() || !isStart(doc[pos])) {
            fail("expected a name");
        }
        while (pos < doc.size() && isPart(doc[pos])) {
            ++pos;
        }
        return doc.substr(start, pos - start);
    }

    // After the '&': one of the five predefined entities or a character
    // reference below 128.
    std::string reference() {
        static const std::map<std::string, std::string> entities = {
            {"lt", "<"}, {"gt", ">"}, {"amp", "&"}, {"apos", "'"}, {"quot", "\""}};
        // The reference runs to the next ';' anywhere after the '&'. In "a & b" with no ';' later
        // in the document this fails as unterminated. With a later ';' the whole span becomes an
        // unknown reference.
        const std::string::size_type end = doc.find(';', pos);
        if (end == std::string::npos) {
            fail("unterminated reference");
        }
        const std::string ref = doc.substr(pos, end - pos);
        pos = end + 1;
        const auto entity = entities.find(ref);
        if (entity != entities.end()) {
            return entity->second;
        }
        if (ref.size() > 1 && ref[0] == '#') {
            const bool hex = ref[1] == 'x';
            const std::string digits = ref.substr(hex ? 2 : 1);
            // At most four digits keeps stoul far from overflow. Only printable ASCII is produced:
            // "&#x41;" gives "A", while "&#10;" and "&#128;" fall through to the failure.
            if (!digits.empty() &&
                digits.find_first_not_of(hex ? "0123456789abcdefABCDEF" : "0123456789") ==
                    std::string::npos &&
                digits.size() <= 4) {
                const unsigned long code = std::stoul(digits, nullptr, hex ? 16 : 10);
                if (code >= 0x20 && code < 0x80) {
                    return std::string(1, static_cast<char>(code));
                }
            }
        }
        // fail never returns, so no value is needed after it.
        fail("unknown reference &" + ref + ";");
    }

    std::string attributeValue() {
        // Either quote may delimit the value, and the other kind may appear inside it. References
        // are resolved into the value. A value that never closes fails in the expect after the
        // loop.
        if (pos >= doc.size() || (doc[pos] != '"' && doc[pos] != '\'')) {
            fail("expected a quoted value");
        }
        const char quote = doc[pos++];
        std::string value;
        while (pos < doc.size() && doc[pos] != quote) {
            if (doc[pos] == '<') {
                fail("'<' in an attribute value");
            }
            if (doc[pos] == '&') {
                ++pos;
                value += reference();
            } else {
                value += doc[pos++];
            }
        }
        expect(std::string(1, quote).c_str());
        return value;
    }

    Element element() {
        expect("<");
        Element e;
        e.name = name();
        for (;;) {
            // Each pass of the start-tag loop takes blanks and then either ends the tag or reads
            // one attribute. An attribute not preceded by a blank, as in "a=\"1\"b=\"2\"", is
            // rejected.
            const bool separated = spaces();
            if (lookingAt("/>")) {
                // A self-closing tag returns with no children and empty text.
                pos += 2;
                return e;
            }
            if (lookingAt(">")) {
                ++pos;
                break;
            }
            if (!separated) {
                fail("attributes must be separated by blanks");
            }
            const std::string attribute = name();
            spaces();
            expect("=");
            spaces();
            // The value is read before the insertion is tried, so a duplicate is reported only
            // after its value has been parsed.
            if (!e.attributes.emplace(attribute, attributeValue()).second) {
                fail("attribute " + attribute + " given twice");
            }
        }
        // The content loop runs until the matching end tag. Each branch consumes at least one
        // character, so reaching the end of the document means the element was never closed.
        for (;;) {
            if (pos >= doc.size()) {
                fail("element " + e.name + " is not closed");
            }
            if (lookingAt("</")) {
                pos += 2;
                // Blanks are allowed only between the end tag's name and its '>'.
                if (name() != e.name) {
                    fail("the end tag does not match " + e.name);
                }
                spaces();
                expect(">");
                return e;
            }
            if (lookingAt("<!--")) {
                comment();
            } else if (lookingAt("<![CDATA[")) {
                // CDATA content is appended verbatim; references inside it are not resolved.
                pos += 9;
                const std::string::size_type end = doc.find("]]>", pos);
                if (end == std::string::npos) {
                    fail("unterminated CDATA section");
                }
                e.text += doc.substr(pos, end - pos);
                pos = end + 3;
            } else if (lookingAt("<?")) {
                skipPast("?>");
            } else if (lookingAt("<")) {
                // Child elements are read recursively, so nesting depth is bounded only by the
                // stack.
                e.children.push_back(element());
            } else if (lookingAt("&")) {
                ++pos;
                e.text += reference();
            } else if (lookingAt("]]>")) {
                fail("\"]]>\" in character data");
            } else {
                // Any other byte, blanks included, is kept as text.
                e.text += doc[pos++];
            }
        }
    }

    const std::string& doc;
    std::string::size_type pos = 0;
};

// Also true for an empty string.
bool blank(const std::string& text) {
    return text.find_first_not_of(" \t\r\n") == std::string::npos;
}

// The entitlements of a property list document: each key with the name of its
// value's element. Throws std::runtime_error for a document that is not well
// formed, or not a property list holding one dictionary of unique keys.
std::map<std::string, std::string> entitlementsOf(const std::string& doc) {
    const Element plist = XmlReader(doc).document();
    // The attributes must be exactly version="1.0"; any extra attribute fails the comparison too.
    if (plist.name != "plist" ||
        plist.attributes != std::map<std::string, std::string>{{"version", "1.0"}}) {
        throw std::runtime_error("the root is not <plist version=\"1.0\">");
    }
    // Comments add no text, so a comment beside the dictionary is accepted while any other text is
    // not.
    if (plist.children.size() != 1 || plist.children[0].name != "dict" || !blank(plist.text)) {
        throw std::runtime_error("the property list does not hold one dictionary alone");
    }
    const Element& dict = plist.children[0];
    // An odd count means some key lacks a value, as in the "a key without a value" case.
    if (!blank(dict.text) || dict.children.size() % 2 != 0) {
        throw std::runtime_error("the dictionary is not a list of key and value pairs");
    }
    std::map<std::string, std::string> entries;
    for (size_t i = 0; i < dict.children.size(); i += 2) {
        const Element& key = dict.children[i];
        const Element& value = dict.children[i + 1];
        // A key may hold only text. Its text is used as is, blanks included, so "<key> a</key>"
        // yields " a".
        if (key.name != "key" || !key.children.empty() || !key.attributes.empty()) {
            throw std::runtime_error("expected a <key> as element " + std::to_string(i));
        }
        // Only the value's element name is recorded. Content is checked for true and false alone;
        // other value elements pass with any content.
        if ((value.name == "true" || value.name == "false") &&
            (!value.children.empty() || !value.text.empty() || !value.attributes.empty())) {
            throw std::runtime_error("<" + value.name + "/> of " + key.text + " has content");
        }
        // Duplicates are compared after references are resolved, so "a&amp;b" and "a&b" count as
        // the same key.
        if (!entries.emplace(key.text, value.name).second) {
            throw std::runtime_error("the key " + key.text + " is given twice");
        }
    }
    return entries;
}

}  // namespace

TEST(Entitlements, GrantExactlyWhatTheRuntimeNeeds) {
    const std::map<std::string, std::string> expected = {
        {"com.apple.security.cs.allow-jit", "true"},
        {"com.apple.security.cs.allow-unsigned-executable-memory", "true"},
        {"com.apple.security.cs.disable-library-validation", "true"},
        {"com.apple.security.cs.allow-dyld-environment-variables", "true"},
        {"com.apple.security.cs.debugger", "true"},
        {"com.apple.security.device.audio-input", "true"},
    };
    // The whole map is compared, so a missing entitlement, an extra one, or one set to false
    // fails.
    EXPECT_EQ(entitlementsOf(readFile(ENTITLEMENTS_PLIST)), expected);
}

// The checker must itself tell a broken file from a sound one.
TEST(Entitlements, CheckerRejectsWhatCodesignWouldNotAccept) {
    // Every body below is preceded by this head, so each case also passes through the declaration
    // and doctype paths.
    const std::string head =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
        "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n";
    // Covers a comment inside the dictionary, an entity in a key, and both boolean values.
    const std::string sound =
        "<plist version=\"1.0\"><dict><!-- a --><key>a&amp;b</key><true/>"
        "<key>c</key><false/></dict></plist>\n";
    EXPECT_EQ(entitlementsOf(head + sound),
              (std::map<std::string, std::string>{{"a&b", "true"}, {"c", "false"}}));

    static const struct {
        const char* what;
        const char* body;
    } cases[] = {
        {"an end tag that does not match", "<plist version=\"1.0\"><dict></dic></plist>"},
        {"an unclosed root", "<plist version=\"1.0\"><dict></dict>"},
        {"two roots", "<plist version=\"1.0\"><dict/></plist><plist version=\"1.0\"/>"},
        {"text after the root", "<plist version=\"1.0\"><dict/></plist>x"},
        {"an unknown entity",
         "<plist version=\"1.0\"><dict><key>&nbsp;</key><true/></dict></plist>"},
        {"a bare ampersand", "<plist version=\"1.0\"><dict><key>a & b</key><true/></dict></plist>"},
        {"an unquoted attribute", "<plist version=1.0><dict/></plist>"},
        {"a duplicate attribute", "<plist version=\"1.0\" version=\"1.0\"><dict/></plist>"},
        {"a comment with --", "<plist version=\"1.0\"><!-- a -- b --><dict/></plist>"},
        {"a key given twice",
         "<plist version=\"1.0\"><dict><key>a</key><true/><key>a</key><true/></dict></plist>"},
        {"a key without a value", "<plist version=\"1.0\"><dict><key>a</key></dict></plist>"},
        {"a value with content",
         "<plist version=\"1.0\"><dict><key>a</key><true>yes</true></dict></plist>"},
        {"stray text in the dictionary",
         "<plist version=\"1.0\"><dict>x<key>a</key><true/></dict></plist>"},
        {"another version", "<plist version=\"2.0\"><dict/></plist>"},
        {"two dictionaries", "<plist version=\"1.0\"><dict/><dict/></plist>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each body must throw; one that parses makes the expectation fail, labelled by
        // SCOPED_TRACE with its description.
        EXPECT_THROW(entitlementsOf(head + c.body), std::runtime_error);
    }
}
