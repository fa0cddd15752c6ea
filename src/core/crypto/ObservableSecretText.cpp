/*
 * Stores the text with its trailing NUL in one secure buffer and signals changes through a
 * counter, so the observable never carries the secret.
 */
#include "crypto/ObservableSecretText.h"

#include <algorithm>

namespace sorvanite {

std::string_view ObservableSecretText::get() const
{
    if (m_text.empty())
        return {};
    return {reinterpret_cast<const char*>(m_text.data()), m_text.size() - 1};
}

const char* ObservableSecretText::c_str() const
{
    return m_text.empty() ? "" : reinterpret_cast<const char*>(m_text.data());
}

void ObservableSecretText::set(std::string_view text)
{
    if (text == get())
        return;
    // Built in full before m_text is replaced, so `text` may be a view into the current text.
    SecureBytes next;
    if (!text.empty()) {
        next = SecureBytes(text.size() + 1);
        std::copy(text.begin(), text.end(), reinterpret_cast<char*>(next.data()));
    }
    // The move cleanses the buffer it replaces.
    m_text = std::move(next);
    // Raised only after the new text is in place, because observers read it through get().
    m_changes.set(m_changes.get() + 1);
}

ObservationToken ObservableSecretText::observe(std::function<void()> observer)
{
    return m_changes.observe([observer = std::move(observer)](std::uint64_t) { observer(); });
}

} // namespace sorvanite
