#pragma once

#include <QtGlobal>

#include <array>

// A set of keyword numbers 0..255, stored as eight little-endian 32-bit
// words: keyword i is bit (i mod 32) of word (i div 32).
struct TKeywordSet {
    static constexpr int kCount = 256;
    std::array<quint32, 8> words{};

    bool Has(int keyword) const
    {
        return keyword >= 0 && keyword < kCount && (words[size_t(keyword / 32)] >> (keyword % 32)) & 1u;
    }
    void Set(int keyword, bool on = true)
    {
        if (keyword < 0 || keyword >= kCount)
            return;
        const quint32 bit = 1u << (keyword % 32);
        if (on)
            words[size_t(keyword / 32)] |= bit;
        else
            words[size_t(keyword / 32)] &= ~bit;
    }
    bool IsEmpty() const
    {
        for (quint32 w : words)
            if (w)
                return false;
        return true;
    }
    // Finding and arranging match a picture that has any of the keywords.
    bool Intersects(const TKeywordSet &other) const
    {
        for (size_t i = 0; i < words.size(); ++i)
            if (words[i] & other.words[i])
                return true;
        return false;
    }
    bool operator==(const TKeywordSet &) const = default;
};
