// A session on a fake transport, for the fuzz target and tests: the node's
// entry points that stand in for the I/O thread, with no socket and no thread.
#include <algorithm>
#include <cstring>

#include "netplay/session_internal.h"

namespace vx::netplay::detail {

// Runs a Node by direct calls in place of a socket and a thread. FakeNode builds the node and
// calls startFake once, which makes it a host when there is no acceptance, or else a joiner with
// one joined peer standing for the host. After that fakeConnect, fakeFeed and fakeTurn take the
// lock, do their work, flush the peers (which discards fake output) and reap the dead ones.
void Node::startFake(const JoinAccept* accept) {
  fake_ = true;
  lastPing_ = Clock::now();
  if (!accept) {
    host_ = true;
    me_ = hostMachine_ = 1;
    nextMachine_ = 2;
    nextPlayer_ = 1 << 20;
    machines_.push_back({me_, 0, port_});
    return;
  }
  auto p = std::make_unique<Peer>();
  p->fake = true;
  p->tag = 0;
  p->joined = true;
  p->machine = accept->host;
  p->opened = p->lastHeard = Clock::now();
  hostPeer_ = p.get();
  peers_.push_back(std::move(p));
  adopt(*accept, false);
}

size_t Node::fakeConnect() {
  std::lock_guard lock(mu_);
  auto p = std::make_unique<Peer>();
  p->fake = true;
  p->tag = nextTag_++;
  p->opened = p->lastHeard = Clock::now();
  // Copied first, because admit takes ownership of the peer.
  const size_t tag = p->tag;
  admit(std::move(p));
  for (auto& q : peers_) flushPeer(*q);
  reap();
  return tag;
}

// Tag 0 is a joiner's connection to its host; fakeConnect hands out tags from 1. An unknown or
// dead tag returns false.
bool Node::fakeFeed(size_t tag, const uint8_t* data, size_t n) {
  std::unique_lock lock(mu_);
  Peer* p = nullptr;
  for (auto& q : peers_)
    if (q->fake && q->tag == tag && !q->dead) p = q.get();
  if (!p) return false;
  if (!backPressured(*p)) {
    if (p->inPacket) {
      // As the socket is read: the rest of a large packet goes into it.
      const size_t into = std::min(n, p->packet.size() - p->packetHave);
      std::memcpy(p->packet.data() + p->packetHave, data, into);
      p->packetHave += into;
      data += into;
      n -= into;
    }
    p->in.feed(data, n);
    p->lastHeard = Clock::now();
    processFrames(*p);
    if (!p->joined && pendingBytes() > kPendingCap) p->dead = p->misbehaved = true;
  }
  // Read before reap, which may free the peer and leave p dangling.
  const bool alive = !p->dead;
  for (auto& q : peers_) flushPeer(*q);
  reap();
  return alive;
}

// timers comes first, so the pings it queues are flushed and the peers it marks dead are reaped in
// the same turn.
void Node::fakeTurn() {
  std::lock_guard lock(mu_);
  timers();
  for (auto& q : peers_) flushPeer(*q);
  reap();
  acked_.notify_all();
}

namespace {

class FakeNode final : public FakeTransport {
 public:
  explicit FakeNode(const JoinAccept* accept) : node_(game(), 0) { node_.startFake(accept); }
  Session& session() override { return node_; }
  size_t connect() override { return node_.fakeConnect(); }
  bool feed(size_t c, const uint8_t* data, size_t n) override { return node_.fakeFeed(c, data, n); }
  void turn() override { node_.fakeTurn(); }

 private:
  static GameInfo game() {
    GameInfo g;
    // A fixed id keeps the game the same from run to run.
    g.instance = Guid{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    g.flags = kCreationFlags;
    g.name = "fake";
    return g;
  }
  Node node_;
};

}  // namespace

}  // namespace vx::netplay::detail

namespace vx::netplay {

using detail::FakeNode;
using detail::withinBounds;

std::unique_ptr<FakeTransport> FakeTransport::host() { return std::make_unique<FakeNode>(nullptr); }

std::unique_ptr<FakeTransport> FakeTransport::joiner(const JoinAccept& accept) {
  // Checked before a node is built, since startFake adopts the answer as it stands; callers must
  // expect null.
  if (!withinBounds(accept)) return nullptr;
  return std::make_unique<FakeNode>(&accept);
}

}  // namespace vx::netplay
