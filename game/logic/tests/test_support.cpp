/*
 * Runs game routines inside a real runtime run and swaps single commands for fakes that tests can
 * script and inspect. Binding fills the shim's slots first; each fake then puts its static
 * functions into the slots, keeps the routines it displaced and restores them in its destructor.
 * The slots hold plain function pointers, so the static functions find their object through the
 * class's current_ pointer, which is why a second fake of the same kind is refused.
 */
#include "test_support.h"

#include <cstdio>
#include <filesystem>
#include <stdexcept>

#include "game_native.h"
#include "records.h"
#include "vexil/lang_strings.h"
#include "vexil/loader.h"

namespace gametest {

// The game's opaque string pointer is viewed as the runtime's own string type, and the text is
// copied out, so the result stays usable after the run.
std::string textOf(const ScriptString* s) {
  return s ? reinterpret_cast<const vx::ScriptString*>(s)->text : std::string();
}

void bindOnce() {
  // The static initialiser runs once, on the first call. If it throws, the static stays
  // uninitialised and the next call tries to bind again.
  static const bool bound = [] {
    const std::vector<std::string> missing =
        bindGameNative(vx::loader::runtimeSymbols(*runtimeGetRuntime()));
    if (!missing.empty()) {
      std::string names;
      for (const std::string& m : missing) names += " " + m;
      throw std::runtime_error("the runtime lacks SDK symbols:" + names);
    }
    return true;
  }();
  (void)bound;
}

const vx::ModuleChain& allModules() {
  return vxtest::modules({"basic", "math", "string", "stream", "filesystem", "graphics", "input", "audio"});
}

RunResult run(const std::function<void()>& body, const vx::ModuleChain& chain) {
  // Binding comes before the program starts, because the body calls game routines that reach the
  // runtime through the slots.
  bindOnce();
  return vxtest::runProgram(chain, body);
}

void copyGameData(const std::string& folder, std::initializer_list<std::string_view> parts) {
  namespace fs = std::filesystem;
  const fs::path from = fs::path(kGameDataDir);
  const fs::path to = fs::path(folder) / "Data";
  if (!fs::is_directory(from)) throw std::runtime_error("no generated Data folder at " + from.string());
  const auto opts = fs::copy_options::recursive | fs::copy_options::overwrite_existing;
  // An empty list means the whole tree; otherwise only the named parts are copied.
  if (parts.size() == 0) {
    fs::create_directories(to);
    fs::copy(from, to, opts);
    return;
  }
  for (std::string_view part : parts) {
    // The copy does not create missing parent folders. For "Sounds/Music" this makes Data/Sounds,
    // and the recursive copy then makes Music inside it.
    fs::create_directories((to / part).parent_path());
    fs::copy(from / part, to / part, opts);
  }
}

void openScreen() {
  vx_Graphics(640, 480, 0, 2);
  vx_SetBuffer(vx_BackBuffer());
  pbigfont = vx_CreateImage(32, 32, 256);
  psmallfont = vx_CreateImage(32, 32, 256);
  ploadingtap = vx_CreateImage(80, 64, 2);
}

void Game::SetUp() { bindOnce(); }

std::string Game::run(const std::function<void()>& body, const vx::ModuleChain& chain) {
  // The full result replaces that of the previous run, so a test that needs an earlier log must
  // read it before running again.
  last = gametest::run(body, chain);
  return last.error;
}

// ---------------------------------------------------------------- clock ---
FakeClock* FakeClock::current_ = nullptr;

FakeClock::FakeClock(int32_t start, int32_t step) : now_(start), step_(step) {
  // Throwing before anything is changed leaves the living clock in charge: the destructor does not
  // run for an object whose constructor threw, so current_ and the slots stay as they were.
  if (current_) throw std::logic_error("a FakeClock already lives");
  // Binding has to precede the swaps, so that the routines saved as previous are the bound ones
  // and a later first binding cannot displace the fakes.
  bindOnce();
  current_ = this;
  previous_ = swapGameCommand("_fmillisecs", reinterpret_cast<void*>(&FakeClock::milliSecs));
  previousDelay_ = swapGameCommand("_fdelay", reinterpret_cast<void*>(&FakeClock::delay));
}

FakeClock::~FakeClock() {
  swapGameCommand("_fmillisecs", previous_);
  swapGameCommand("_fdelay", previousDelay_);
  current_ = nullptr;
}

void FakeClock::delay(int32_t ms) {
  FakeClock& c = *current_;
  c.delays_.push_back(ms);
  // A zero or negative delay is recorded but leaves the time alone.
  if (ms > 0) c.now_ += ms;
}

int32_t FakeClock::milliSecs() {
  FakeClock& c = *current_;
  // The answer is the time before the step: start 0 and step 5 give 0, 5, 10.
  const int32_t t = c.now_;
  c.now_ += c.step_;
  ++c.reads_;
  // The clock has already moved on here, so a set() made by the callback decides the next read and
  // not this one.
  if (c.onRead) c.onRead(t);
  return t;
}

// ------------------------------------------------------------------ keys ---
FakeKeys* FakeKeys::current_ = nullptr;

namespace {
struct Swap {
  const char* symbol;
  void* fn;
};
}  // namespace

FakeKeys::FakeKeys() {
  if (current_) throw std::logic_error("a FakeKeys already lives");
  bindOnce();
  current_ = this;
  const Swap swaps[] = {
      {"_fkeydown", reinterpret_cast<void*>(&keyDown)},
      {"_fkeyhit", reinterpret_cast<void*>(&keyHit)},
      {"_fflushkeys", reinterpret_cast<void*>(&flushKeys)},
      {"_fgetkey", reinterpret_cast<void*>(&getKey)},
      {"_fjoydown", reinterpret_cast<void*>(&joyDown)},
      {"_fjoyhit", reinterpret_cast<void*>(&joyHit)},
      {"_fjoyxdir", reinterpret_cast<void*>(&joyXDir)},
      {"_fjoyydir", reinterpret_cast<void*>(&joyYDir)},
      {"_fflushjoy", reinterpret_cast<void*>(&flushJoy)},
  };
  for (const Swap& s : swaps) previous_[s.symbol] = swapGameCommand(s.symbol, s.fn);
}

FakeKeys::~FakeKeys() {
  for (const auto& [symbol, fn] : previous_) swapGameCommand(symbol, fn);
  current_ = nullptr;
}

void FakeKeys::hit(int32_t scan, bool hold) {
  // Presses add up until KeyHit or FlushKeys takes them: two hits make the next KeyHit answer 2
  // and the one after it 0.
  ++hits_[scan];
  if (hold) down_[scan] = true;
}

bool FakeKeys::held(int32_t scan) const {
  auto it = down_.find(scan);
  return it != down_.end() && it->second;
}

int32_t FakeKeys::downReads(int32_t scan) const {
  auto it = downReads_.find(scan);
  return it == downReads_.end() ? 0 : it->second;
}

int32_t FakeKeys::keyDown(int32_t key) {
  FakeKeys& k = *current_;
  ++k.downReads_[key];
  // The answer is taken before the countdown below, so the read that uses up the count still sees
  // the key held. After holdFor(key, 3) the reads give 1, 1, 1, 0.
  const int32_t down = k.held(key) ? 1 : 0;
  if (auto it = k.holdReads_.find(key); it != k.holdReads_.end() && --it->second <= 0) {
    k.holdReads_.erase(it);
    k.down_[key] = false;
  }
  return down;
}

int32_t FakeKeys::keyHit(int32_t key) {
  auto it = current_->hits_.find(key);
  if (it == current_->hits_.end()) return 0;
  const int32_t n = it->second;
  current_->hits_.erase(it);
  return n;
}

void FakeKeys::flushKeys() {
  current_->hits_.clear();
  // Characters waiting for GetKey are dropped together with the presses.
  current_->chars_.clear();
  ++current_->flushes_;
}

int32_t FakeKeys::getKey() {
  if (current_->chars_.empty()) return 0;
  const int32_t c = current_->chars_.front();
  // Characters leave from the front, in the order they were typed; 0 means none is waiting.
  current_->chars_.erase(current_->chars_.begin());
  return c;
}

int32_t FakeKeys::joyDown(int32_t button, int32_t port) {
  if (port != 0) return 0;
  auto it = current_->buttons_.find(button);
  return it != current_->buttons_.end() && it->second ? 1 : 0;
}

// Joystick presses are not queued, so a button held with holdButton() shows up in JoyDown but not
// here, and FlushJoy has nothing to clear.
int32_t FakeKeys::joyHit(int32_t, int32_t) { return 0; }
int32_t FakeKeys::joyXDir(int32_t port) { return port == 0 ? current_->joyX_ : 0; }
int32_t FakeKeys::joyYDir(int32_t port) { return port == 0 ? current_->joyY_ : 0; }
void FakeKeys::flushJoy() {}

// ----------------------------------------------------------------- sound ---
SoundRecorder* SoundRecorder::current_ = nullptr;

namespace {
std::string num(float v) {
  char b[32];
  // Six significant digits hide the rounding of the float: 0.85f, which widens to about
  // 0.85000002, prints as 0.85.
  std::snprintf(b, sizeof b, "%g", double(v));
  return b;
}
std::string num(int32_t v) { return std::to_string(v); }
}  // namespace

// The replacement sound commands. As a friend of SoundRecorder it writes the recorder's private
// tables directly, and each command adds its line to the same list, so the order across commands
// is kept.
struct SoundFakes {
  static SoundRecorder& r() { return *SoundRecorder::current_; }
  static void note(std::string text) { r().calls_.push_back(std::move(text)); }

  static int32_t loadSound(vx::ScriptString* file) {
    const std::string name = vx::takeString(file);
    int32_t h = 0;
    bool fails = false;
    // The name must match exactly. A failed load answers 0 and uses up no handle: if the second of
    // three loads fails, the answers are 1, 0, 2.
    for (const std::string& f : r().failLoads_) fails |= f == name;
    if (!fails) {
      h = r().nextSound_++;
      r().files_[h] = name;
    }
    note("LoadSound(" + name + ")=" + num(h));
    return h;
  }
  static void freeSound(int32_t s) { note("FreeSound(" + num(s) + ")"); }
  static void loopSound(int32_t s) { note("LoopSound(" + num(s) + ")"); }
  static void soundPitch(int32_t s, int32_t p) { note("SoundPitch(" + num(s) + "," + num(p) + ")"); }
  static void soundVolume(int32_t s, float v) { note("SoundVolume(" + num(s) + "," + num(v) + ")"); }
  static void soundPan(int32_t s, float v) { note("SoundPan(" + num(s) + "," + num(v) + ")"); }
  static int32_t playSound(int32_t s) {
    // Playing handle 0 answers channel 0 and starts nothing, but the call is still recorded.
    const int32_t ch = s ? r().nextChannel_++ : 0;
    if (ch) r().playing_[ch] = true;
    // The end time is fixed when the sound starts: a length of 250 played at 100 ends at 350. The
    // time function is called only for files given a length, because runsOut() is what sets it.
    if (auto it = r().lengths_.find(r().fileOf(s)); ch && it != r().lengths_.end())
      r().endsAt_[ch] = r().now_() + it->second;
    note("PlaySound(" + num(s) + ")=" + num(ch));
    return ch;
  }
  static void stopChannel(int32_t c) {
    r().playing_[c] = false;
    note("StopChannel(" + num(c) + ")");
  }
  static void pauseChannel(int32_t c) { note("PauseChannel(" + num(c) + ")"); }
  static void resumeChannel(int32_t c) { note("ResumeChannel(" + num(c) + ")"); }
  static void channelPitch(int32_t c, int32_t p) { note("ChannelPitch(" + num(c) + "," + num(p) + ")"); }
  static void channelVolume(int32_t c, float v) { note("ChannelVolume(" + num(c) + "," + num(v) + ")"); }
  static void channelPan(int32_t c, float v) { note("ChannelPan(" + num(c) + "," + num(v) + ")"); }
  static int32_t channelPlaying(int32_t c) {
    // The state is settled before the line is written, so a sound that has just run out is
    // recorded as 0.
    const int32_t p = r().playing(c) ? 1 : 0;
    note("ChannelPlaying(" + num(c) + ")=" + num(p));
    return p;
  }
};

SoundRecorder::SoundRecorder() {
  if (current_) throw std::logic_error("a SoundRecorder already lives");
  bindOnce();
  current_ = this;
  const Swap swaps[] = {
      {"_floadsound", reinterpret_cast<void*>(&SoundFakes::loadSound)},
      {"_ffreesound", reinterpret_cast<void*>(&SoundFakes::freeSound)},
      {"_floopsound", reinterpret_cast<void*>(&SoundFakes::loopSound)},
      {"_fsoundpitch", reinterpret_cast<void*>(&SoundFakes::soundPitch)},
      {"_fsoundvolume", reinterpret_cast<void*>(&SoundFakes::soundVolume)},
      {"_fsoundpan", reinterpret_cast<void*>(&SoundFakes::soundPan)},
      {"_fplaysound", reinterpret_cast<void*>(&SoundFakes::playSound)},
      {"_fstopchannel", reinterpret_cast<void*>(&SoundFakes::stopChannel)},
      {"_fpausechannel", reinterpret_cast<void*>(&SoundFakes::pauseChannel)},
      {"_fresumechannel", reinterpret_cast<void*>(&SoundFakes::resumeChannel)},
      {"_fchannelpitch", reinterpret_cast<void*>(&SoundFakes::channelPitch)},
      {"_fchannelvolume", reinterpret_cast<void*>(&SoundFakes::channelVolume)},
      {"_fchannelpan", reinterpret_cast<void*>(&SoundFakes::channelPan)},
      {"_fchannelplaying", reinterpret_cast<void*>(&SoundFakes::channelPlaying)},
  };
  for (const Swap& s : swaps) previous_[s.symbol] = swapGameCommand(s.symbol, s.fn);
}

SoundRecorder::~SoundRecorder() {
  for (const auto& [symbol, fn] : previous_) swapGameCommand(symbol, fn);
  current_ = nullptr;
}

// Keeps the recorded order. A call shorter than the prefix does not match, and an empty prefix
// matches all calls.
std::vector<std::string> SoundRecorder::calls(std::string_view prefix) const {
  std::vector<std::string> out;
  for (const std::string& c : calls_)
    if (std::string_view(c).substr(0, prefix.size()) == prefix) out.push_back(c);
  return out;
}

// Not const, because a channel found past its end has its mark cleared here. The end itself counts
// as over: with an end of 350, 349 answers true and 350 false. After that the channel stays
// stopped even if the clock is set back, until setPlaying() marks it again.
bool SoundRecorder::playing(int32_t channel) {
  auto it = playing_.find(channel);
  if (it == playing_.end() || !it->second) return false;
  auto end = endsAt_.find(channel);
  if (end != endsAt_.end() && now_() >= end->second) it->second = false;
  return it->second;
}

// Freed sounds keep their entry, so their names can still be looked up; handle 0 from a failed
// load has none.
std::string SoundRecorder::fileOf(int32_t sound) const {
  auto it = files_.find(sound);
  return it == files_.end() ? "" : it->second;
}

}  // namespace gametest
