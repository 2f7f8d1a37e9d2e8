#pragma once

#include <QByteArrayView>
#include <QHashFunctions>
#include <QtEndian>
#include <QtGlobal>

#include <cstdlib>
#include <new>
#include <type_traits>
#include <utility>

namespace links {

// A key no bytes hash to (keyOfBytes()), for what has no bytes to hash: a
// hyperlink that leads to no address.
constexpr quint64 kKeyOfNothing = 1;

// SipHash-1-3 of the bytes under the 128-bit key k0, k1: a 64-bit hash that
// two distinct texts share with odds near 2^-64 whatever the texts are.
// qHashBits does not give that: two addresses a digit apart shared a hash
// for about one seed in 100,000, and a compare then took a new link for one
// the page had.
inline quint64 sipHash13(QByteArrayView bytes, quint64 k0, quint64 k1)
{
    quint64 v0 = 0x736f6d6570736575ULL ^ k0;
    quint64 v1 = 0x646f72616e646f6dULL ^ k1;
    quint64 v2 = 0x6c7967656e657261ULL ^ k0;
    quint64 v3 = 0x7465646279746573ULL ^ k1;
    const auto rotate = [](quint64 x, int by) { return (x << by) | (x >> (64 - by)); };
    const auto round = [&] {
        v0 += v1;
        v1 = rotate(v1, 13) ^ v0;
        v0 = rotate(v0, 32);
        v2 += v3;
        v3 = rotate(v3, 16) ^ v2;
        v0 += v3;
        v3 = rotate(v3, 21) ^ v0;
        v2 += v1;
        v1 = rotate(v1, 17) ^ v2;
        v2 = rotate(v2, 32);
    };
    const auto *data = reinterpret_cast<const uchar *>(bytes.data());
    const size_t size = size_t(bytes.size());
    const size_t whole = size & ~size_t(7);
    for (size_t at = 0; at < whole; at += 8) {
        const quint64 word = qFromLittleEndian<quint64>(data + at);
        v3 ^= word;
        round();
        v0 ^= word;
    }
    quint64 last = quint64(size) << 56;
    for (size_t at = whole; at < size; ++at)
        last |= quint64(data[at]) << (8 * (at - whole));
    v3 ^= last;
    round();
    v0 ^= last;
    v2 ^= 0xff;
    round();
    round();
    round();
    return v0 ^ v1 ^ v2 ^ v3;
}

// A 64-bit hash of the bytes under seed, never 0 (no key) nor kKeyOfNothing.
inline quint64 keyOfBytes(QByteArrayView bytes, quint64 seed)
{
    const quint64 hash =
        sipHash13(bytes, seed, seed * 0x9e3779b97f4a7c15ULL + 0x2545f4914f6cdd1dULL);
    return hash > kKeyOfNothing ? hash : hash + 2;
}

// The same, seeded once per process so that a page cannot choose addresses
// that share one.
inline quint64 keyOfBytes(QByteArrayView bytes)
{
    static_assert(sizeof(size_t) == sizeof(quint64), "a key is 64 bits");
    return keyOfBytes(bytes, quint64(QHashSeed::globalSeed()));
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
