// The message kinds' numbers are the protocol every peer speaks: this table is
// the numbers released peers send, and the build or this test fails when a
// kind is renumbered, added without its number here, or put out of place in
// `Frame` (whose order the codec numbers by).
#include <gtest/gtest.h>

#include <cstddef>
#include <iterator>
#include <type_traits>
#include <utility>
#include <variant>

#include "netplay/netplay.h"

namespace vx::netplay {
namespace {

template <class T, size_t I = 0>
constexpr size_t alternativeOf() {
  if constexpr (std::is_same_v<std::variant_alternative_t<I, Frame>, T>) {
    return I;
  } else {
    return alternativeOf<T, I + 1>();
  }
}

struct WireKind {
  Kind kind;
  uint8_t number;      // on the wire, as released
  size_t alternative;  // its place in Frame
};

constexpr WireKind kWireKinds[] = {
    {Kind::Hello, 1, alternativeOf<Hello>()},
    {Kind::GameInfo, 2, alternativeOf<GameInfo>()},
    {Kind::JoinAccept, 3, alternativeOf<JoinAccept>()},
    {Kind::JoinReject, 4, alternativeOf<JoinReject>()},
    {Kind::CreateReq, 5, alternativeOf<CreateReq>()},
    {Kind::CreateAck, 6, alternativeOf<CreateAck>()},
    {Kind::PlayerCreated, 7, alternativeOf<PlayerCreated>()},
    {Kind::PlayerDestroyed, 8, alternativeOf<PlayerDestroyed>()},
    {Kind::DestroyReq, 9, alternativeOf<DestroyReq>()},
    {Kind::Data, 10, alternativeOf<Data>()},
    {Kind::MachineJoined, 11, alternativeOf<MachineJoined>()},
    {Kind::MachineLeft, 12, alternativeOf<MachineLeft>()},
    {Kind::Ping, 13, alternativeOf<Ping>()},
    {Kind::Pong, 14, alternativeOf<Pong>()},
    {Kind::Bye, 15, alternativeOf<Bye>()},
    {Kind::Rejoin, 16, alternativeOf<Rejoin>()},
};

// One row per kind a frame can carry, no more and no fewer.
static_assert(std::size(kWireKinds) == std::variant_size_v<Frame>, "every Frame alternative needs its wire row");

constexpr bool rowsAgree() {
  for (size_t i = 0; i < std::size(kWireKinds); ++i) {
    const WireKind& w = kWireKinds[i];
    if (uint8_t(w.kind) != w.number) return false;   // the enum says the released number
    if (w.alternative + 1 != w.number) return false;  // the codec numbers Frame by its order
    for (size_t j = 0; j < i; ++j) {
      if (kWireKinds[j].number == w.number) return false;
    }
  }
  return true;
}
static_assert(rowsAgree(), "a kind's number differs from the one peers know, or Frame's order does");

template <size_t... I>
Frame defaultFrame(size_t alternative, std::index_sequence<I...>) {
  Frame f;
  ((I == alternative ? void(f.emplace<I>()) : void()), ...);
  return f;
}

// The codec itself: a frame of each kind goes out with its number and comes
// back as the same kind.
TEST(net_WireKinds, EveryKindGoesOutAndComesBackUnderItsReleasedNumber) {
  for (const WireKind& w : kWireKinds) {
    SCOPED_TRACE(int(w.number));
    const Frame f = defaultFrame(w.alternative, std::make_index_sequence<std::variant_size_v<Frame>>{});
    ASSERT_EQ(f.index(), w.alternative);
    EXPECT_EQ(kindOf(f), w.kind);
    const auto body = encodeBody(f);
    ASSERT_FALSE(body.empty());
    EXPECT_EQ(body[0], w.number);
    Frame back;
    ASSERT_EQ(decode(body.data(), body.size(), back), Parse::Ok);
    EXPECT_EQ(back.index(), w.alternative);
  }
}

}  // namespace
}  // namespace vx::netplay
