#pragma once

#include "threat/SharedText.h"
#include "threat/SpywareMatch.h"

#include <cstddef>
#include <mutex>
#include <string>
#include <unordered_map>

namespace sorvanite {

// The details texts that quote a match found in a file's text, "Matched '<value>' -> <campaign>
// (<source>)" (or without the source), each made once per value and indicator and shared by the
// findings of every file that holds it. Safe to use from several threads at once. Past
// `capacity` distinct quotes a new one is made unshared: the table itself costs a bounded amount.
class MatchQuotes {
public:
    static constexpr std::size_t defaultCapacity = 4096;

    explicit MatchQuotes(std::size_t capacity = defaultCapacity) : m_capacity(capacity) {}
    MatchQuotes(const MatchQuotes&) = delete;
    MatchQuotes& operator=(const MatchQuotes&) = delete;

    SharedText quote(const SpywareMatch& match, bool withSource);

private:
    // The match's stored texts are kept with the quote, so that their addresses, part of the key,
    // name them alone for as long as the entry lives.
    struct Entry {
        SharedText campaign;
        SharedText source;
        SharedText quote;
    };

    std::size_t m_capacity;
    std::mutex m_lock;
    std::unordered_map<std::string, Entry> m_entries;
};

} // namespace sorvanite
