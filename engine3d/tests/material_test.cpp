// Brushes, textures and texture frame sets, on a headless graphics device:
// the blend decision, copy on write, combination and order of brushes;
// filters, matrices, frames, the load cache and the texture path.
#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "e3d_brush.h"
#include "e3d_texture.h"
#include "vexil/canvas.h"
#include "vexil/graphics_device.h"
#include "vexil/testing/e3d_render.h"
#include "vexil/testing/gfx2d.h"

namespace vx::e3d {
namespace {

using gfxtest::runGfx;

using test::withDevice;

// Flags read back from a texture with frames carry the canvas bit besides those asked for, so
// expected values are built through this helper.
uint32_t texFlags(uint32_t f) { return f | texflags::kTextureCanvas; }

// ---- brushes -------------------------------------------------------------------------

TEST(engine3d_Brush, BlendDecisions) {
  withDevice([] {
    const Texture opaque(4, 4, texflags::kColor, 1);
    const Texture alpha(4, 4, texflags::kAlpha, 1);
    const Texture masked(4, 4, texflags::kMasked, 1);
    Texture noBlend(4, 4, texflags::kColor, 1);
    noBlend.setBlend(0);
    const Texture none;
    // wantBlend is what refresh must decide from the four inputs. With one counted layer, alpha
    // below 1 or an alpha texture turns blend 0 into 1, an asked 1 falls back to 0 when nothing is
    // translucent, and 2 and 3 stay. Two counted layers give 0, whatever was asked.
    struct Case {
      const char* what;
      const Texture* first;
      const Texture* second;
      float alpha;
      int32_t blend;
      int32_t wantBlend;
      bool wantAlphaTest;
    } cases[] = {
        {"untextured, opaque", &none, nullptr, 1, 0, 0, false},
        {"untextured, translucent", &none, nullptr, .5f, 0, 1, false},
        {"untextured, alpha asked, opaque", &none, nullptr, 1, 1, 0, false},
        {"untextured, add stays", &none, nullptr, 1, 3, 3, false},
        {"opaque texture, translucent", &opaque, nullptr, .5f, 0, 1, false},
        {"opaque texture, multiply", &opaque, nullptr, .5f, 2, 2, false},
        {"masked, opaque", &masked, nullptr, 1, 0, 0, true},
        {"masked, alpha asked", &masked, nullptr, 1, 1, 0, true},
        {"masked, translucent", &masked, nullptr, .5f, 0, 1, true},
        {"alpha texture", &alpha, nullptr, 1, 0, 1, false},
        {"alpha texture, multiply", &alpha, nullptr, 1, 2, 2, false},
        {"two layers, translucent", &alpha, &opaque, .5f, 3, 0, false},
        {"second layer without blend", &opaque, &noBlend, .5f, 0, 1, false},
    };
    for (const Case& c : cases) {
      Brush b;
      b.setTexture(0, *c.first, 0);
      if (c.second) b.setTexture(1, *c.second, 0);
      b.setAlpha(c.alpha);
      b.setBlend(c.blend);
      EXPECT_EQ(b.refresh(), c.wantBlend) << c.what;
      const RenderState& rs = b.getRenderState();
      // The value refresh returns and the one left in the render state must agree.
      EXPECT_EQ(rs.blend, c.wantBlend) << c.what;
      // A masked texture asks for the alpha test whether or not the brush is blended, so this bit
      // is checked apart from the blend.
      EXPECT_EQ((rs.fx & fx::kAlphaTest) != 0, c.wantAlphaTest) << c.what;
    }

    // Alpha back to 1 with an opaque texture: not blended again.  An alpha
    // change that stays on one side of 1 does not decide again.
    Brush b;
    b.setTexture(0, opaque, 0);
    b.setAlpha(.5f);
    EXPECT_EQ(b.refresh(), 1);
    b.setAlpha(.25f);
    EXPECT_EQ(b.refresh(), 1);
    b.setAlpha(1);
    EXPECT_EQ(b.refresh(), 0);

    // Only an alpha crossing 1.0 decides again: a second layer that starts
    // to count (its texture's blend set behind the brush's back) is seen at
    // the next crossing, not at an alpha change on the same side.
    Texture second(4, 4, texflags::kColor, 1);
    // A texture with blend 0 in the second layer does not count, so the brush is decided as if it
    // had one layer.
    second.setBlend(0);
    Brush two;
    two.setTexture(0, opaque, 0);
    two.setTexture(1, second, 0);
    two.setAlpha(.5f);
    EXPECT_EQ(two.refresh(), 1);
    // Set on the texture, not through the brush, so the brush keeps its old decision: the refresh
    // at .25 still gives 1, although two counted layers would give 0.
    second.setBlend(2);
    two.setAlpha(.25f);
    EXPECT_EQ(two.refresh(), 1);
    two.setAlpha(1);
    EXPECT_EQ(two.refresh(), 0);
  });
}

TEST(engine3d_Brush, CopiesShareUntilWrittenAndRecordsArePooled) {
  // The counters are shared by all brushes in the process, so the test compares growth from this
  // point and not absolute numbers. If the first write adds a block of 64, both counters have
  // grown by 64 once the brushes are gone; one record kept back would leave the free side at 63.
  const int32_t pooled = Brush::pooledRecords(), free = Brush::freeRecords();
  {
    Brush a;
    a.setColor(.5f, .25f, 1);
    Brush b = a;
    EXPECT_TRUE(b.sharesWith(a));
    // The first write to a shared record gives b a record of its own; a must keep its colour, as
    // the next lines check.
    b.setColor(1, 0, 0);
    EXPECT_FALSE(b.sharesWith(a));
    EXPECT_EQ(a.getRed(), .5f);
    EXPECT_EQ(a.getGreen(), .25f);
    EXPECT_EQ(b.getGreen(), 0.f);
    Brush c;
    c = a;
    const Brush& same = c;
    c = same;  // assigning a brush to itself keeps its record
    EXPECT_TRUE(c.sharesWith(a));
    EXPECT_EQ(c.getBlue(), 1.f);
  }
  // Every record taken went back to the free list.
  EXPECT_EQ(Brush::freeRecords() - free, Brush::pooledRecords() - pooled);
  // Records are added in whole blocks of 64.
  EXPECT_EQ(Brush::pooledRecords() % 64, 0);
  // Brushes never written share one record outside the pool.
  std::vector<Brush> plain(100);
  for (const Brush& p : plain) EXPECT_TRUE(p.sharesWith(plain[0]));
  // A hundred unwritten brushes have moved neither counter out of step, so none of them holds a
  // pool record.
  EXPECT_EQ(Brush::freeRecords() - free, Brush::pooledRecords() - pooled);
  // Many written brushes at once take more blocks; none is ever freed.
  std::vector<Brush> many(100);
  // Each write needs its own record and all hundred are alive together, which one block of 64
  // cannot serve; hence at least 128 below.
  for (Brush& b : many) b.setShininess(.5f);
  EXPECT_GE(Brush::pooledRecords(), 128);
}

TEST(engine3d_Brush, CombinationMultipliesAddsAndLetsTheTopLayersWin) {
  withDevice([] {
    const Texture t1(2, 2, texflags::kColor, 1), t2(2, 2, texflags::kColor, 1),
        t3(2, 2, texflags::kColor, 1);
    Brush a;
    a.setColor(.5f, 1, .25f);
    a.setAlpha(.5f);
    a.setShininess(.25f);
    a.setBlend(3);
    a.setFX(fx::kFullBright);
    a.setTexture(0, t1, 0);
    a.setTexture(1, t2, 0);
    Brush b;
    b.setColor(.5f, .5f, 2);
    b.setAlpha(.5f);
    b.setShininess(.5f);
    b.setBlend(1);  // 0 and 1 do not override
    b.setFX(fx::kNoFog);
    b.setTexture(2, t3, 0);
    b.setTexture(1, t3, 0);
    // Built before b's blend changes further down, so c keeps blend 3 while a brush combined later
    // gets 2.
    const Brush c(a, b);
    // Colours and alpha multiply: red .5 * .5 = .25, green 1 * .5, blue .25 * 2 = .5. Shininess
    // adds up, .25 + .5, and the fx bits are united.
    EXPECT_EQ(c.getRed(), .25f);
    EXPECT_EQ(c.getGreen(), .5f);
    EXPECT_EQ(c.getBlue(), .5f);
    EXPECT_EQ(c.getAlpha(), .25f);
    EXPECT_EQ(c.getShininess(), .75f);
    EXPECT_EQ(c.getBlend(), 3);
    EXPECT_EQ(c.getFX(), fx::kFullBright | fx::kNoFog);
    EXPECT_EQ(c.layerCount(), 3);
    // Layer 0 is set only in a and layer 2 only in b; layer 1 is set in both, and b's t3 replaces
    // a's t2.
    EXPECT_TRUE(c.getTexture(0) == t1);
    EXPECT_TRUE(c.getTexture(1) == t3);
    EXPECT_TRUE(c.getTexture(2) == t3);
    b.setBlend(2);
    EXPECT_EQ(Brush(a, b).getBlend(), 2);
    // Three used layers: never blended.
    EXPECT_EQ(c.refresh(), 0);
  });
}

TEST(engine3d_Brush, LayerCountFollowsTheHighestTexturedLayer) {
  withDevice([] {
    const Texture t(2, 2, texflags::kColor, 1);
    Brush b;
    // The count is the highest textured index plus one, so layer 3 alone gives 4 with layers 0 to
    // 2 empty.
    b.setTexture(3, t, 0);
    EXPECT_EQ(b.layerCount(), 4);
    b.setTexture(5, t, 7);  // no such frame: the layer stays empty
    EXPECT_EQ(b.layerCount(), 4);
    EXPECT_EQ(b.getRenderState().layers[5].canvas, nullptr);
    // An empty texture clears the layer. The count drops to 0 and not to 3, because the empty
    // layers below do not hold it up.
    b.setTexture(3, Texture(), 0);
    EXPECT_EQ(b.layerCount(), 0);
  });
}

// Brush specs built into brushes in two allocation orders must sort alike.
TEST(engine3d_Brush, OrderIsAStrictWeakOrderIndependentOfAllocation) {
  withDevice([] {
    Texture t1(2, 2, texflags::kColor, 1), t2(2, 2, texflags::kAlpha, 1);
    // Made like t1 but with a position set, so the two differ by their transform as well as by
    // being separate textures.
    Texture moved(2, 2, texflags::kColor, 1);
    moved.setPosition(.5f, 0);
    struct Spec {
      float r, alpha;
      int32_t fx;
      const Texture* tex;
    };
    // Covers one difference at a time against the plain first entry: red, alpha, fx, texture.
    // Entries 7 and 8 differ only in the sign of a zero red.
    const std::vector<Spec> specs = {
        {1, 1, 0, nullptr}, {.5f, 1, 0, nullptr}, {1, .5f, 0, nullptr}, {1, 1, 4, nullptr},
        {1, 1, 0, &t1},     {1, 1, 0, &t2},       {1, 1, 0, &moved},    {-0.f, 1, 0, nullptr},
        {0, 1, 0, nullptr}, {1, 1, 0, &t1},  // equal to spec 4
    };
    // Makes the brushes from the first spec to the last or the other way round, but stores each
    // under its spec's index. The returned order therefore names specs, and an order resting on
    // record addresses would differ between the two runs.
    auto build = [&](bool reversed) {
      std::vector<Brush*> held(specs.size());
      std::vector<Brush> spacer;  // shifts the pool so records differ
      spacer.reserve(7);
      for (size_t k = 0; k < specs.size(); ++k) {
        const size_t n = reversed ? specs.size() - 1 - k : k;
        if (reversed && k % 3 == 0) spacer.emplace_back();
        held[n] = new Brush;
        held[n]->setColor(specs[n].r, 1, 1);
        held[n]->setAlpha(specs[n].alpha);
        held[n]->setFX(specs[n].fx);
        if (specs[n].tex) held[n]->setTexture(0, *specs[n].tex, 0);
      }
      std::vector<size_t> order(specs.size());
      for (size_t n = 0; n < order.size(); ++n) order[n] = n;
      // Stable, so specs that compare equal, such as 4 and 9, stay in index order; an unstable
      // sort could make the two runs differ for no fault of the comparison.
      std::stable_sort(order.begin(), order.end(),
                       [&](size_t x, size_t y) { return *held[x] < *held[y]; });
      // Strict weak order over every triple.
      for (Brush* a : held) {
        // The loops check that no brush is less than itself, that two are never each less than the
        // other, and that the order carries over from a to c through b. std::sort and its kin need
        // all of this.
        EXPECT_FALSE(*a < *a);
        for (Brush* b : held) {
          if (*a < *b) {
            EXPECT_FALSE(*b < *a);
          }
          for (Brush* c : held) {
            if (*a < *b && *b < *c) {
              EXPECT_TRUE(*a < *c);
            }
          }
        }
      }
      // Equal specs must be equivalent: neither comes before the other, though they are separate
      // brushes.
      EXPECT_FALSE(*held[4] < *held[9]);
      EXPECT_FALSE(*held[9] < *held[4]);
      for (Brush* b : held) delete b;
      return order;
    };
    EXPECT_EQ(build(false), build(true));
  });
}

// ---- textures and frames ---------------------------------------------------------------

std::vector<uint32_t> cellsImage(int w, int h) {
  std::vector<uint32_t> px(size_t(w) * h);
  // Red tells the column of the 4 × 4 cell and green its row, 40 a step: pixel (9, 5) lies in
  // column 2, row 1 and gets red 80, green 40. A cut-out cell thus shows where it came from.
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) px[size_t(y) * w + x] = uint32_t((x / 4) * 40) << 16 | uint32_t((y / 4) * 40) << 8;
  return px;
}

// Gives each test a fresh work directory with two small pictures. The texture path and the filters
// are global, so they are reset before a test, in case something else left them set, and again
// after it.
class engine3d_Texture : public ::testing::Test {
 protected:
  void SetUp() override {
    gfxtest::writeTestBmp(dir_ / "Mask.bmp", 4, 4, cellsImage(4, 4));
    // Three cells across, two down, each 4 × 4 with its own colour.
    gfxtest::writeTestBmp(dir_ / "strip.bmp", 12, 8, cellsImage(12, 8));
    setTexturePath("");
    clearTextureFilters();
  }
  void TearDown() override {
    setTexturePath("");
    clearTextureFilters();
  }
  // The tests name files relative to this directory. As a member it is made before SetUp writes
  // into it and destroyed after TearDown.
  vxtest::WorkDir dir_{"e3dtex"};
};

TEST_F(engine3d_Texture, FiltersMatchSubstringsOfTheLoweredName) {
  withDevice([] {
    // Both "a" and "mask" occur in mask.bmp, so both filters add their flags to the ones asked
    // for; "zzz" does not occur and its flag stays out.
    addTextureFilter("a", texflags::kAlpha);
    addTextureFilter("MASK", texflags::kMasked);
    addTextureFilter("zzz", texflags::kSphereMap);
    const Texture t("Mask.bmp", texflags::kMipmap);
    ASSERT_EQ(t.frameCount(), 1);
    EXPECT_EQ(t.getFlags(), texFlags(1 | 2 | 4 | 8));
    EXPECT_TRUE(t.isTransparent());
    EXPECT_EQ(t.getBlend(), 2);
    addTextureFilter("", texflags::kClampU);  // matches every name
    // strip.bmp contains neither "a" nor "mask", so of the four filters only the empty one
    // applies, and 16 is its flag.
    EXPECT_EQ(Texture("strip.bmp", 0).getFlags(), texFlags(16));
    clearTextureFilters();
    const Texture plain("strip.bmp", 1);
    EXPECT_EQ(plain.getFlags(), texFlags(1));
    EXPECT_FALSE(plain.isTransparent());
  });
}

TEST_F(engine3d_Texture, LoadsAreSharedByNameFlagsAndLayout) {
  withDevice([] {
    // Taken as a baseline, since records held elsewhere would count too.
    const int32_t live = activeTextureRecords();
    {
      const Texture a("strip.bmp", 1);
      const Texture b("STRIP.BMP", 1);
      const Texture c(".\\strip.bmp", 1);
      EXPECT_TRUE(a.frameSet() == b.frameSet());
      EXPECT_TRUE(a.frameSet() == c.frameSet());
      EXPECT_FALSE(a == b);  // textures are records of their own
      EXPECT_EQ(activeTextureRecords(), live + 1);
      const Texture other("strip.bmp", 1 | 8);
      EXPECT_FALSE(a.frameSet() == other.frameSet());
      // Same file and flags as a, but cut into cells, so it needs a record of its own. With the
      // one for other flags that makes three.
      const Texture cells("strip.bmp", 1, 4, 4, 0, 6);
      EXPECT_FALSE(a.frameSet() == cells.frameSet());
      EXPECT_EQ(activeTextureRecords(), live + 3);
      EXPECT_EQ(a.frameSet().name(), toLower(fullPathOf("strip.bmp")));
    }
    // The cache does not keep records alive: they go with the last texture using them.
    EXPECT_EQ(activeTextureRecords(), live);
  });
}

TEST_F(engine3d_Texture, CellsAreCutInRowsAndPastTheLastCellNothingLoads) {
  withDevice([] {
    const Texture t("strip.bmp", 1, 4, 4, 2, 3);  // cells 2, 3 (next row), 4
    ASSERT_EQ(t.frameCount(), 3);
    // Looks inside the cell's border and keeps the upper four bits of each channel, so small
    // rounding in the canvas does not matter: 40 is 0x28 and compares as 0x20.
    auto colourOf = [&](int frame) { return t.getCanvas(frame)->readPixelFast(1, 1) & 0xF0F0F0; };
    // The strip has three cells a row. Cell 2 is column 2, row 0 (red 80); cell 3 starts the next
    // row (green 40); cell 4 is column 1, row 1 (both 40).
    const uint32_t want[] = {(80u << 16 | 0) & 0xF0F0F0, (0u << 16 | 40u << 8) & 0xF0F0F0,
                             (40u << 16 | 40u << 8) & 0xF0F0F0};
    for (int f = 0; f < 3; ++f) {
      EXPECT_EQ(t.getCanvas(f)->getWidth(), 4);
      EXPECT_EQ(colourOf(f), want[f]) << f;
      EXPECT_EQ(t.getCanvas(f)->flags(), texFlags(1));
    }
    EXPECT_EQ(t.getCanvas(3), nullptr);
    EXPECT_EQ(t.getCanvas(-1), nullptr);
    // All or nothing: cells 4 and 5 exist, but a range running past the end gives no frames at
    // all. The next line is the exact fit.
    EXPECT_EQ(Texture("strip.bmp", 1, 4, 4, 4, 3).frameCount(), 0);  // 7 cells > 6
    EXPECT_EQ(Texture("strip.bmp", 1, 4, 4, 0, 6).frameCount(), 6);
    EXPECT_EQ(Texture("strip.bmp", 1, 13, 4, 0, 1).frameCount(), 0);  // no whole cell
    // First plus count does not fit in 32 bits. Wrapped, the sum would be -2 and pass a plain
    // check against the 6 cells.
    EXPECT_EQ(Texture("strip.bmp", 1, 4, 4, 0x7FFFFFFF, 0x7FFFFFFF).frameCount(), 0);
    EXPECT_EQ(Texture("strip.bmp", 1, 0, 0, 0, 1).frameCount(), 1);  // the whole image
  });
}

TEST_F(engine3d_Texture, MissingFilesGiveTexturesWithoutFrames) {
  withDevice([] {
    const Texture t("nowhere.bmp", 1);
    EXPECT_EQ(t.frameCount(), 0);
    EXPECT_EQ(t.getCanvas(0), nullptr);
    // Without frames there are not even the canvas bit's flags to report, so this is a bare 0 and
    // not texFlags(0).
    EXPECT_EQ(t.getFlags(), 0u);
    Brush b;
    b.setTexture(0, t, 0);
    EXPECT_EQ(b.layerCount(), 0);
    // Cached with no frames: asking again shares the record.
    EXPECT_TRUE(Texture("nowhere.bmp", 1).frameSet() == t.frameSet());
  });
}

TEST_F(engine3d_Texture, TheTexturePathIsTriedFirst) {
  ASSERT_EQ(mkdir("Models", 0755), 0);
  // The two files differ only in folder and in the case of their names; red marks the one in the
  // texture path, blue the one in the work directory.
  gfxtest::writeTestBmp("Models/brick.bmp", 2, 2, std::vector<uint32_t>(4, 0xFF0000));
  gfxtest::writeTestBmp("Brick.BMP", 2, 2, std::vector<uint32_t>(4, 0x0000FF));
  withDevice([] {
    // filePathOf keeps the folder part of a file name, so the x only stands for some file in
    // Models and need not exist.
    setTexturePath(filePathOf("Models/x"));
    // The Sub folder exists nowhere here: on the texture path only the last part of the name is
    // looked up.
    const Texture fromPath("Sub\\Brick.BMP", 1);
    ASSERT_EQ(fromPath.frameCount(), 1);
    EXPECT_EQ(fromPath.frameSet().name(), toLower(filePathOf("Models/x")) + "brick.bmp");
    EXPECT_EQ(fromPath.getCanvas(0)->readPixelFast(0, 0) & 0xF0F0F0, 0xF00000u);
    // A name the path does not hold falls back to the name as given.
    const Texture fallback("Mask.bmp", 1);
    EXPECT_EQ(fallback.frameSet().name(), toLower(fullPathOf("Mask.bmp")));
    setTexturePath("");
    // With the path cleared the same file name gives the blue picture, although fromPath is still
    // loaded: the records are told apart by the resolved path, not by the name asked for.
    const Texture direct("Brick.BMP", 1);
    EXPECT_EQ(direct.getCanvas(0)->readPixelFast(0, 0) & 0xF0F0F0, 0x0000F0u);
    EXPECT_FALSE(direct.frameSet() == fromPath.frameSet());
  });
}

TEST_F(engine3d_Texture, MatrixExistsOnlyOnceTransformed) {
  withDevice([] {
    Texture t(8, 8, 1, 2);
    EXPECT_EQ(t.frameCount(), 2);
    EXPECT_EQ(t.getMatrix(), nullptr);
    t.setScale(2, 4);
    t.setRotation(1.5707963f);
    t.setPosition(.25f, -.5f);
    const float* m = t.getMatrix();
    ASSERT_NE(m, nullptr);
    // At a quarter turn the cosine is 0 and the sine 1, which leaves only the scales: -4 in m[1]
    // and 2 in m[3]. The position goes unscaled into m[6] and m[7].
    const float want[12] = {0, -4, 0, 2, 0, 0, .25f, -.5f, 0, 0, 0, 0};
    for (int n = 0; n < 12; ++n) EXPECT_NEAR(m[n], want[n], 1e-6) << n;
    // Only the rotation is undone; the scale set earlier must survive, so m[0] becomes 2.
    t.setRotation(0);
    EXPECT_NEAR(t.getMatrix()[0], 2, 1e-6);
    // A default texture has no frames, yet its getters must answer with null or 0.
    EXPECT_EQ(Texture().getMatrix(), nullptr);
    EXPECT_EQ(Texture().getBlend(), 0);
    EXPECT_EQ(Texture().getCanvas(0), nullptr);
  });
}

}  // namespace
}  // namespace vx::e3d
