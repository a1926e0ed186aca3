#pragma once
// Rectangle and list helpers for scripts.

#include <cstddef>
#include <random>
#include <vector>

#include "engine/core/Value.h"
#include "engine/math/Rect.h"

class MathUtil {
public:
    // A negative width becomes positive with x moved left by its magnitude;
    // likewise height and y. The covered area stays.
    static void FlipNegative(engine::Rect& r);
    static engine::Rect Flipped(engine::Rect r) {
        FlipNegative(r);
        return r;
    }
    // Strict overlap of the two flipped rectangles (touching is not overlap).
    static bool Intersect(engine::Rect a, engine::Rect b);

    // The same elements in random order: indices are drawn until each has
    // come up once, from a generator of its own.
    template <typename T>
    static std::vector<T> RandomSort(const std::vector<T>& items);
};

template <typename T>
std::vector<T> MathUtil::RandomSort(const std::vector<T>& items) {
    std::vector<T> result;
    const std::size_t n = items.size();
    if (n == 0) return result;
    result.reserve(n);
    std::mt19937 generator{std::random_device{}()};
    std::uniform_int_distribution<std::size_t> pick(0, n - 1);
    std::vector<bool> drawn(n, false);
    while (result.size() < n) {
        const std::size_t index = pick(generator);
        if (drawn[index]) continue;
        drawn[index] = true;
        result.push_back(items[index]);
    }
    return result;
}
