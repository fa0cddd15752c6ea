#include "threat/STIXBundleReader.h"

#include "base/JsonReader.h"

#include <utility>

namespace sorvanite::STIXBundleReader {
namespace {

using ValueType = JsonEventSink::ValueType;

std::string typeName(ValueType type)
{
    return nlohmann::json(type).type_name();
}

JsonDecodingError typeMismatch(std::string path, std::string_view expected, ValueType found)
{
    return JsonDecodingError(JsonDecodingError::Kind::typeMismatch, std::move(path),
                             "expected " + std::string(expected) + ", found " + typeName(found));
}

// The last value given to a member that should hold a text: none (absent or null), the text, or
// the JSON type it had instead.
struct TextMember {
    std::optional<std::string> text;
    std::optional<ValueType> mismatch;

    void set(ValueType type, std::string_view value, bool keepText = true)
    {
        text.reset();
        mismatch.reset();
        if (type == ValueType::string) {
            if (keepText)
                text.emplace(value);
        } else if (type != ValueType::null) {
            mismatch = type;
        }
    }
};

// The members of a bundle, of one of its objects and of that object's "labels" that the reading
// looks at.
enum class Member { other, type, objects, name, description, pattern, patternType, labels };

Member bundleMember(std::string_view key)
{
    if (key == "type")
        return Member::type;
    if (key == "objects")
        return Member::objects;
    return Member::other;
}

Member objectMember(std::string_view key)
{
    if (key == "type")
        return Member::type;
    if (key == "name")
        return Member::name;
    if (key == "description")
        return Member::description;
    if (key == "pattern")
        return Member::pattern;
    if (key == "pattern_type")
        return Member::patternType;
    if (key == "labels")
        return Member::labels;
    return Member::other;
}

class BundleEvents final : public JsonEventSink {
public:
    explicit BundleEvents(const Collector& collect)
        : m_collect(collect)
    {
    }

    void key(std::string_view name) override
    {
        if (m_open.empty())
            return;
        if (m_open.back() == Container::bundle)
            m_bundleMember = bundleMember(name);
        else if (m_open.back() == Container::object)
            m_objectMember = objectMember(name);
    }

    void scalar(ValueType type, std::string_view text) override { value(type, text); }
    void open(ValueType type) override { m_open.push_back(value(type, {})); }

    void close() override
    {
        Container closed = m_open.back();
        m_open.pop_back();
        if (closed == Container::object)
            finishObject();
    }

    // The outcome once the whole text has been read.
    std::optional<std::vector<SpywareIoC>> finish()
    {
        if (m_root != ValueType::object)
            throw typeMismatch({}, "an object", m_root);
        if (m_bundleType.mismatch)
            throw typeMismatch("type", "a string", *m_bundleType.mismatch);
        if (!m_objects)
            return std::nullopt;
        if (*m_objects != ValueType::array)
            throw typeMismatch("objects", "an array", *m_objects);
        if (m_objectError)
            throw *m_objectError;
        return std::move(m_indicators);
    }

private:
    // What an open object or array is to the reading; `skipped` ones are read past.
    enum class Container { bundle, objects, object, labels, skipped };

    // Takes one value where it stands; for an object or an array, says what it is.
    Container value(ValueType type, std::string_view text)
    {
        if (m_open.empty())
            return rootValue(type);
        switch (m_open.back()) {
        case Container::bundle:
            return bundleValue(type, text);
        case Container::objects:
            return element(type);
        case Container::object:
            return objectValue(type, text);
        case Container::labels:
            label(type, text);
            break;
        case Container::skipped:
            break;
        }
        return Container::skipped;
    }

    Container rootValue(ValueType type)
    {
        m_root = type;
        return type == ValueType::object ? Container::bundle : Container::skipped;
    }

    Container bundleValue(ValueType type, std::string_view text)
    {
        switch (m_bundleMember) {
        case Member::type:
            m_bundleType.set(type, text, false);
            break;
        case Member::objects:
            // A later "objects" replaces an earlier one, with whatever that one held or failed.
            m_indicators.clear();
            m_objectError.reset();
            m_elementCount = 0;
            m_objects.reset();
            if (type != ValueType::null)
                m_objects = type;
            if (type == ValueType::array)
                return Container::objects;
            break;
        default:
            break;
        }
        return Container::skipped;
    }

    Container element(ValueType type)
    {
        m_elementIndex = m_elementCount++;
        if (m_objectError)
            return Container::skipped;
        if (type != ValueType::object) {
            m_objectError = typeMismatch(elementPath(), "an object", type);
            return Container::skipped;
        }
        m_object = {};
        m_labels = {};
        return Container::object;
    }

    Container objectValue(ValueType type, std::string_view text)
    {
        switch (m_objectMember) {
        case Member::type:
            m_object.type.set(type, text);
            break;
        case Member::name:
            m_object.name.set(type, text);
            break;
        case Member::description:
            m_object.description.set(type, text);
            break;
        case Member::pattern:
            m_object.pattern.set(type, text);
            break;
        case Member::patternType:
            m_object.patternType.set(type, text);
            break;
        case Member::labels:
            m_labels = {};
            if (type == ValueType::array)
                return Container::labels;
            if (type != ValueType::null)
                m_labels.mismatch = type;
            break;
        default:
            break;
        }
        return Container::skipped;
    }

    void label(ValueType type, std::string_view text)
    {
        std::size_t index = m_labels.count++;
        if (m_labels.badEntry)
            return;
        if (type != ValueType::string)
            m_labels.badEntry = std::pair(index, type);
        else if (index == 0)
            m_labels.first.emplace(text);
    }

    // The path of the current element, as decoding errors name it.
    std::string elementPath() const { return "objects[" + std::to_string(m_elementIndex) + "]"; }

    // Decodes the object whose end was just read, as a whole-document decoder would, and hands
    // it to the collector.
    void finishObject()
    {
        const std::pair<const TextMember*, std::string_view> texts[] = {
            {&m_object.type, "type"},
            {&m_object.name, "name"},
            {&m_object.description, "description"},
            {&m_object.pattern, "pattern"},
            {&m_object.patternType, "pattern_type"},
        };
        for (const auto& [member, key] : texts) {
            if (member->mismatch) {
                m_objectError = typeMismatch(JsonReader::memberPath(elementPath(), key), "a string", *member->mismatch);
                break;
            }
        }
        if (!m_objectError && m_labels.mismatch)
            m_objectError = typeMismatch(elementPath() + ".labels", "an array", *m_labels.mismatch);
        if (!m_objectError && m_labels.badEntry)
            m_objectError = typeMismatch(elementPath() + ".labels[" + std::to_string(m_labels.badEntry->first) + "]",
                                         "a string", m_labels.badEntry->second);
        if (m_objectError) {
            m_indicators.clear();
            return;
        }
        STIXObject object;
        object.type = std::move(m_object.type.text);
        object.name = std::move(m_object.name.text);
        object.description = std::move(m_object.description.text);
        object.pattern = std::move(m_object.pattern.text);
        object.patternType = std::move(m_object.patternType.text);
        object.firstLabel = std::move(m_labels.first);
        m_collect(object, m_indicators);
    }

    struct ObjectMembers {
        TextMember type;
        TextMember name;
        TextMember description;
        TextMember pattern;
        TextMember patternType;
    };

    // The last "labels" of the current object: only its first entry is used, and the first entry
    // that is not a string fails it.
    struct Labels {
        std::optional<ValueType> mismatch;
        std::optional<std::string> first;
        std::size_t count = 0;
        std::optional<std::pair<std::size_t, ValueType>> badEntry;
    };

    const Collector& m_collect;
    // The open objects and arrays, outermost first; never deeper than the limits allow.
    std::vector<Container> m_open;
    ValueType m_root = ValueType::discarded;
    Member m_bundleMember = Member::other;
    TextMember m_bundleType;
    // The JSON type of the last "objects", none when it is absent or null.
    std::optional<ValueType> m_objects;
    std::size_t m_elementCount = 0;
    std::size_t m_elementIndex = 0;
    Member m_objectMember = Member::other;
    ObjectMembers m_object;
    Labels m_labels;
    std::optional<JsonDecodingError> m_objectError;
    std::vector<SpywareIoC> m_indicators;
};

} // namespace

std::optional<std::vector<SpywareIoC>> read(ByteView data, const JsonLimits& limits, const Collector& collect)
{
    BundleEvents events(collect);
    JsonReader::readEvents(asText(data), events, limits);
    return events.finish();
}

} // namespace sorvanite::STIXBundleReader
