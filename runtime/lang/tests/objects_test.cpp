/*
 * Tests the record routines: creation, deletion, reference counts, list order, For Each, handles
 * and text output. A record sits on its type's list and carries a reference count; deleting it
 * clears its fields pointer at once, but the record itself is held back until the last reference
 * to it goes. The tests therefore read two counters, activeObjects for records not yet deleted and
 * unreleasedObjects for those not yet given back. The type descriptors belong to the fixture,
 * while the records come from the library's pool.
 */
#include <vector>

#include "lang_test_util.h"

namespace vx::testing_lang {
namespace {

using namespace vx::lang;

// Mirrors of the test records, one 8-byte slot per field.
struct Point {
  alignas(8) int32_t x;
  alignas(8) float y;
  alignas(8) ScriptString* name;
};
// The link and the vector make this the record for reference, cycle and nesting tests.
struct Node {
  alignas(8) int32_t v;
  alignas(8) ScriptObject* link;
  alignas(8) Slot* items;  // a vector of 3 strings
};
// Three fields of 8 bytes each. Without alignas the integer and the float of Point would share one
// slot and every later field would be read from the wrong place.
static_assert(sizeof(Point) == 24 && sizeof(Node) == 24);

// The descriptors are members, so they still exist when TearDown destroys the library with records
// on their lists.
class lang_Objects : public lang_Routines {
 protected:
  VectorType strings3{kVecType, 3, &strType};
  TypeN<3> point{&intType, &fltType, &strType};
  // The null is a placeholder for the type's own address, which SetUp fills in once the descriptor
  // exists.
  TypeN<3> node{&intType, nullptr, &strings3};
  TypeN<1> bare{&intType};
  void SetUp() override {
    lang_Routines::SetUp();
    node.fieldTypes[1] = node.type();  // a field of its own type
  }
  ScriptObject* newPoint(int32_t x) {
    ScriptObject* o = objNew(point.type());
    reinterpret_cast<Point*>(o->fields)->x = x;
    return o;
  }
  // Collects the x values in list order, which lets tests compare the whole list, skipped records
  // included, in one step.
  std::vector<int32_t> xs() {
    std::vector<int32_t> out;
    for (ScriptObject* o = objFirst(point.type()); o; o = objNext(o)) out.push_back(o->fields[0].i);
    return out;
  }
};

// The single reference is the one a live record has from the start. Fields lie directly behind the
// header, and a vector field already has its zeroed storage, so scripts may index it at once.
TEST_F(lang_Objects, NewRecordIsZeroedLinkedAndCounted) {
  ScriptObject* n = objNew(node.type());
  EXPECT_EQ(n->refs, 1);
  EXPECT_EQ(n->type, node.type());
  EXPECT_EQ(static_cast<void*>(n->fields), static_cast<void*>(n + 1));
  auto* f = reinterpret_cast<Node*>(n->fields);
  EXPECT_EQ(f->v, 0);
  EXPECT_EQ(f->link, nullptr);
  ASSERT_NE(f->items, nullptr);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(f->items[i].raw, 0u);
  EXPECT_EQ(activeObjects(), 1);
  EXPECT_EQ(unreleasedObjects(), 1);
  EXPECT_EQ(objFirst(node.type()), n);
  EXPECT_EQ(objLast(node.type()), n);
}

// Record 2 deletes itself and appends 20, then record 3 deletes 4, so the pass sees 1, 2, 3, 20.
// The loop variable's reference is what keeps record 2 in place long enough to find its successor.
TEST_F(lang_Objects, ForEachSurvivesDeletingTheCurrentAndAppending) {
  for (int x = 1; x <= 4; ++x) newPoint(x);
  ScriptObject* each = nullptr;
  std::vector<int32_t> seen;
  for (int32_t more = objEachFirst(&each, point.type()); more; more = objEachNext(&each)) {
    // Copied before the deletion, because objDelete clears the fields pointer.
    const int32_t x = each->fields[0].i;
    seen.push_back(x);
    if (x == 2) {
      objDelete(each);     // the current record goes...
      newPoint(20);        // ...and a new one joins this very pass
    }
    if (x == 3) objDelete(objNext(each));  // the next one goes before we reach it
  }
  EXPECT_EQ(seen, (std::vector<int32_t>{1, 2, 3, 20}));
  EXPECT_EQ(each, nullptr);
  EXPECT_EQ(xs(), (std::vector<int32_t>{1, 3, 20}));
  EXPECT_EQ(activeObjects(), 3);
  EXPECT_EQ(unreleasedObjects(), 3);  // the loop variable let go of the deleted record
}

// The count goes from 2 to 1 on deletion, so the record is dead but not yet released. Overwriting
// `var` drops the last reference and the unreleased count reaches 0.
TEST_F(lang_Objects, DeadRecordStaysUntilTheLastReferenceGoes) {
  ScriptObject* o = newPoint(7);
  ScriptObject* var = nullptr;
  objStore(&var, o);
  EXPECT_EQ(o->refs, 2);
  objDelete(o);
  EXPECT_EQ(o->fields, nullptr);
  EXPECT_EQ(activeObjects(), 0);
  EXPECT_EQ(unreleasedObjects(), 1);
  EXPECT_EQ(objFirst(point.type()), nullptr);
  EXPECT_EQ(objEachFirst(&var, point.type()), 0);  // skips it and lets it go
  EXPECT_EQ(var, nullptr);
  EXPECT_EQ(unreleasedObjects(), 0);
  objDelete(o);  // deleting again does nothing
  EXPECT_EQ(activeObjects(), 0);
}

// Equality means the same fields pointer, not the same contents: a and b both hold 1 yet differ. A
// dead record's pointer is null, so it equals a null reference.
TEST_F(lang_Objects, CompareLooksAtTheFieldsPointers) {
  ScriptObject* a = newPoint(1);
  ScriptObject* b = newPoint(1);
  ScriptObject* dead = newPoint(2);
  ScriptObject* hold = nullptr;
  objStore(&hold, dead);
  objDelete(dead);
  EXPECT_EQ(objCompare(a, a), 0);
  EXPECT_EQ(objCompare(a, b), 1);
  EXPECT_EQ(objCompare(a, nullptr), 1);
  EXPECT_EQ(objCompare(nullptr, nullptr), 0);
  EXPECT_EQ(objCompare(dead, nullptr), 0);
  EXPECT_EQ(objCompare(nullptr, dead), 0);
  objStore(&hold, nullptr);
}

// Deleting n must free the strings inside its vector, with the empty middle slot passed over, and
// take only its own reference from the target, whose count falls from 2 to 1.
TEST_F(lang_Objects, DeleteFreesStringsVectorsAndReleasesReferences) {
  const int32_t strings = liveStrings();
  ScriptObject* p = newPoint(1);
  p->fields[2].s = newString("name");
  ScriptObject* n = objNew(node.type());
  auto* f = reinterpret_cast<Node*>(n->fields);
  f->items[0].s = newString("a");
  f->items[2].s = newString("c");
  ScriptObject* target = objNew(node.type());
  objStore(&f->link, target);
  EXPECT_EQ(target->refs, 2);
  objDelete(p);
  objDelete(n);
  EXPECT_EQ(liveStrings(), strings);
  EXPECT_EQ(target->refs, 1);
  EXPECT_NE(target->fields, nullptr);  // released, not deleted
  EXPECT_EQ(objFirst(node.type()), target);
  objDeleteEach(node.type());
  EXPECT_EQ(objFirst(node.type()), nullptr);
  EXPECT_EQ(activeObjects(), 0);
  EXPECT_EQ(unreleasedObjects(), 0);
}

TEST_F(lang_Objects, DeleteEachCopesWithRecordsThatReferenceEachOther) {
  std::vector<ScriptObject*> nodes;
  for (int i = 0; i < 5; ++i) nodes.push_back(objNew(node.type()));
  // The modulo closes the ring: 0 to 1, 1 to 2, and so on until 4 points back to 0. Deleting one
  // record thus drops a reference to another one on the list being emptied.
  for (int i = 0; i < 5; ++i) objStore(&reinterpret_cast<Node*>(nodes[i]->fields)->link, nodes[(i + 1) % 5]);
  objStore(&reinterpret_cast<Node*>(nodes[0]->fields)->link, nodes[0]);  // and one to itself
  objDeleteEach(node.type());
  EXPECT_EQ(activeObjects(), 0);
  EXPECT_EQ(unreleasedObjects(), 0);
  EXPECT_EQ(objFirst(node.type()), nullptr);
}

// Moves relink the existing record and return it. Moving a record next to itself must leave the
// order alone, since unlinking it first would lose the position it is to be placed at.
TEST_F(lang_Objects, MovingRecordsAndWalkingBackwards) {
  ScriptObject* o[4];
  for (int i = 0; i < 4; ++i) o[i] = newPoint(i);
  EXPECT_EQ(objInsBefore(o[3], o[0]), o[3]);
  EXPECT_EQ(xs(), (std::vector<int32_t>{3, 0, 1, 2}));
  EXPECT_EQ(objInsAfter(o[3], o[2]), o[3]);
  EXPECT_EQ(xs(), (std::vector<int32_t>{0, 1, 2, 3}));
  objInsAfter(o[0], o[0]);
  objInsBefore(o[1], o[1]);
  EXPECT_EQ(xs(), (std::vector<int32_t>{0, 1, 2, 3}));
  objInsAfter(o[0], o[1]);
  EXPECT_EQ(xs(), (std::vector<int32_t>{1, 0, 2, 3}));
  ScriptObject* hold = nullptr;
  // Holds a reference so that the deleted record is not released, which makes the backward walk
  // prove that it skips dead records.
  objStore(&hold, o[3]);
  objDelete(o[3]);
  std::vector<int32_t> back;
  for (ScriptObject* r = objLast(point.type()); r; r = objPrev(r)) back.push_back(r->fields[0].i);
  EXPECT_EQ(back, (std::vector<int32_t>{2, 0, 1}));
  objStore(&hold, nullptr);
}

// Handles are numbered from 1 on first request, and asking again returns the same number. A lookup
// gives null for another type, for 0, for numbers not issued and for deleted records.
TEST_F(lang_Objects, HandlesAreSerialTypeCheckedAndDieWithTheRecord) {
  ScriptObject* a = newPoint(1);
  ScriptObject* b = newPoint(2);
  ScriptObject* n = objNew(node.type());
  EXPECT_EQ(objToHandle(a), 1);
  EXPECT_EQ(objToHandle(b), 2);
  EXPECT_EQ(objToHandle(a), 1);
  EXPECT_EQ(objToHandle(nullptr), 0);
  const int32_t hn = objToHandle(n);
  EXPECT_EQ(objFromHandle(1, point.type()), a);
  EXPECT_EQ(objFromHandle(hn, point.type()), nullptr);  // another type
  EXPECT_EQ(objFromHandle(hn, node.type()), n);
  EXPECT_EQ(objFromHandle(0, point.type()), nullptr);
  EXPECT_EQ(objFromHandle(99, point.type()), nullptr);  // never issued
  EXPECT_EQ(objFromHandle(-1, point.type()), nullptr);
  objDelete(a);
  EXPECT_EQ(objFromHandle(1, point.type()), nullptr);
  EXPECT_EQ(objToHandle(a), 0);
  // Fill the block so that the freed record is the one taken next: it comes
  // back for a new object, which gets a handle of its own.
  for (int i = 0; i < 510; ++i) newPoint(100 + i);
  // A block has 512 records: a and b took two and the loop above took the other 510. The freed
  // record went to the end of the free list, so it is next.
  ScriptObject* c = newPoint(3);
  ASSERT_EQ(c, a);
  EXPECT_EQ(objFromHandle(1, point.type()), nullptr);
  // The filler records never asked for a handle and used up no numbers, so the next one follows hn
  // directly.
  EXPECT_EQ(objToHandle(c), hn + 1);
}

TEST_F(lang_Objects, ToStrDescribesFieldsNestingAndCycles) {
  auto str = [](ScriptObject* o) { return takeString(objToStr(o)); };
  EXPECT_EQ(str(nullptr), "[NULL]");
  ScriptObject* p = newPoint(3);
  p->fields[1].f = 1.5f;
  EXPECT_EQ(str(p), "[3,1.5,\"\"]");
  p->fields[2].s = newString("hi");
  EXPECT_EQ(str(p), "[3,1.5,\"hi\"]");

  ScriptObject* self = objNew(node.type());
  self->fields[0].i = 1;
  objStore(&self->fields[1].o, self);
  EXPECT_EQ(str(self), "[1,[ROOT],???]");

  // A chain of ten: the ninth level is cut short.
  ScriptObject* chain[10];
  for (int i = 0; i < 10; ++i) {
    chain[i] = objNew(node.type());
    chain[i]->fields[0].i = i;
    if (i) objStore(&chain[i - 1]->fields[1].o, chain[i]);
  }
  // Eight records open a bracket with their number, the ninth becomes "....", and the eight
  // brackets close again, each after its own vector.
  std::string expected;
  for (int i = 0; i < 8; ++i) expected += "[" + std::to_string(i) + ",";
  expected += "....";
  for (int i = 0; i < 8; ++i) expected += ",???]";
  EXPECT_EQ(str(chain[0]), expected);
  // chain[4] still refers to the deleted record, so it survives as a dead one and prints as [NULL]
  // both inside its parent and by itself.
  objDelete(chain[5]);
  EXPECT_EQ(str(chain[4]), "[4,[NULL],???]");
  EXPECT_EQ(str(chain[5]), "[NULL]");
}

TEST_F(lang_Objects, ManyRecordsAndARunAfterDestroy) {
  // 1300 records need three blocks of 512, so the list order is also checked across block borders.
  for (int i = 0; i < 1300; ++i) newPoint(i);
  EXPECT_EQ(activeObjects(), 1300);
  EXPECT_EQ(xs().size(), 1300u);
  EXPECT_EQ(xs().back(), 1299);
  // Destroying the library frees the records' blocks; the type (which lives
  // in the module image) must not keep pointing into them.
  basic_destroy();
  basic_create();
  EXPECT_EQ(objFirst(point.type()), nullptr);
  newPoint(5);
  EXPECT_EQ(xs(), (std::vector<int32_t>{5}));
}

TEST_F(lang_Objects, ExhaustedHeapIsARuntimeErrorAndLosesNothing) {
  ScriptObject* o = newPoint(1);
  // Records of a type this wide cannot be pooled 512 at a time.
  bare.h.nfields = 1 << 28;
  // 2^28 fields of 8 bytes are 2 GiB a record, or 1 TiB for a block of 512. The descriptor really
  // has a single field type, so the error must come before any field is set up.
  EXPECT_EQ(errorOf([&] { objNew(bare.type()); }), "Out of memory for objects");
  EXPECT_EQ(objFirst(bare.type()), nullptr);
  EXPECT_EQ(activeObjects(), 1);
  EXPECT_EQ(xs(), (std::vector<int32_t>{1}));
  EXPECT_EQ(objFirst(point.type()), o);
}

TEST_F(lang_Objects, ZeroedDescriptorIsUsable) {
  // A type descriptor left in zeroed memory, sentinels not yet linked.
  bare.h.used = {};
  bare.h.spare = {};
  // The first call on the zeroed descriptor is a lookup, so it too has to cope with null links,
  // not just objNew.
  EXPECT_EQ(objFirst(bare.type()), nullptr);
  ScriptObject* o = objNew(bare.type());
  EXPECT_EQ(objFirst(bare.type()), o);
  objDeleteEach(bare.type());
  EXPECT_EQ(objLast(bare.type()), nullptr);
}

}  // namespace
}  // namespace vx::testing_lang
