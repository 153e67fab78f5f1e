// A visitor made of lambdas, one for each alternative of a variant, for std::visit: an
// alternative that none of them takes does not compile.
#pragma once

namespace brindle {

template <class... Ts>
struct overloaded : Ts... {
    using Ts::operator()...;
};

}  // namespace brindle
