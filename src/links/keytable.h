#pragma once

#include <QByteArrayView>
#include <QHashFunctions>
#include <QtGlobal>

#include <cstdlib>
#include <new>
#include <type_traits>
#include <utility>

namespace links {

// A key no bytes hash to (keyOfBytes()), for what has no bytes to hash: a
// hyperlink that leads to no address.
constexpr quint64 kKeyOfNothing = 1;

// A 64-bit hash of the bytes, never 0 (no key) nor kKeyOfNothing, seeded once
// per process so that a page cannot choose addresses that share one.
inline quint64 keyOfBytes(QByteArrayView bytes)
{
    static_assert(sizeof(size_t) == sizeof(quint64), "a key is 64 bits");
    const quint64 hash = qHashBits(bytes.data(), size_t(bytes.size()), QHashSeed::globalSeed());
    return hash > kKeyOfNothing ? hash : hash + 2;
}

// 64-bit keys (hashes, never 0), each with a small value, in two flat blocks
// of memory: open addressing, linear probing, at most three quarters full.
// With an empty Value it is a set of keys and keeps no values at all. Blocks
// come zeroed from calloc, so room reserved and never used takes no memory.
template<typename Value>
class KeyTable
{
    static_assert(std::is_trivially_copyable_v<Value>, "values are moved as bytes");
    static constexpr bool kHasValues = !std::is_empty_v<Value>;

public:
    KeyTable() = default;
    KeyTable(const KeyTable &) = delete;
    KeyTable &operator=(const KeyTable &) = delete;
    KeyTable(KeyTable &&other) noexcept { swap(other); }
    KeyTable &operator=(KeyTable &&other) noexcept
    {
        KeyTable gone(std::move(other));
        swap(gone);
        return *this;
    }
    ~KeyTable() { release(); }

    qsizetype size() const { return m_size; }
    qsizetype capacity() const { return m_capacity; }

    // The value of key; null when the table has none.
    const Value *find(quint64 key) const
    {
        if (m_capacity == 0)
            return nullptr;
        for (qsizetype at = home(key);; at = next(at)) {
            if (m_keys[at] == key)
                return valueAt(at);
            if (m_keys[at] == 0)
                return nullptr;
        }
    }
    bool contains(quint64 key) const { return find(key) != nullptr; }

    // Adds key with value; a key already there keeps its value. False when it
    // was there, or when no memory could be had for it.
    bool insert(quint64 key, const Value &value = Value())
    {
        Q_ASSERT(key != 0);
        if ((m_size + 1) * 4 > m_capacity * 3 && !grow(m_size + 1))
            return false;
        qsizetype at = home(key);
        for (; m_keys[at] != 0; at = next(at)) {
            if (m_keys[at] == key)
                return false;
        }
        m_keys[at] = key;
        if constexpr (kHasValues)
            m_values[at] = value;
        ++m_size;
        return true;
    }

    // Adds key with value, or gives a key already there this value. False
    // when no memory could be had for it.
    bool assign(quint64 key, const Value &value)
    {
        static_assert(kHasValues, "a set has no values to give");
        if (Value *found = findSlot(key)) {
            *found = value;
            return true;
        }
        return insert(key, value);
    }

    // Room for `count` keys in all, so that none of them makes it grow.
    void reserve(qsizetype count)
    {
        if (count * 4 > m_capacity * 3)
            grow(count);
    }

    void clear()
    {
        release();
        m_size = 0;
    }

private:
    void swap(KeyTable &other) noexcept
    {
        std::swap(m_keys, other.m_keys);
        std::swap(m_values, other.m_values);
        std::swap(m_capacity, other.m_capacity);
        std::swap(m_size, other.m_size);
    }

    Value *findSlot(quint64 key)
    {
        if (m_capacity == 0)
            return nullptr;
        for (qsizetype at = home(key);; at = next(at)) {
            if (m_keys[at] == key)
                return m_values + at;
            if (m_keys[at] == 0)
                return nullptr;
        }
    }

    // The slot a key starts from: its high bits scaled to the capacity, which
    // need not be a power of two.
    qsizetype home(quint64 key) const
    {
        return qsizetype((static_cast<unsigned __int128>(key) * quint64(m_capacity)) >> 64);
    }
    qsizetype next(qsizetype at) const { return at + 1 == m_capacity ? 0 : at + 1; }

    const Value *valueAt(qsizetype at) const
    {
        if constexpr (kHasValues) {
            return m_values + at;
        } else {
            static const Value nothing{};
            return &nothing;
        }
    }

    // Rehashes into room for `count` keys, at least half as much again as
    // now, so that adding keys one find at a time grows it seldom.
    bool grow(qsizetype count)
    {
        qsizetype capacity = qMax<qsizetype>(16, count + count / 3 + 1);
        capacity = qMax(capacity, m_capacity + m_capacity / 2);
        auto *keys = static_cast<quint64 *>(std::calloc(size_t(capacity), sizeof(quint64)));
        Value *values = nullptr;
        if constexpr (kHasValues)
            values = static_cast<Value *>(std::calloc(size_t(capacity), sizeof(Value)));
        if (!keys || (kHasValues && !values)) {
            std::free(keys);
            std::free(values);
            return false;
        }
        KeyTable bigger;
        bigger.m_keys = keys;
        bigger.m_values = values;
        bigger.m_capacity = capacity;
        for (qsizetype at = 0; at < m_capacity; ++at) {
            if (m_keys[at] == 0)
                continue;
            qsizetype to = bigger.home(m_keys[at]);
            while (keys[to] != 0)
                to = bigger.next(to);
            keys[to] = m_keys[at];
            if constexpr (kHasValues)
                values[to] = m_values[at];
        }
        bigger.m_size = m_size;
        std::swap(m_keys, bigger.m_keys);
        std::swap(m_values, bigger.m_values);
        std::swap(m_capacity, bigger.m_capacity);
        return true;
    }

    void release()
    {
        std::free(m_keys);
        std::free(m_values);
        m_keys = nullptr;
        m_values = nullptr;
        m_capacity = 0;
    }

    quint64 *m_keys = nullptr;
    Value *m_values = nullptr; // none for an empty Value
    qsizetype m_capacity = 0;
    qsizetype m_size = 0;
};

// A KeyTable that is a set.
struct NoValue
{
};
using KeySet = KeyTable<NoValue>;

} // namespace links
