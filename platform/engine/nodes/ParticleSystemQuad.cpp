/*
 * Loads a particle file's settings and works out from game time when the effect emits and when it
 * is over; no particles are simulated here. init() gets the settings from settingsOf(), which
 * parses a file with readPropertyList() and caches the result. Start time, duration and stop time
 * are the shared state, and emissionEnd() folds them into the one moment that isActive(),
 * isFinished() and the removal timer rely on. setDuration(), stopSystem() and resetSystem() change
 * that state and then call scheduleRemoval(), so the timer follows.
 */
#include "platform/engine/nodes/ParticleSystemQuad.h"

#include <algorithm>
#include <cstdlib>
#include <unordered_map>

#include "platform/engine/actions/Action.h"
#include "platform/engine/base/Log.h"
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
  size_t pos = xml.find("<dict>");
  if (pos == std::string::npos)
    return false;
  pos += 6;
  std::string key;
  bool haveKey = false;
  // Counts the containers open inside the top dictionary, so a closing dict tag met at 0 is the
  // top one's and ends the read.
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
        if (depth == 0)
          return true;
        --depth;
      }
      continue;
    }
    if (name == "dict" || name == "array") {
      if (!selfClosing)
        ++depth;
      // The container was the value of the key just read; dropping that key keeps the next plain
      // value from being stored under it.
      if (depth > 0 || selfClosing)
        haveKey = false;
      continue;
    }
    std::string closeTag = "</";
    closeTag.append(name).push_back('>');
    if (depth > 0) {
      if (!selfClosing) {
        size_t end = xml.find(closeTag, pos);
        if (end != std::string::npos)
          pos = end + closeTag.size();
      }
      continue;
    }
    // A key element holding duration and then a real element holding 2 store "2" under "duration".
    // A value with no key waiting is ignored.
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
      out[key] = text;
      haveKey = false;
    }
  }
  return true;
}

}  // namespace

std::shared_ptr<const ParticleSystemQuad::Settings> ParticleSystemQuad::settingsOf(
    const std::string& plistFile) {
  // Keyed by the file found, and forgotten when the search paths change, as pictures are; a
  // file that cannot be read is not remembered, so one that appears later is read then.
  static std::unordered_map<std::string, std::shared_ptr<const Settings>> cache;
  static unsigned generation = 0;
  const FileUtils& files = FileUtils::shared();
  if (generation != files.lookupGeneration()) {
    cache.clear();
    generation = files.lookupGeneration();
  }
  const std::string& fullPath = files.findFullPath(plistFile);
  if (fullPath.empty())
    return nullptr;
  if (auto it = cache.find(fullPath); it != cache.end())
    return it->second;
  auto data = files.getDataFromFile(fullPath);
  auto settings = std::make_shared<Settings>();
  if (!data || !readPropertyList(*data, *settings))
    return nullptr;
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
  settings_ = settingsOf(plistFile);
  if (!settings_) {
    log("particle file not found or unreadable: %s", plistFile.c_str());
    // Duration 0 puts the end of emission at the start time, and without settings the particle
    // life is 0, so isFinished() is true at once.
    duration_ = 0;
    stopTime_ = startTime_;
    return true;
  }
  duration_ = static_cast<float>(getNumber("duration", -1));
  if (duration_ < 0)
    duration_ = -1;
  return true;
}

double ParticleSystemQuad::getNumber(const std::string& key, double fallback) const {
  if (!settings_)
    return fallback;
  auto it = settings_->find(key);
  if (it == settings_->end())
    return fallback;
  const char* begin = it->second.c_str();
  char* end = nullptr;
  // strtod leaves end at begin when it reads no number, which tells unusable text from a real 0.
  // Text after a number is ignored.
  double value = std::strtod(begin, &end);
  return end == begin ? fallback : value;
}

std::string ParticleSystemQuad::getText(const std::string& key) const {
  if (!settings_)
    return std::string();
  auto it = settings_->find(key);
  return it == settings_->end() ? std::string() : it->second;
}

float ParticleSystemQuad::getMaxParticleLife() const {
  // The variance widens the life whatever its sign: a lifespan of 1 with a variance of -0.5 gives
  // 1.5.
  double life =
      getNumber("particleLifespan", 0) + std::abs(getNumber("particleLifespanVariance", 0));
  return static_cast<float>(std::max(0.0, life));
}

int ParticleSystemQuad::getTotalParticles() const {
  return static_cast<int>(getNumber("maxParticles", 0));
}

void ParticleSystemQuad::setDuration(float seconds) {
  duration_ = seconds < 0 ? -1 : seconds;
  scheduleRemoval();
}

double ParticleSystemQuad::emissionEnd() const {
  // Started at 10 with duration 3, emission ends at 13; a stop at 11 brings that forward to 11.
  double end = duration_ < 0 ? Action::kNever : startTime_ + duration_;
  if (stopTime_ >= 0)
    end = std::min(end, stopTime_);
  return end;
}

bool ParticleSystemQuad::isActive() const {
  return gameTime() < emissionEnd();
}

bool ParticleSystemQuad::isFinished() const {
  double end = emissionEnd();
  // kNever marks an effect with no end, so it is tested before the particle life is added.
  return end != Action::kNever && gameTime() >= end + getMaxParticleLife();
}

double ParticleSystemQuad::getElapsed() const {
  return gameTime() - startTime_;
}

void ParticleSystemQuad::setAutoRemoveOnFinish(bool autoRemove) {
  autoRemove_ = autoRemove;
  scheduleRemoval();
}

void ParticleSystemQuad::stopSystem() {
  // A repeated stop keeps the first time, or the last particles' life would start over. The
  // minimum covers a late stop: if emission ended at 13, stopping at 20 records 13, so a finished
  // effect stays finished.
  if (stopTime_ < 0 || gameTime() < stopTime_)
    stopTime_ = std::min(gameTime(), emissionEnd());
  scheduleRemoval();
}

void ParticleSystemQuad::resetSystem() {
  startTime_ = gameTime();
  // Back to -1, so emissionEnd() ignores the earlier stop and the duration runs afresh from now.
  stopTime_ = -1;
  scheduleRemoval();
}

// The end of a one-shot effect is a timer, so a long frame removes it at its exact moment.
void ParticleSystemQuad::scheduleRemoval() {
  // Cancelled before anything else, so a moved end or auto-remove switched off leaves no outdated
  // removal pending.
  unschedule(kRemovalKey);
  double end = emissionEnd();
  if (!autoRemove_ || end == Action::kNever)
    return;
  double finish = end + getMaxParticleLife();
  // With emission ending at 13, a life of 1.5 and the time at 12, the delay is 2.5; a finish
  // already past gives 0.
  float delay = static_cast<float>(std::max(0.0, finish - gameTime()));
  scheduleOnce([this](float) { removeFromParent(true); }, delay, kRemovalKey);
}

}  // namespace engine
