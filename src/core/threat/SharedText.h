#pragma once

#include <memory>
#include <string>
#include <utility>

namespace sorvanite {

// An immutable text that many values hold without a copy each: the indicators read from one feed
// object share its campaign and description, and the matches and log entries made from an
// indicator share its texts, so that what they cost grows with the feed's text, not with the
// number of values times that text. Compares by content.
class SharedText {
public:
    SharedText() = default;
    explicit SharedText(std::string text)
        : m_text(std::make_shared<const std::string>(std::move(text)))
    {
    }

    // The empty text when none was given (or this one was moved from).
    const std::string& text() const { return m_text ? *m_text : empty(); }

    bool operator==(const SharedText& other) const { return m_text == other.m_text || text() == other.text(); }

    // Whether the two hold the one stored text.
    bool sharesStorageWith(const SharedText& other) const { return m_text && m_text == other.m_text; }

private:
    static const std::string& empty()
    {
        static const std::string none;
        return none;
    }

    std::shared_ptr<const std::string> m_text;
};

} // namespace sorvanite
