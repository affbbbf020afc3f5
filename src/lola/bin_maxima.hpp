// Per-bin maxima of (radius, point index) pairs in a flat open-addressing
// hash map keyed by a 64-bit bin key. Memory follows the occupied bins, not
// the range of keys. Internal to the lola folder.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace zerin::native::lola::detail {

class BinMaxima {
public:
    // Room for `expected_bins` occupied bins without rehashing.
    explicit BinMaxima(std::size_t expected_bins) { allocate(capacity_for(expected_bins)); }

    // A bin seen for the first time takes the pair; an occupied bin takes it
    // only when radius is strictly greater than the stored radius, so ties
    // (and a stored NaN) keep the earlier pair.
    void offer(std::uint64_t key, double radius, std::uint64_t index) {
        offer_bounded(key, radius, index, [radius] { return radius; });
    }

    // The same rule for a radius that is costly to compute: radius() is
    // called only when the bin is new or upper_bound (a bound on radius()
    // from above) does not rule out a strictly greater radius.
    template <typename Radius>
    void offer_bounded(std::uint64_t key, double upper_bound, std::uint64_t index, Radius&& radius) {
        Slot& slot = find(key);
        if (slot.index == kEmpty) {
            slot = Slot{key, radius(), index};
            if (++occupied_ * 2 > slots_.size()) {
                grow();
            }
        } else if (!(upper_bound < slot.radius)) {
            const double r = radius();
            if (r > slot.radius) {
                slot.radius = r;
                slot.index = index;
            }
        }
    }

    std::size_t size() const { return occupied_; }

    // f(key, radius, index) for every occupied bin, keys ascending.
    template <typename F>
    void for_each_sorted(F&& f) const {
        std::vector<std::pair<std::uint64_t, std::size_t>> order;
        order.reserve(occupied_);
        for (std::size_t s = 0; s < slots_.size(); ++s) {
            if (slots_[s].index != kEmpty) {
                order.emplace_back(slots_[s].key, s);
            }
        }
        std::sort(order.begin(), order.end());
        for (const auto& [key, s] : order) {
            f(key, slots_[s].radius, slots_[s].index);
        }
    }

private:
    struct Slot {
        std::uint64_t key;
        double radius;
        std::uint64_t index;  // kEmpty marks a free slot
    };
    static constexpr std::uint64_t kEmpty = ~std::uint64_t{0};

    // Smallest power of two holding `bins` at a load of at most one half.
    static std::size_t capacity_for(std::size_t bins) {
        std::size_t cap = 8;
        while (cap / 2 < bins) {
            cap *= 2;
        }
        return cap;
    }

    void allocate(std::size_t cap) {
        slots_.assign(cap, Slot{0, 0.0, kEmpty});
        bits_ = 0;
        while ((std::size_t{1} << bits_) < cap) {
            ++bits_;
        }
    }

    // Fibonacci hashing: the top bits of key times 2^64 / golden ratio.
    std::size_t home(std::uint64_t key) const {
        return static_cast<std::size_t>((key * 0x9E3779B97F4A7C15ULL) >> (64U - bits_));
    }

    Slot& find(std::uint64_t key) {
        const std::size_t mask = slots_.size() - 1;
        std::size_t s = home(key);
        while (slots_[s].index != kEmpty && slots_[s].key != key) {
            s = (s + 1) & mask;
        }
        return slots_[s];
    }

    void grow() {
        std::vector<Slot> old = std::move(slots_);
        allocate(old.size() * 2);
        for (const Slot& slot : old) {
            if (slot.index != kEmpty) {
                find(slot.key) = slot;
            }
        }
    }

    std::vector<Slot> slots_;
    unsigned bits_ = 0;
    std::size_t occupied_ = 0;
};

}  // namespace zerin::native::lola::detail
