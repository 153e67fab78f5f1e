// One visitor from several lambdas: std::visit with it fails to compile where an alternative of
// the variant has no lambda, so a new alternative is handled wherever the variant is visited.
#pragma once

namespace brindle {

template <class... Ts>
struct overloaded : Ts... {
    using Ts::operator()...;
};

// Clang before 17 deduces no aggregate's template arguments on its own.
template <class... Ts>
overloaded(Ts...) -> overloaded<Ts...>;

}  // namespace brindle
