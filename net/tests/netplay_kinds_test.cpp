// The message kinds' numbers are the protocol every peer speaks: this table is
// the numbers released peers send, and the build fails when one of them moves
// or a kind has no number written here.  (That each kind of `Frame` stands at
// the place of its number, which the codec relies on, the library's own build
// checks.)
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <utility>
#include <variant>
#include <vector>

#include "netplay/netplay.h"

namespace vx::netplay {
namespace {

struct Released {
  Kind kind;
  uint8_t number;  // on the wire, as released
};

constexpr Released kReleased[] = {
    {Kind::Hello, 1},
    {Kind::GameInfo, 2},
    {Kind::JoinAccept, 3},
    {Kind::JoinReject, 4},
    {Kind::CreateReq, 5},
    {Kind::CreateAck, 6},
    {Kind::PlayerCreated, 7},
    {Kind::PlayerDestroyed, 8},
    {Kind::DestroyReq, 9},
    {Kind::Data, 10},
    {Kind::MachineJoined, 11},
    {Kind::MachineLeft, 12},
    {Kind::Ping, 13},
    {Kind::Pong, 14},
    {Kind::Bye, 15},
    {Kind::Rejoin, 16},
};

static_assert(std::size(kReleased) == std::variant_size_v<Frame>,
              "every kind of Frame has its released number in this table, and no kind is dropped");

constexpr bool numbersHold() {
  for (size_t i = 0; i < std::size(kReleased); ++i) {
    if (uint8_t(kReleased[i].kind) != kReleased[i].number) return false;
    for (size_t j = 0; j < i; ++j)
      if (kReleased[j].number == kReleased[i].number) return false;
  }
  return true;
}
static_assert(numbersHold(), "a kind's number differs from the one released peers know");

template <size_t... I>
std::vector<Frame> oneOfEachKind(std::index_sequence<I...>) {
  return {Frame(std::in_place_index<I>)...};
}

// The codec itself: a frame of each kind goes out with its released number
// and comes back as the same kind.
TEST(net_WireKinds, EveryKindGoesOutAndComesBackUnderItsReleasedNumber) {
  const auto frames = oneOfEachKind(std::make_index_sequence<std::variant_size_v<Frame>>{});
  for (const Frame& f : frames) {
    SCOPED_TRACE(f.index());
    const Kind declared = std::visit([](const auto& v) { return v.kind; }, f);
    const Released* r =
        std::find_if(std::begin(kReleased), std::end(kReleased), [&](const Released& k) { return k.kind == declared; });
    ASSERT_NE(r, std::end(kReleased));
    EXPECT_EQ(kindOf(f), r->kind);
    const auto body = encodeBody(f);
    ASSERT_FALSE(body.empty());
    EXPECT_EQ(body[0], r->number);
    Frame back;
    ASSERT_EQ(decode(body.data(), body.size(), back), Parse::Ok);
    EXPECT_EQ(back.index(), f.index());
  }
}

}  // namespace
}  // namespace vx::netplay
