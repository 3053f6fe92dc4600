#pragma once

#include <optional>

// The difference test of the state holders: a present value that is not equal to the held one.
// An absent argument never counts as a difference, so setProps can leave a field alone.
class CompareExtension {
public:
    template <typename T, typename U>
    static bool diff(const std::optional<T>& value, const U& other) {
        return value.has_value() && !(*value == other);
    }
};
