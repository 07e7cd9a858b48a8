/*
 * Plays particle effects described by property list files. A file is parsed once into raw texts
 * and bounded numbers, and effects made from it share the result. Nothing is simulated step by
 * step: particlesAt works out each living particle from the elapsed time, the settings and the
 * effect's seed. Start time, duration and stop time together give the end of emission, from which
 * the activity queries and the automatic removal follow. Whatever moves that end must schedule the
 * removal again.
 */
#include "platform/engine/nodes/ParticleSystemQuad.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <numbers>
#include <unordered_map>

#include "platform/engine/base/Log.h"
#include "platform/engine/scene/Action.h"
#include "platform/engine/scene/Director.h"
#include "platform/engine/services/FileUtils.h"

namespace engine {
namespace {

constexpr const char* kRemovalKey = "ParticleSystemQuad.autoRemove";

double gameTime() {
  return Director::getInstance()->getTime();
}

// Reads the top-level dictionary of an XML property list into key -> text. Nested dictionaries
// and arrays are skipped; true/false become "1"/"0". Enough for particle files, which are flat.
bool readPropertyList(const std::string& xml, std::map<std::string, std::string>& out) {
  // Parsing starts after the first <dict>. A missing <dict>, an unfinished tag or an unclosed
  // top-level value gives false, and out may then be partly filled.
  size_t pos = xml.find("<dict>");
  if (pos == std::string::npos)
    return false;
  pos += 6;
  std::string key;
  bool haveKey = false;
  int depth = 0;
  while (pos < xml.size()) {
    size_t open = xml.find('<', pos);
    if (open == std::string::npos)
      break;
    size_t close = xml.find('>', open);
    if (close == std::string::npos)
      return false;
    std::string tag = xml.substr(open + 1, close - open - 1);
    pos = close + 1;
    if (tag.empty() || tag[0] == '?' || tag[0] == '!')
      continue;
    bool closing = tag[0] == '/';
    bool selfClosing = tag.back() == '/';
    std::string name = closing ? tag.substr(1) : tag.substr(0, tag.find_first_of(" /"));
    if (closing) {
      if (name == "dict" || name == "array") {
        // Only nested containers raise depth, so a closing tag met at 0 belongs to the top-level
        // dictionary and ends the parse.
        if (depth == 0)
          return true;
        --depth;
      }
      continue;
    }
    if (name == "dict" || name == "array") {
      if (!selfClosing)
        ++depth;
      // The container was the value of the pending key. Forgetting that key keeps the next plain
      // value from being stored under it.
      if (depth > 0 || selfClosing)
        haveKey = false;
      continue;
    }
    std::string closeTag = "</";
    closeTag.append(name).push_back('>');
    // Elements inside a nested container are jumped over together with their text, so their keys
    // never mix with the top-level ones.
    if (depth > 0) {
      if (!selfClosing) {
        size_t end = xml.find(closeTag, pos);
        if (end != std::string::npos)
          pos = end + closeTag.size();
      }
      continue;
    }
    std::string text;
    if (!selfClosing) {
      size_t end = xml.find(closeTag, pos);
      if (end == std::string::npos)
        return false;
      text = xml.substr(pos, end - pos);
      pos = end + closeTag.size();
    }
    if (name == "key") {
      key = text;
      haveKey = true;
    } else if (haveKey) {
      if (name == "true" || name == "false")
        text.assign(1, name == "true" ? '1' : '0');
      // A repeated key keeps its last value, and each key is used up by one value.
      out[key] = text;
      haveKey = false;
    }
  }
  return true;
}

// The number written for `key`, or `fallback` when it is missing, not a number or not finite.
double numberIn(const std::map<std::string, std::string>& texts, const std::string& key,
                double fallback) {
  auto it = texts.find(key);
  if (it == texts.end())
    return fallback;
  const char* begin = it->second.c_str();
  char* end = nullptr;
  const double value = std::strtod(begin, &end);
  // Trailing text is ignored, so "12px" reads as 12; a number too large for a double becomes
  // infinite and gives the fallback.
  return end == begin || !std::isfinite(value) ? fallback : value;
}

// Within ±limit, so that it converts to a float and stays meaningful in arithmetic.
float bounded(double value, double limit) {
  return static_cast<float>(std::clamp(value, -limit, limit));
}

ParticleSettings readSettings(const std::map<std::string, std::string>& texts) {
  // Positions, speeds, sizes and angles beyond this are as good as infinite on any screen.
  constexpr double kMaxMagnitude = 1e6;
  auto number = [&](const char* key, double fallback = 0) {
    return bounded(numberIn(texts, key, fallback), kMaxMagnitude);
  };
  ParticleSettings s;
  const double duration = numberIn(texts, "duration", -1);
  // Every negative duration, and a missing one, becomes -1, which emissionEnd reads as endless.
  s.duration = duration < 0 ? -1 : bounded(duration, ParticleSettings::kMaxSeconds);
  // Clamped while still a double, because converting an out-of-range value to int is undefined.
  s.maxParticles = static_cast<int>(
      std::clamp(numberIn(texts, "maxParticles", 0), 0.0, double(ParticleSettings::kMaxParticles)));
  s.life = bounded(numberIn(texts, "particleLifespan", 0), ParticleSettings::kMaxSeconds);
  // The sign is dropped because life + lifeVariance must be the upper bound of a particle's life.
  s.lifeVariance = std::abs(
      bounded(numberIn(texts, "particleLifespanVariance", 0), ParticleSettings::kMaxSeconds));
  s.speed = number("speed");
  s.speedVariance = number("speedVariance");
  s.angle = number("angle");
  s.angleVariance = number("angleVariance");
  s.gravity = Vec2(number("gravityx"), number("gravityy"));
  s.source = Vec2(number("sourcePositionx"), number("sourcePositiony"));
  s.sourceVariance = Vec2(number("sourcePositionVariancex"), number("sourcePositionVariancey"));
  s.radial = number("emitterType") == 1;
  s.startSize = number("startParticleSize");
  s.startSizeVariance = number("startParticleSizeVariance");
  // A negative end size, also the default, means that particles keep the size they started with.
  s.endSize = number("finishParticleSize", -1);
  s.endSizeVariance = number("finishParticleSizeVariance");
  s.rotationStart = number("rotationStart");
  s.rotationStartVariance = number("rotationStartVariance");
  s.rotationEnd = number("rotationEnd");
  s.rotationEndVariance = number("rotationEndVariance");
  s.maxRadius = number("maxRadius");
  s.maxRadiusVariance = number("maxRadiusVariance");
  s.minRadius = number("minRadius");
  s.spin = number("rotatePerSecond");
  s.spinVariance = number("rotatePerSecondVariance");
  static const char* const kChannels[4] = {"Red", "Green", "Blue", "Alpha"};
  for (int c = 0; c < 4; ++c) {
    const std::string channel = kChannels[c];
    s.startColor[c] = number(("startColor" + channel).c_str(), 1);
    s.startColorVariance[c] = number(("startColorVariance" + channel).c_str());
    s.endColor[c] = number(("finishColor" + channel).c_str(), 1);
    s.endColorVariance[c] = number(("finishColorVariance" + channel).c_str());
  }
  // A destination factor of one (the particle files' additive glow) adds light.
  s.additive = number("blendFuncDestination", 771) == 1;
  if (auto it = texts.find("textureFileName"); it != texts.end())
    s.texture = it->second;
  return s;
}

// A stateless stand-in for randomness: particle k's channel c always gets the same value, so a
// moment can be computed from game time alone without keeping (or changing) any state.
float unitHash(uint64_t seed, uint64_t k, uint64_t channel) {
  uint64_t z = seed ^ (k * 0x9E3779B97F4A7C15ull) ^ (channel * 0xC2B2AE3D27D4EB4Full);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  z ^= z >> 31;
  // The top 24 bits divided by 2^24 fit a float exactly, so the result is at least 0 and never
  // rounds up to 1.
  return static_cast<float>(z >> 40) / static_cast<float>(1ull << 24);
}

// Spreads unit, from 0 up to 1, over base - variance to base + variance: base 10, variance 4 and
// unit 0.25 give 10 + 4 * -0.5 = 8.
float vary(float base, float variance, float unit) {
  return base + variance * (2 * unit - 1);
}

// Effects are seeded in the order they are made, from the same start in every run.
uint64_t nextSeed() {
  static uint64_t made = 0;
  return 0x5DEECE66Dull + 0x9E3779B97F4A7C15ull * ++made;
}

}  // namespace

std::shared_ptr<const ParticleSystemQuad::File> ParticleSystemQuad::settingsOf(
    const std::string& plistFile) {
  // Keyed by the file found, and forgotten when the search paths change, as pictures are; a
  // file that cannot be read is not remembered, so one that appears later is read then.
  static std::unordered_map<std::string, std::shared_ptr<const File>> cache;
  static unsigned generation = 0;
  const FileUtils& files = FileUtils::shared();
  if (generation != files.lookupGeneration()) {
    // Effects already running keep their File through their own shared pointer.
    cache.clear();
    generation = files.lookupGeneration();
  }
  const std::string& fullPath = files.findFullPath(plistFile);
  if (fullPath.empty())
    return nullptr;
  if (auto it = cache.find(fullPath); it != cache.end())
    return it->second;
  auto data = files.getDataFromFile(fullPath);
  auto settings = std::make_shared<File>();
  if (!data || !readPropertyList(*data, settings->texts))
    return nullptr;
  settings->numbers = readSettings(settings->texts);
  cache.emplace(fullPath, settings);
  return settings;
}

RefPtr<ParticleSystemQuad> ParticleSystemQuad::create(const std::string& plistFile) {
  return createNode<ParticleSystemQuad>(plistFile);
}

bool ParticleSystemQuad::init(const std::string& plistFile) {
  setAnchorPoint(Vec2(0.5f, 0.5f));
  file_ = plistFile;
  startTime_ = gameTime();
  // Drawn before the file is read, so a file that fails to load does not change the seeds of later
  // effects.
  seed_ = nextSeed();
  settings_ = settingsOf(plistFile);
  if (!settings_) {
    // parsed_ is used without a null check elsewhere, so it points to default settings here. The
    // node is still created, with its emission already over.
    static const ParticleSettings kNone;
    parsed_ = &kNone;
    log("particle file not found or unreadable: %s", plistFile.c_str());
    duration_ = 0;
    stopTime_ = startTime_;
    return true;
  }
  // Points into the shared File, so it stays valid only as long as settings_ holds that File.
  parsed_ = &settings_->numbers;
  duration_ = parsed_->duration;
  return true;
}

double ParticleSystemQuad::getNumber(const std::string& key, double fallback) const {
  // Reads the raw text, so the limits applied by readSettings do not apply here.
  return settings_ ? numberIn(settings_->texts, key, fallback) : fallback;
}

std::string ParticleSystemQuad::getText(const std::string& key) const {
  if (!settings_)
    return std::string();
  auto it = settings_->texts.find(key);
  return it == settings_->texts.end() ? std::string() : it->second;
}

float ParticleSystemQuad::getMaxParticleLife() const {
  return std::max(0.0f, parsed_->life + parsed_->lifeVariance);
}

int ParticleSystemQuad::getTotalParticles() const {
  return parsed_->maxParticles;
}

void ParticleSystemQuad::setDuration(float seconds) {
  // The duration counts from startTime_, not from this call: setting 3 on an effect that has run
  // for 5 seconds ends its emission at once.
  duration_ = seconds < 0 ? -1 : seconds;
  scheduleRemoval();
}

double ParticleSystemQuad::emissionEnd() const {
  double end = duration_ < 0 ? Action::kNever : startTime_ + duration_;
  // A negative stopTime_ means not stopped. With a start at 10 and a duration of 3 emission ends
  // at 13, or at 12 if stopped then.
  if (stopTime_ >= 0)
    end = std::min(end, stopTime_);
  return end;
}

bool ParticleSystemQuad::isActive() const {
  return gameTime() < emissionEnd();
}

bool ParticleSystemQuad::isFinished() const {
  double end = emissionEnd();
  // Particles born last still have to live out their time, so an effect can be inactive well
  // before it is finished.
  return end != Action::kNever && gameTime() >= end + getMaxParticleLife();
}

double ParticleSystemQuad::getElapsed() const {
  return gameTime() - startTime_;
}

double ParticleSystemQuad::getStopElapsed() const {
  const double end = emissionEnd();
  // Seconds from the start to the end of emission; -1 means no end, which particlesAt checks for.
  return end == Action::kNever ? -1 : std::max(0.0, end - startTime_);
}

// Times may be asked for in any order, since no state is kept between calls. The list is emptied
// first, so an early return leaves it empty.
void ParticleSystemQuad::particlesAt(double elapsed, std::vector<ParticleState>& out) const {
  out.clear();
  const ParticleSettings& s = *parsed_;
  const int total = s.maxParticles;
  if (s.life <= 0 || total <= 0 || !std::isfinite(elapsed) || elapsed < 0)
    return;
  // Emission runs at total / life particles a second, so the pool is just full in steady state.
  const double rate = total / std::max(double(s.life), double(ParticleSettings::kMinLife));
  double emitEnd = elapsed;
  // A stop limits births only; elapsed runs on, so particles already born still age and die.
  if (const double stop = getStopElapsed(); stop >= 0)
    emitEnd = std::min(emitEnd, stop);

  // Particle k is born at k / rate. Indices stay far below what a long long holds: the rate is
  // bounded, and so is the span of time looked at.
  const double maxLife = double(s.life) + s.lifeVariance;
  const double until = std::min(elapsed, emitEnd);
  // Keeps the casts below within long long, and the indices small enough for a double to hold
  // exactly.
  if (until * rate > 1e15)
    return;
  // Anything born more than maxLife ago is dead, so the loop starts there. At 50 particles a
  // second, a longest life of 2 and elapsed 10, k runs from 8 * 50 = 400 to 500.
  long long first = static_cast<long long>(std::floor(std::max(0.0, elapsed - maxLife) * rate));
  // With no emission time at all, -1 leaves the loop empty, so not even particle 0 appears.
  long long last = emitEnd <= 0 ? -1 : static_cast<long long>(std::floor(until * rate));
  // A long life variance can widen the range far beyond the pool; this bounds the work by dropping
  // the oldest indices.
  first = std::max(first, last - 2LL * ParticleSettings::kMaxParticles);
  const float degrees = std::numbers::pi_v<float> / 180;

  for (long long k = first; k <= last; ++k) {
    const double born = k / rate;
    // A particle due exactly when emission ends is not born.
    if (born >= emitEnd && k > 0)
      break;
    // Each property needs its own channel, or its variation would follow another's. Colours take
    // 10 to 13 for the start and 14 to 17 for the end; renumbering changes how effects look.
    const auto r = [&](uint64_t channel) {
      return unitHash(seed_, static_cast<uint64_t>(k), channel);
    };
    const float lifeK = std::max(ParticleSettings::kMinLife, vary(s.life, s.lifeVariance, r(0)));
    // Subtracted as doubles and only then narrowed, so that ages stay precise in an effect that
    // has run for long.
    const float age = static_cast<float>(elapsed - born);
    // What passes has an age from 0 up to its life, so t below stays under 1.
    if (age < 0 || age >= lifeK)
      continue;
    const float t = age / lifeK;

    ParticleState p;
    const Vec2 origin(vary(s.source.x, s.sourceVariance.x, r(1)),
                      vary(s.source.y, s.sourceVariance.y, r(2)));
    const float dirAngle = vary(s.angle, s.angleVariance, r(3)) * degrees;
    if (s.radial) {
      const float radius0 = vary(s.maxRadius, s.maxRadiusVariance, r(4));
      // The radius slides from its varied start to minRadius: from 100 to 20 it is 80 at t = 0.25.
      // The angle meanwhile turns at a steady spin.
      const float radius = radius0 + (s.minRadius - radius0) * t;
      const float a = dirAngle + vary(s.spin, s.spinVariance, r(5)) * degrees * age;
      p.position = Vec2(origin.x + std::cos(a) * radius, origin.y + std::sin(a) * radius);
    } else {
      const float v = vary(s.speed, s.speedVariance, r(4));
      // Closed form of constant acceleration. Speed 100 at angle 0 with gravity y of -50 gives an
      // offset of (200, -100) at age 2.
      p.position = Vec2(origin.x + std::cos(dirAngle) * v * age + 0.5f * s.gravity.x * age * age,
                        origin.y + std::sin(dirAngle) * v * age + 0.5f * s.gravity.y * age * age);
    }
    const float size0 = std::max(0.0f, vary(s.startSize, s.startSizeVariance, r(6)));
    const float size1 =
        s.endSize < 0 ? size0 : std::max(0.0f, vary(s.endSize, s.endSizeVariance, r(7)));
    p.size = size0 + (size1 - size0) * t;
    const float rot0 = vary(s.rotationStart, s.rotationStartVariance, r(8));
    const float rot1 = vary(s.rotationEnd, s.rotationEndVariance, r(9));
    // The file's angles are in degrees; the state carries radians.
    p.rotation = (rot0 + (rot1 - rot0) * t) * degrees;
    for (int c = 0; c < 4; ++c) {
      const float from = vary(s.startColor[c], s.startColorVariance[c], r(10 + c));
      const float to = vary(s.endColor[c], s.endColorVariance[c], r(14 + c));
      p.color[c] = from + (to - from) * t;
    }
    out.push_back(p);
  }
}

void ParticleSystemQuad::setAutoRemoveOnFinish(bool autoRemove) {
  autoRemove_ = autoRemove;
  scheduleRemoval();
}

void ParticleSystemQuad::stopSystem() {
  if (stopTime_ < 0 || gameTime() < stopTime_)
    stopTime_ = std::min(gameTime(), emissionEnd());
  scheduleRemoval();
}

void ParticleSystemQuad::resetSystem() {
  // The seed and duration stay, so the effect replays with the same particles.
  startTime_ = gameTime();
  stopTime_ = -1;
  scheduleRemoval();
}

// The end of a one-shot effect is a timer, so a long frame removes it at its exact moment.
void ParticleSystemQuad::scheduleRemoval() {
  // Cancelled before the checks, so turning removal off or making the effect endless also drops a
  // timer set earlier.
  unschedule(kRemovalKey);
  double end = emissionEnd();
  if (!autoRemove_ || end == Action::kNever)
    return;
  double finish = end + getMaxParticleLife();
  // An end already past gives a delay of 0 rather than a negative one.
  float delay = static_cast<float>(std::max(0.0, finish - gameTime()));
  // Removal may release the last reference to this node, so nothing that uses it may follow in the
  // callback.
  scheduleOnce([this](float) { removeFromParent(true); }, delay, kRemovalKey);
}

}  // namespace engine
