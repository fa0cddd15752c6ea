#pragma once

#include "base/Observable.h"
#include "crypto/SecureBytes.h"

#include <cstdint>
#include <functional>
#include <string_view>

namespace sorvanite {

// A secret text (an access token) that tells its observers when it changes, kept only in
// cleansed memory: assigning copies the text into a fresh SecureBytes and cleanses the old one,
// and observers hear that it changed without being handed a copy; they read it through get().
// The text is followed by a NUL byte, so c_str() can go to a C interface without a copy.
// Single-threaded, like Observable.
class ObservableSecretText {
public:
    ObservableSecretText() = default;
    ObservableSecretText(const ObservableSecretText&) = delete;
    ObservableSecretText& operator=(const ObservableSecretText&) = delete;

    std::string_view get() const;
    const char* c_str() const;
    bool empty() const { return get().empty(); }

    // Stores `text`; notifies unless it equals the stored text.
    void set(std::string_view text);
    // Cleanses and empties the text; notifies unless it was empty.
    void clear() { set({}); }

    [[nodiscard]] ObservationToken observe(std::function<void()> observer);

private:
    // The text and its NUL byte; empty before the first assignment.
    SecureBytes m_text;
    Observable<std::uint64_t> m_changes{0};
};

} // namespace sorvanite
