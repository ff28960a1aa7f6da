// Tobble, the hero: a figure built from a pose (joint angles), drawn facing
// right and mirrored for the left-facing frames.
#include <cmath>

#include "art.h"

namespace datagen {
namespace {

// Poses hold joint angles, and drawFigure turns one pose into cairo drawing for one cell, 80 by 80
// by default. framePose maps a sheet frame number to a pose through the small pose builders, and
// the sheet functions pass drawSheet a callback that draws a frame. The foot and loading sheets
// reuse the same poses and drawing code, so a change to the run or full kick shows there too. Leg
// angles also decide the hip height, so a pose carries no position.
const Rgb kCap = rgb(0xD83020), kSkin = rgb(0xF0C090), kShirt = rgb(0x3070D0),
          kTrousers = rgb(0x384070), kBoot = rgb(0x683818), kHair = rgb(0x704020);

struct Pose {
  // Thigh angles are absolute, while the shin value is a knee bend subtracted from the thigh, so a
  // positive shin folds the lower leg backwards: thigh 80 with shin 140 puts it at -60. Elbow
  // values are added instead and bend the forearm forward.
  double thighF = 5, shinF = 0, thighB = -5, shinB = 0;  // degrees from straight down, + forward
  double armF = 10, elbowF = 20, armB = -10, elbowB = 20;
  double lean = 0;      // torso tilt, + forward
  double armsUp = 0;    // 1: both arms raised
  bool left = false;    // facing left
  bool back = false;    // seen from behind (door travel)
  bool cheer = false;   // mouth open
  double kickStreak = 0;
};

constexpr double kThigh = 11, kShin = 11, kTorso = 17, kUpperArm = 8, kForearm = 8;

double rad(double d) { return d * M_PI / 180.0; }

// Point at distance len from (x, y) along angle a (degrees from down, + forward).
void along(double x, double y, double a, double len, double& ox, double& oy) {
  ox = x + std::sin(rad(a)) * len;
  oy = y + std::cos(rad(a)) * len;
}

void drawFigure(cairo_t* cr, const Pose& p, double cellW = 80, double cellH = 80,
                bool footOnly = false) {
  // Work out the leg ends with the hip at the origin, then put the lowest
  // foot on the bottom row.
  double kfx, kfy, ffx, ffy, kbx, kby, fbx, fby;
  along(0, 0, p.thighF, kThigh, kfx, kfy);
  along(kfx, kfy, p.thighF - p.shinF, kShin, ffx, ffy);
  along(0, 0, p.thighB, kThigh, kbx, kby);
  along(kbx, kby, p.thighB - p.shinB, kShin, fbx, fby);
  double lowest = std::max(ffy, fby);
  // The lowest ankle lands 4 above the cell bottom, leaving room for the boot below it. Standing
  // legs reach about 21.9 down, so the hip sits near y 54; crouching legs reach about 10.3, and
  // the hip drops to about 65.7 by itself.
  double hipX = cellW / 2, hipY = cellH - 4 - lowest;

  cairo_save(cr);
  if (p.left) {
    // Together these two calls map x to cellW - x, so 60 becomes 20. Everything drawn until the
    // restore is mirrored, and the code below never tests p.left.
    cairo_translate(cr, cellW, 0);
    cairo_scale(cr, -1, 1);
  }
  cairo_translate(cr, hipX, hipY);

  double sx, sy;  // shoulder
  along(0, 0, 180 - p.lean, kTorso, sx, sy);
  sx = -sx;  // torso leans forward: shoulder moves forward (+x)
  // This is the point (0, -kTorso) turned by the lean, the same turn cairo_rotate gives the torso
  // below, so arms and head stay attached to it.
  sx = std::sin(rad(p.lean)) * kTorso;
  sy = -std::cos(rad(p.lean)) * kTorso;

  auto leg = [&](double thigh, double shin, Rgb trousers, bool boot) {
    double kx, ky, fx, fy;
    along(0, 0, thigh, kThigh, kx, ky);
    // These joints must follow the same formula as the foot positions above, or the figure would
    // no longer stand on the bottom row.
    along(kx, ky, thigh - shin, kShin, fx, fy);
    limb(cr, 0, 0, kx, ky, 7, trousers);
    limb(cr, kx, ky, fx, fy, 6, trousers);
    if (boot) {
      // boot points along the foot's forward direction
      double dir = thigh - shin;
      cairo_save(cr);
      cairo_translate(cr, fx, fy);
      // The boot turns by 0.6 of the lower leg's angle, toe up when the leg swings forward: 98
      // degrees in the full kick tilts it about 59.
      cairo_rotate(cr, -rad(dir) * 0.6);
      roundRect(cr, -3.5, -2.5, 10, 5.5, 2.5);
      fillOutlined(cr, kBoot);
      cairo_restore(cr);
    }
  };
  auto arm = [&](double a, double elbow, Rgb sleeve) {
    // With armsUp set, only the sign of the pose angle counts: positive gives 160, otherwise 200,
    // so a raised arm leans slightly forward or back of vertical. The elbow bend is dropped below.
    double ang = p.armsUp > 0 ? 180 - 20 * (a > 0 ? 1 : -1) : a;
    double ex, ey, hx, hy;
    along(sx, sy + 2, ang, kUpperArm, ex, ey);
    along(ex, ey, ang + (p.armsUp > 0 ? 0 : elbow), kForearm, hx, hy);
    limb(cr, sx, sy + 2, ex, ey, 5.5, sleeve);
    limb(cr, ex, ey, hx, hy, 4.5, sleeve);
    ellipse(cr, hx, hy, 2.8, 2.8);
    fillOutlined(cr, kSkin, 1.2);
  };

  // The hip height still counts the back leg, though it is not drawn, so this foot falls where the
  // full figure has it in the same pose.
  if (footOnly) {
    // Only the kicking leg, as the attack-foot collision picture.
    leg(p.thighF, p.shinF, kTrousers, true);
    cairo_restore(cr);
    return;
  }

  Rgb backShade = shade(kTrousers, 0.7);
  leg(p.thighB, p.shinB, backShade, true);
  // From behind, neither arm is hidden by the torso, so this one waits and is drawn unshaded after
  // the cap.
  if (!p.back) arm(p.armB, p.elbowB, shade(kShirt, 0.7));

  // torso
  cairo_save(cr);
  cairo_rotate(cr, rad(p.lean));
  roundRect(cr, -8, -kTorso - 2, 16, kTorso + 5, 5);
  fillOutlined(cr, kShirt);
  // belt
  cairo_rectangle(cr, -8, -3, 16, 3);
  fillOutlined(cr, rgb(0x202020), 0.8);
  cairo_restore(cr);

  leg(p.thighF, p.shinF, kTrousers, true);

  // head
  double hx = sx + std::sin(rad(p.lean)) * 9, hy = sy - 9;
  ellipse(cr, hx, hy, 9, 9.5);
  fillOutlined(cr, p.back ? kHair : kSkin);
  if (!p.back) {
    // eye, nose and mouth on the facing side
    ellipse(cr, hx + 4, hy - 1.5, 1.8, 2.4);
    setColor(cr, rgb(0x101018));
    cairo_fill(cr);
    ellipse(cr, hx + 8.5, hy + 1, 2.2, 1.8);
    fillOutlined(cr, shade(kSkin, 0.9), 1.0);
    if (p.cheer) {
      ellipse(cr, hx + 4, hy + 5, 2.2, 1.8);
      setColor(cr, rgb(0x801010));
      cairo_fill(cr);
    } else {
      cairo_move_to(cr, hx + 2, hy + 5);
      cairo_line_to(cr, hx + 6, hy + 5);
      setColor(cr, rgb(0x402020));
      cairo_set_line_width(cr, 1.2);
      cairo_stroke(cr);
    }
    // hair at the back of the head
    ellipse(cr, hx - 6, hy + 1, 3, 4);
    fillOutlined(cr, kHair, 1.0);
  }
  // cap with a peak
  cairo_new_path(cr);
  cairo_arc(cr, hx, hy - 2, 9.6, M_PI, 2 * M_PI);
  cairo_close_path(cr);
  fillOutlined(cr, kCap);
  if (!p.back) {
    roundRect(cr, hx + 3, hy - 4, 10, 3.5, 1.5);
    fillOutlined(cr, shade(kCap, 0.75), 1.0);
  }
  ellipse(cr, hx, hy - 11.5, 2.2, 2.2);
  fillOutlined(cr, rgb(0xF8F8F8), 1.0);

  if (!p.back) arm(p.armF, p.elbowF, kShirt);
  else {
    arm(p.armF, p.elbowF, kShirt);
    arm(p.armB, p.elbowB, kShirt);
  }

  if (p.kickStreak > 0) {
    // speed lines behind the kicking boot
    setColor(cr, rgb(0xF8F0A0));
    cairo_set_line_width(cr, 1.6);
    for (int i = 0; i < 3; ++i) {
      cairo_move_to(cr, 8, -6 + i * 4);
      cairo_line_to(cr, 8 + 6 * p.kickStreak, -6 + i * 4);
    }
    cairo_stroke(cr);
  }
  cairo_restore(cr);
}

// The thighs swing in opposition, the front one from -32 to 38. The trailing leg bends more: at k
// 0 the front shin is 45, at k 4 the back one is. Each arm swings against its own side's leg at
// 0.9 of the angle.
Pose runPose(int k) {  // k 0..4: one half of the stride
  double t = k / 4.0;
  Pose p;
  p.thighF = -32 + 70 * t;
  p.shinF = t < 0.5 ? 45 * (1 - t) : 10;
  p.thighB = -p.thighF;
  p.shinB = t > 0.5 ? 45 * t : 10;
  p.armF = -p.thighF * 0.9;
  p.armB = p.thighF * 0.9;
  p.elbowF = p.elbowB = 60;
  p.lean = 12;
  return p;
}

Pose standPose() {
  Pose p;
  p.thighF = 6;
  p.thighB = -6;
  p.shinF = p.shinB = 2;
  p.armF = 8;
  p.armB = -8;
  return p;
}

Pose crouchPose() {
  Pose p;
  p.thighF = 80;
  p.shinF = 140;
  p.thighB = 40;
  p.shinB = 120;
  p.lean = 20;
  p.armF = 40;
  p.armB = 20;
  p.elbowF = 60;
  return p;
}

Pose skidPose() {
  Pose p;
  p.thighF = 40;
  p.shinF = 0;
  p.thighB = -5;
  p.shinB = 30;
  p.lean = -18;
  p.armF = -60;
  p.armB = -100;
  p.elbowF = 30;
  return p;
}

Pose jumpPose() {
  Pose p;
  p.thighF = 70;
  p.shinF = 100;
  p.thighB = -10;
  p.shinB = 60;
  p.armF = 150;
  p.elbowF = 20;
  p.armB = -140;
  p.lean = 5;
  return p;
}

Pose fallPose(int k) {
  Pose p;
  p.thighF = 20 + 10 * k;
  p.shinF = 30;
  p.thighB = -15;
  p.shinB = 20;
  p.armF = 120 + 25 * k;
  p.armB = -120 - 25 * k;
  p.elbowF = p.elbowB = 30;
  return p;
}

Pose kickPose(int k) {  // 0 wind-up, 1 full kick
  Pose p;
  if (k == 0) {
    p.thighF = 60;
    p.shinF = 80;
    p.thighB = -5;
    p.lean = -5;
    p.armF = -40;
    p.armB = 40;
  } else {
    p.thighF = 98;
    p.shinF = 0;
    p.thighB = -12;
    p.shinB = 0;
    p.lean = -22;
    p.armF = -70;
    p.armB = 80;
    p.elbowF = 10;
    p.kickStreak = 1;
  }
  return p;
}

Pose danceStep(int k) {  // 0..4
  Pose p = standPose();
  double t = k / 4.0;
  p.thighF = -20 + 60 * t;
  p.shinF = 40 * t;
  p.thighB = -10;
  p.armF = 160 - 100 * t;
  p.armB = -60 + 120 * t;
  p.lean = -8 + 16 * t;
  p.cheer = true;
  return p;
}

Pose framePose(int f) {
  Pose p = standPose();
  // Facing is kept apart from the pose because several branches replace p whole, which would wipe
  // a value set earlier; it is stored at the end.
  bool left = false;
  if (f <= 4) {
    p = runPose(f);
    left = true;
  } else if (f == 5 || f == 13) {
    p = crouchPose();
    left = f == 5;
  } else if (f == 6 || f == 14) {
    left = f == 6;
  } else if (f == 7 || f == 15) {
    p = skidPose();
    left = f == 7;
  } else if (f >= 8 && f <= 12) {
    // Right-facing run frames go backwards through the stride: frame 8 is pose 4 and frame 12 is
    // pose 0, the mirror image of frame 0.
    p = runPose(12 - f);
  } else if (f == 16 || f == 23) {
    p = danceStep(f == 16 ? 0 : 4);
    left = f == 23;
  } else if (f == 18 || f == 21) {
    p = jumpPose();
    left = f == 18;
  } else if (f == 19 || f == 20) {
    p.lean = 6;
    p.thighF = 14;
    p.thighB = -10;
    left = f == 19;
  } else if (f >= 24 && f <= 28) {
    p = danceStep(f - 24);
    left = (f % 2) == 1;
  } else if (f == 31 || f == 39) {
    p.back = true;
    p.armsUp = 1;
    left = f == 31;
  } else if (f >= 32 && f <= 36) {
    p = danceStep(f - 32);
    p.armsUp = (f % 2) ? 1 : 0;
  } else if (f == 40 || f == 41) {
    p.armsUp = f == 41 ? 1 : 0;
    p.armF = 150;
    p.elbowF = 30;
    p.cheer = true;
  } else if (f == 42 || f == 43) {
    p.armF = 150 + (f == 43 ? 20 : -20);
    p.elbowF = f == 43 ? -40 : 40;
    p.cheer = true;
  } else if (f >= 44 && f <= 47) {
    p = kickPose((f - 44) % 2);
    left = f >= 46;
  } else if (f == 48) {
    p.armsUp = 1;
    p.cheer = true;
  } else if (f >= 50 && f <= 53) {
    p = fallPose(f % 2);
    left = f >= 52;
  } else {
    left = (f % 2) == 1;  // spares: standing
  }
  p.left = left;
  return p;
}

}  // namespace

Image drawHeroSheet() {
  return drawSheet(vxdata::kSheets[vxdata::kSheetTobble],
                   [](cairo_t* cr, int f) { drawFigure(cr, framePose(f)); });
}

Image drawHeroFoot() {
  return drawSheet(vxdata::kSheets[vxdata::kSheetTobbleAttackFoot], [](cairo_t* cr, int f) {
    Pose p = kickPose(1);
    p.left = f == 1;
    drawFigure(cr, p, 80, 80, true);
    // The impact flash marks the reach of the kick.
    double x = f == 0 ? 74 : 6;
    // drawFigure has undone its mirroring by now, so the flash is placed in plain cell
    // coordinates: 6 is 80 - 74.
    star(cr, x, 49, 5.5, 2.2, 5, 0.3);
    fillOutlined(cr, rgb(0xF8E060), 1.0);
  });
}

Image drawLoadingHero() {
  return drawSheet(vxdata::kSheets[vxdata::kSheetLoadingTobble], [](cairo_t* cr, int f) {
    Pose p = runPose(f == 0 ? 0 : 4);
    cairo_translate(cr, 8, -6);
    cairo_scale(cr, 0.85, 0.85);
    drawFigure(cr, p);
  });
}

}  // namespace datagen
