// A game session's I/O thread: one poll loop over the wake-up event, the
// listeners, the browse socket and every peer; bounded reads and writes,
// frames cut from each peer's bytes, keep-alives and time-outs, and the
// peers that went taken out of the table.
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "netplay/session_internal.h"

namespace vx::netplay::detail {

void Node::run() {
  std::vector<pollfd> fds;
  std::vector<Peer*> order;
  for (;;) {
    size_t nListen, nPeers;
    int timeoutMs = 100;
    {
      std::lock_guard lock(mu_);
      if (stop_) break;
      // From here until poll returns a command must signal the event:
      // whatever was asked before is in the table built below.  While the
      // thread is awake, commands only queue (wake() sees the flag set), and
      // the next turn takes what they left.
      wakePending_ = false;
      fds.clear();
      order.clear();
      fds.push_back({wake_, POLLIN, 0});
      const auto now = Clock::now();
      if (listenPaused_ && now >= listenResume_) listenPaused_ = false;
      for (int l : listeners_) fds.push_back({listenPaused_ ? -1 : l, POLLIN, 0});
      nListen = listeners_.size();
      fds.push_back({udp_, POLLIN, 0});
      for (auto& p : peers_) {
        // A connection that is not read now (a joiner's full inbox, a
        // connection waiting for a take-over) is not polled for reading:
        // its bytes wait in the kernel, and a hang-up would wake us for ever.
        // Nor is one the script's thread reads: while it does, two threads
        // taking turns would pass the bytes between caches for nothing.
        const bool scriptReads = now < p->scriptReads;
        if (scriptReads)
          timeoutMs = std::min(timeoutMs, int(std::chrono::ceil<Ms>(p->scriptReads - now).count()));
        const bool reading = !backPressured(*p) && (p->joined || host_) && !p->reading && !scriptReads;
        const short events = short((reading ? POLLIN : 0) | (p->out.empty() ? 0 : POLLOUT));
        fds.push_back({events ? p->fd : -1, events, 0});
        order.push_back(p.get());
      }
      nPeers = order.size();
    }
    const int r = ::poll(fds.data(), fds.size(), timeoutMs);
    wakePending_ = true;
    if (r > 0 && fds[0].revents) {
      // An event signalled after this is at worst one more turn for
      // nothing: what it announced was queued before the flag was set again.
      uint64_t events;
      (void)!::read(wake_, &events, sizeof events);
    }
    std::unique_lock lock(mu_);
    if (stop_) break;
    if (r > 0) {
      for (size_t i = 0; i < nListen; ++i)
        if (fds[1 + i].revents & POLLIN) serveListener(fds[1 + i].fd);
      if (fds[1 + nListen].revents & POLLIN) serveUdp();
      for (size_t i = 0; i < nPeers; ++i) {
        const short ev = fds[2 + nListen + i].revents;
        Peer& p = *order[i];
        if (ev & POLLOUT) flushPeer(p, &lock);
        if ((ev & (POLLIN | POLLHUP | POLLERR)) && !backPressured(p) && (p.joined || host_)) readPeer(p, lock);
      }
    }
    for (auto& p : peers_) {
      if (!p->reading) processFrames(*p);  // else the reader does
      if (!p->out.empty() && !p->dead) flushPeer(*p, &lock);
    }
    timers();
    reap();
    acked_.notify_all();
  }
  // Leaving: give the last frames (BYE) a moment to go out.
  std::unique_lock lock(mu_);
  const auto deadline = Clock::now() + Ms(500);
  for (auto& p : peers_) {
    if (p->dead || p->out.empty()) continue;
    std::vector<uint8_t> all;
    for (auto& f : p->out) {
      all.insert(all.end(), f.head.begin(), f.head.begin() + f.headSize);
      all.insert(all.end(), f.bytes.begin(), f.bytes.end());
    }
    all.erase(all.begin(), all.begin() + std::ptrdiff_t(p->outOffset));
    writeAll(p->fd, all, deadline);
  }
  peers_.clear();
  hostPeer_ = nullptr;
  lost_ = true;
  acked_.notify_all();
}

void Node::serveListener(int fd) {
  bool madeRoom = false;
  for (;;) {
    sockaddr_in a{};
    socklen_t len = sizeof a;
    const int c = ::accept4(fd, reinterpret_cast<sockaddr*>(&a), &len, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (c < 0) {
      // Out of descriptors: the oldest connection that has not joined gives
      // its own up, so that idle connections cannot hold every descriptor
      // while a joiner waits in the queue.  One per turn: the connection
      // taken in its place is read before it can be the oldest itself.
      if ((errno == EMFILE || errno == ENFILE) && !madeRoom && closeOldestWaiting()) {
        madeRoom = true;
        continue;
      }
      if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
        // The connection stays queued and the listener readable: it rests
        // until a connection closes (reap) or a while has passed.
        listenPaused_ = true;
        listenResume_ = Clock::now() + Ms(250);
      }
      return;
    }
    const int one = 1;
    ::setsockopt(c, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    auto p = std::make_unique<Peer>();
    p->fd = c;
    p->ip = ntohl(a.sin_addr.s_addr);
    p->opened = p->lastHeard = Clock::now();
    admit(std::move(p));
    if (madeRoom) return;
  }
}

bool Node::closeOldestWaiting() {
  Peer* oldest = nullptr;
  for (auto& q : peers_)
    if (!q->joined && !q->dead && !q->fake && q->fd >= 0 && (!oldest || q->opened < oldest->opened))
      oldest = q.get();
  if (!oldest) return false;
  // Closed now, not at the reap, so that its descriptor serves this accept.
  closeFd(oldest->fd);
  oldest->fd = -1;
  oldest->dead = oldest->misbehaved = true;
  return true;
}

void Node::admit(std::unique_ptr<Peer> p) {
  // Past the number of connections that may wait to join, the oldest
  // waiting one goes: a stream of new connections cannot lock joiners out,
  // and no player of the game is touched.
  Peer* oldest = nullptr;
  size_t waiting = 0;
  for (auto& q : peers_) {
    if (q->joined || q->dead) continue;
    ++waiting;
    if (!oldest || q->opened < oldest->opened) oldest = q.get();
  }
  if (waiting >= kMaxPending && oldest) oldest->dead = oldest->misbehaved = true;
  peers_.push_back(std::move(p));
}

size_t Node::pendingBytes() const {
  // One already let go frees its bytes at this turn's reap: counting them
  // would cut a connection still served for bytes that are on their way out.
  size_t n = 0;
  for (const auto& p : peers_)
    if (!p->joined && !p->dead) n += p->in.buffered() + p->outBytes;
  return n;
}

bool Node::backPressured(const Peer& p) const {
  return &p == hostPeer_ && !host_ && inboxBytes_ >= timing().inCap;
}

void Node::serveUdp() {
  for (;;) {
    uint8_t buf[64];
    sockaddr_in from{};
    socklen_t len = sizeof from;
    const ssize_t n = ::recvfrom(udp_, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &len);
    if (n < 0) return;
    if (!host_ || n != 20 || std::memcmp(buf, "VXNE", 4) != 0 || std::memcmp(buf + 4, kAppGuid.data(), 16) != 0)
      continue;
    GameInfo g = game_;
    g.currentPlayers = uint32_t(players_.size());
    const auto body = encodeBody(g);
    ::sendto(udp_, body.data(), body.size(), 0, reinterpret_cast<sockaddr*>(&from), len);
  }
}

void Node::readPeer(Peer& p, std::unique_lock<SessionLock>& lock, bool script) {
  if (p.reading) return;
  // Bounded per turn so that one fast peer cannot starve the others.
  for (int turn = 0; turn < 16 && !p.dead && !backPressured(p) && !(script && p.inPacket); ++turn) {
    iovec parts[2];
    int nParts = 1;
    if (p.inPacket) {
      // The rest of a large packet straight into it, and no more than the
      // start of the next frame into the reader: when that is another large
      // packet, the little of it read here is all that is copied.
      constexpr size_t kNext = 4u << 10;
      parts[0] = {p.packet.data() + p.packetHave, p.packet.size() - p.packetHave};
      parts[1] = {p.in.room(kNext), kNext};
      nParts = 2;
    } else {
      // A connection that has not joined gets small reads, each parsed before
      // the next, so that all of them together stay within kPendingCap.
      const size_t want = p.joined ? size_t(64) << 10 : size_t(kMaxJoinFrame);
      parts[0] = {p.in.room(want), want};
    }
    // Read without the lock: the flag keeps the peer's input (and the peer)
    // to this thread, and a command that waits for the lock meanwhile would
    // cost both threads a sleep and a wake-up.
    msghdr msg{};
    msg.msg_iov = parts;
    msg.msg_iovlen = size_t(nParts);
    p.reading = true;
    lock.unlock();
    const ssize_t n = ::recvmsg(p.fd, &msg, MSG_DONTWAIT);
    const int err = errno;
    lock.lock();
    p.reading = false;
    if (n > 0) {
      const size_t into = nParts == 2 ? std::min(size_t(n), parts[0].iov_len) : 0;
      p.packetHave += into;
      p.in.commit(size_t(n) - into);
      p.lastHeard = Clock::now();
      processFrames(p);
      if (!p.joined && pendingBytes() > kPendingCap) p.dead = p.misbehaved = true;
      if (p.dead) return;
      // Less than asked for: the socket is empty, and poll says when it is not.
      if (size_t(n) < parts[0].iov_len + (nParts == 2 ? parts[1].iov_len : 0)) return;
      continue;
    }
    if (n < 0 && (err == EAGAIN || err == EWOULDBLOCK || err == EINTR)) return;
    p.dead = true;  // closed or failed
    return;
  }
}

void Node::flushPeer(Peer& p, std::unique_lock<SessionLock>* lock) {
  if (p.fake) {
    p.out.clear();
    p.outBytes = p.outOffset = 0;
    if (p.closeAfterFlush) p.dead = true;
    return;
  }
  while (!p.out.empty() && !p.dead) {
    // Many small frames go out in one call.
    iovec parts[128];
    size_t n = 0, frames = 0, bytes = 0;
    for (auto it = p.out.begin(); it != p.out.end() && frames < 64; ++it, ++frames) {
      size_t skip = frames == 0 ? p.outOffset : 0;
      if (skip < it->headSize) {
        parts[n++] = {it->head.data() + skip, it->headSize - skip};
        skip = 0;
      } else {
        skip -= it->headSize;
      }
      if (skip < it->bytes.size()) parts[n++] = {it->bytes.data() + skip, it->bytes.size() - skip};
    }
    for (size_t i = 0; i < n; ++i) bytes += parts[i].iov_len;
    msghdr msg{};
    msg.msg_iov = parts;
    msg.msg_iovlen = n;
    // Written without the lock when the caller holds it for us: commands go
    // on queueing behind (a deque keeps its elements in place, and only this
    // thread takes them off), and no command writes itself while any wait.
    if (lock) lock->unlock();
    ssize_t sent = ::sendmsg(p.fd, &msg, MSG_NOSIGNAL | MSG_DONTWAIT);
    const int err = errno;
    if (lock) lock->lock();
    if (sent < 0) {
      if (err != EAGAIN && err != EWOULDBLOCK && err != EINTR) p.dead = true;
      return;
    }
    const bool full = size_t(sent) < bytes;
    while (sent > 0) {
      const size_t left = p.out.front().size() - p.outOffset;
      if (size_t(sent) < left) {
        p.outOffset += size_t(sent);
        break;
      }
      sent -= ssize_t(left);
      p.outBytes -= p.out.front().size();
      giveSpare(std::move(p.out.front().bytes));
      p.out.pop_front();
      p.outOffset = 0;
    }
    if (full) return;  // poll says when there is room
  }
  if (p.out.empty() && p.closeAfterFlush) p.dead = true;
}

void Node::processFrames(Peer& p) {
  const uint8_t* body = nullptr;
  size_t size = 0;
  bool took = false;
  while (!p.dead && !p.closeAfterFlush) {
    // A connection made to this machine before it took over as host waits
    // with its REJOIN until the take-over.
    if (!p.joined && !host_) break;
    // The script's inbox is full: the rest waits (and TCP holds the host back).
    if (backPressured(p)) break;
    if (p.inPacket) {
      if (p.packetHave < p.packet.size()) break;
      took = true;
      receivedPacket(p);
      continue;
    }
    const auto st = p.in.view(body, size, p.joined ? kMaxFrame : kMaxJoinFrame);
    if (st == FrameReader::Status::Need) {
      // A large packet begun: the rest of it is received straight into a
      // buffer of its own, and only what came so far is copied there.
      const size_t have = p.in.buffered();
      const uint8_t* h = p.in.held();
      if (p.joined && have >= kDataHead && h[4] == uint8_t(Kind::Data)) {
        const size_t length = size_t(h[0]) | size_t(h[1]) << 8 | size_t(h[2]) << 16 | size_t(h[3]) << 24;
        if (length >= 2 + kPacketInPlace) {
          p.inPacket = true;
          p.packetGuaranteed = h[5];
          p.packet = takeSpare();
          // A buffer used before keeps its size: no bytes are cleared when it is large enough.
          p.packet.resize(length - 2);
          p.packetHave = have - kDataHead;
          std::memcpy(p.packet.data(), h + kDataHead, p.packetHave);
          p.in.discard();
        }
      }
      break;
    }
    took = true;
    if (st == FrameReader::Status::Frame && p.joined && size >= 2 && body[0] == uint8_t(Kind::Data)) {
      // Packets, the bulk of what is read, are handled from the reader's
      // bytes, as their frames' handlers would, and copied once into a
      // buffer used before (decode would take a new one).
      if (host_)
        route(p.machine, body[1], body + 2, size - 2, nullptr);
      else
        fromHost(body + 2, size - 2, nullptr);
      continue;
    }
    Frame f;
    if (st == FrameReader::Status::Bad || decode(body, size, f) == Parse::Bad) {
      p.dead = p.misbehaved = true;
      break;
    }
    if (body[0] < 1 || body[0] > std::variant_size_v<Frame>) continue;  // a later version's kind
    if (!p.joined)
      onPendingFrame(p, f);
    else if (host_)
      onHostFrame(p, f);
    else
      onJoinerFrame(p, f);
  }
  if (p.in.partial() || p.inPacket) {
    // The clock runs from the unfinished frame's own first byte: a long
    // stream read in pieces that each end inside a frame is no slow peer.
    if (!p.partialTiming || took) {
      p.partialTiming = true;
      p.partialSince = Clock::now();
    }
  } else {
    p.partialTiming = false;
  }
}

void Node::receivedPacket(Peer& p) {
  p.inPacket = false;
  Frame f = Data{p.packetGuaranteed, std::move(p.packet)};
  p.packet = {};
  if (host_)
    onHostFrame(p, f);
  else
    onJoinerFrame(p, f);
}

void Node::queue(Peer& p, std::vector<uint8_t> frame) {
  if (p.dead) return;
  if (p.outBytes + frame.size() > (p.joined ? timing().outCap : kPendingOutCap)) {
    // A peer that stops reading must not make us hold everything for it.
    p.dead = p.misbehaved = true;
    return;
  }
  p.outBytes += frame.size();
  p.out.push_back({{}, 0, std::move(frame)});
}

void Node::queuePacket(Peer& p, uint8_t guaranteed, const uint8_t* packet, size_t n, std::vector<uint8_t>* own) {
  if (p.dead) return;
  const size_t size = kDataHead + n;
  if (p.outBytes + size > (p.joined ? timing().outCap : kPendingOutCap)) {
    p.dead = p.misbehaved = true;
    return;
  }
  Outgoing o{dataHead(guaranteed, n), uint8_t(kDataHead), {}};
  size_t sent = 0;
  if (n >= kPacketInPlace && p.out.empty() && !p.fake) {
    iovec parts[2] = {{o.head.data(), kDataHead}, {const_cast<uint8_t*>(packet), n}};
    msghdr msg{};
    msg.msg_iov = parts;
    msg.msg_iovlen = 2;
    const ssize_t r = ::sendmsg(p.fd, &msg, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (r < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
      p.dead = true;
      return;
    }
    sent = r > 0 ? size_t(r) : 0;
    if (sent == size) {
      if (own) giveSpare(std::move(*own));
      return;
    }
  }
  if (own) {
    o.bytes = std::move(*own);
  } else if (sent > kDataHead) {
    // Only what the socket did not take is kept.
    o.headSize = 0;
    o.bytes = copyOf(packet + (sent - kDataHead), size - sent);
    sent = 0;
  } else {
    // Copied whole, head and packet together: one piece of the gathered write.
    o.bytes = takeSpare();
    o.bytes.assign(o.head.begin(), o.head.end());
    o.bytes.insert(o.bytes.end(), packet, packet + n);
    o.headSize = 0;
  }
  p.outBytes += o.size();
  p.out.push_back(std::move(o));
  if (sent) p.outOffset = sent;  // the queue was empty: this frame is its front
}

void Node::broadcast(const std::vector<uint8_t>& frame, uint32_t exceptMachine) {
  for (auto& p : peers_)
    if (p->joined && p->machine != exceptMachine) queue(*p, frame);
}

void Node::timers() {
  const auto now = Clock::now();
  const Timing& t = timing();
  if (now - lastPing_ >= Ms(t.keepAliveMs)) {
    lastPing_ = now;
    const auto ping = encode(Ping{uint32_t(std::chrono::duration_cast<Ms>(now.time_since_epoch()).count())});
    for (auto& p : peers_)
      if (p->joined) queue(*p, ping);
  }
  for (auto& p : peers_) {
    if (p->dead) continue;
    if (backPressured(*p)) {
      // Not read by our own choice: neither silent nor slow.
      p->lastHeard = now;
      if (p->partialTiming) p->partialSince = now;
      continue;
    }
    if (p->partialTiming && now - p->partialSince > Ms(t.frameMs)) p->dead = p->misbehaved = true;
    if (p->joined && now - p->lastHeard > Ms(t.silenceMs)) p->dead = true;
    if (!p->joined && host_ && now - p->opened > Ms(t.helloMs)) p->dead = p->misbehaved = true;
    // Before a take-over only a machine of this game reconnecting is expected,
    // and only once the host has been missed.
    if (!p->joined && !host_ && now - p->opened > Ms(t.helloMs + t.silenceMs)) p->dead = p->misbehaved = true;
  }
  if (host_ && wantGamePort_ && now >= gamePortRetry_) takeGamePort();
  if (host_ && !awaitingRejoin_.empty() && now > rejoinDeadline_) {
    const auto missing = awaitingRejoin_;
    awaitingRejoin_.clear();
    for (uint32_t m : missing) machineGone(m);
  }
}

void Node::reap() {
  for (size_t i = 0; i < peers_.size();) {
    Peer& p = *peers_[i];
    if (!p.dead || p.reading) {  // a reader finding it dead wakes us
      ++i;
      continue;
    }
    if (p.misbehaved) ++stats_.droppedPeers;
    const bool wasHost = &p == hostPeer_, hostile = p.hostile;
    const uint32_t machine = p.joined ? p.machine : 0;
    peers_.erase(peers_.begin() + std::ptrdiff_t(i));
    listenPaused_ = false;  // a descriptor came free
    if (wasHost) {
      hostPeer_ = nullptr;
      if (hostile)
        lose();
      else
        hostGone();
      i = 0;  // the table of peers may have changed
    } else if (host_ && machine) {
      machineGone(machine);
    }
  }
}

}  // namespace vx::netplay::detail
