#pragma once

#include "base/Iso8601.h"
#include "base/Uuid.h"

#include <nlohmann/json.hpp>
#include <string>

namespace sorvanite {

// One bookmark of the encrypted bookmark list. Its creation time is kept in whole seconds so it
// survives the ISO-8601 text form unchanged.
class EncryptedBookmark {
public:
    EncryptedBookmark(Uuid id, std::string title, std::string url, Iso8601::TimePoint createdAt);

    const Uuid& id() const { return m_id; }
    const Iso8601::TimePoint& createdAt() const { return m_createdAt; }

    std::string title;
    std::string url; // kept as text, neither parsed nor checked

    nlohmann::ordered_json toJson() const;
    static EncryptedBookmark fromJson(const nlohmann::json& object, std::string_view path = {});

    bool operator==(const EncryptedBookmark&) const = default;

private:
    Uuid m_id;
    Iso8601::TimePoint m_createdAt;
};

} // namespace sorvanite
