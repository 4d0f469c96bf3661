// Overloaded: combines lambdas into one visitor for std::visit.
#pragma once

namespace nuvel {

template <class... Ts>
struct Overloaded : Ts... {
  using Ts::operator()...;
};
template <class... Ts>
Overloaded(Ts...) -> Overloaded<Ts...>;

}  // namespace nuvel
