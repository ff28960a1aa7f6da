// DSP units: the priority-ordered chain that every mixed block passes
// through, and the processor tests used to pick the mixer kind.
#include <cpuid.h>

#include "internal/audsys_internal.h"

namespace {

DspUnit* unitOf(ListNode* n) { return reinterpret_cast<DspUnit*>(n); }

// Leaves every channel of a unit's list on its own, so that no channel keeps
// a link into a unit that is about to go.
void detachChannels(ListNode* head) {
  while (!listEmpty(head)) listUnlink(head->next);
}

// Walks while the units' priorities are not greater than the new one, so a new
// unit goes after the units of equal priority.
void insertByPriority(ListNode* chain, DspUnit* u) {
  ListNode* at = chain->next;
  while (at != chain && unitOf(at)->priority <= u->priority) at = at->next;
  // insert before `at`
  u->link.next = at;
  u->link.prev = at->prev;
  at->prev->next = &u->link;
  at->prev = &u->link;
}

bool inChain(ListNode* chain, const DspUnit* unit) {
  for (ListNode* n = chain->next; n != chain; n = n->next)
    if (n == &unit->link) return true;
  return false;
}

}  // namespace

DspUnit* dspUnitCreateIn(ListNode* chain, DspCallback cb, int32_t priority, void* user) {
  AudsysGuard g;
  audsysClearError();
  if (!chain->next) listInit(chain);
  auto* u = static_cast<DspUnit*>(AUDSYS_ALLOC(sizeof(DspUnit)));
  if (!u) {
    audsysSetError(AUDSYS_ERR_MEMORY);
    return nullptr;
  }
  u->callback = cb;
  u->priority = priority < 0 ? 0 : priority;
  u->active = 0;
  u->user = user;
  listInit(&u->channels);
  insertByPriority(chain, u);
  return u;
}

DspUnit* dspUnitCreate(DspCallback cb, int32_t priority, void* user) {
  return dspUnitCreateIn(&audsys().chain, cb, priority, user);
}

bool dspUnitFree(DspUnit* unit) {
  if (!unit) return true;
  AudsysGuard g;  // a running pass holds it: the unit is never freed under it
  SoundSystem& s = audsys();
  ListNode* chain = &s.chain;
  // Only units found in the chain are touched: an unknown pointer is never
  // followed.
  if (!chain->next || !inChain(chain, unit)) return false;
  if (unit != s.unitMix && s.unitMix) {
    while (!listEmpty(&unit->channels)) {
      ListNode* n = unit->channels.next;
      listUnlink(n);
      listAppend(&s.unitMix->channels, n);
      channelOf(n)->unit = s.unitMix;
    }
  } else {
    detachChannels(&unit->channels);
  }
  if (s.defaultUnit == unit) s.defaultUnit = s.unitMix == unit ? nullptr : s.unitMix;
  listUnlink(&unit->link);
  AUDSYS_FREE_MEM(unit);
  return true;
}

bool dspUnitSetPriority(DspUnit* unit, int32_t priority) {
  if (!unit) return false;
  AudsysGuard g;
  ListNode* chain = &audsys().chain;
  if (!chain->next || !inChain(chain, unit)) {
    audsysSetError(AUDSYS_ERR_ARGUMENT);
    return false;
  }
  listUnlink(&unit->link);
  unit->priority = priority < 0 ? 0 : priority;
  insertByPriority(chain, unit);
  return true;
}

bool dspUnitSetActive(DspUnit* unit, bool active) {
  if (!unit) return false;
  AudsysGuard g;
  unit->active = active ? 1 : 0;
  return true;
}

bool dspUnitIsInChain(DspUnit* unit) {
  if (!unit) return true;
  AudsysGuard g;
  ListNode* chain = &audsys().chain;
  if (!chain->next || listEmpty(chain)) {
    audsysSetError(AUDSYS_ERR_ARGUMENT);
    return false;
  }
  return inChain(chain, unit);
}

void dspChainReset() {
  AudsysGuard g;
  ListNode* chain = &audsys().chain;
  if (chain->next) {
    while (!listEmpty(chain)) {
      DspUnit* u = unitOf(chain->next);
      detachChannels(&u->channels);
      listUnlink(&u->link);
      AUDSYS_FREE_MEM(u);
    }
  }
  listInit(chain);
}

bool cpuHasIdInstruction() {
  // Every x86-64 processor has the identification instruction.
  return true;
}

bool cpuHasMmx() {
  unsigned a, b, c, d;
  if (!__get_cpuid(1, &a, &b, &c, &d)) return false;
  return (d >> 23) & 1;
}

bool cpuIsFamily6() {
  unsigned a, b, c, d;
  if (!__get_cpuid(1, &a, &b, &c, &d)) return false;
  return ((a >> 8) & 0xF) >= 6;
}
