#include "tunnel/AwaitingHeadLimit.h"

namespace sorvanite {

AwaitingHeadLimit::Slot& AwaitingHeadLimit::Slot::operator=(Slot&& other) noexcept
{
    if (this != &other) {
        release();
        m_places = std::move(other.m_places);
    }
    return *this;
}

void AwaitingHeadLimit::Slot::release()
{
    if (auto places = std::move(m_places))
        places->taken.fetch_sub(1);
}

AwaitingHeadLimit::AwaitingHeadLimit(std::size_t capacity)
    : m_places(std::make_shared<Places>(capacity))
{
}

std::optional<AwaitingHeadLimit::Slot> AwaitingHeadLimit::tryTake()
{
    std::size_t taken = m_places->taken.load();
    do {
        if (taken >= m_places->capacity)
            return std::nullopt;
    } while (!m_places->taken.compare_exchange_weak(taken, taken + 1));
    return Slot(m_places);
}

} // namespace sorvanite
